/*
 * A test WinSCard.dll: a PC/SC service with three readers, for the DLL's
 * PC/SC links under Wine, whose own winscard.dll is a stub. Put it beside the
 * host program and run with WINEDLLOVERRIDES=winscard=n.
 *
 *   "TAV Test Reader 0"       the coupler's own reader driver: control 2050
 *                             carries a whole frame to the coupler on COM6
 *                             and hands back its whole reply; 2051 sets the
 *                             ms to wait for it; 2052 and 2054 are settings,
 *                             taken and remembered
 *   "Other Reader 0"          a reader of somebody else's, with no coupler
 *   "TAV-RFID HLX4ZZ CCID 0"  a CCID reader with the coupler on COM7 behind
 *                             it: its escape (3500) takes 01 00 and 01 01
 *                             around a session, and 00 followed by class,
 *                             command and payload, which goes to the coupler
 *                             as a frame in CRC mode; the answer is the
 *                             reply's command byte and data
 *
 * Control codes are the Windows ones, SCARD_CTL_CODE(n) = 0x310000 + 4n.
 * Every call is appended to scard.log beside this DLL, one line each:
 *   NAME [READER] ARGUMENTS -> RESULT
 * with a control call's code and input in hex, so that the test reads what
 * the library asked for, in order.
 */
#include <windows.h>
#include <winscard.h>

#include <stdio.h>
#include <string.h>

#define VENDOR_EXCHANGE SCARD_CTL_CODE(2050)
#define VENDOR_TIMEOUT SCARD_CTL_CODE(2051)
#define VENDOR_FIRST SCARD_CTL_CODE(2050)
#define VENDOR_LAST SCARD_CTL_CODE(2054)
#define CCID_ESCAPE SCARD_CTL_CODE(3500)

#define FRAME_MAX 600
#define CONTEXT_VALUE 0x5C0001
#define CARD_BASE 0x5CA000

enum kind { KIND_VENDOR, KIND_OTHER, KIND_CCID };

static const struct {
    const char* name;
    const char* port;
    enum kind kind;
} kReaders[] = {
    {"TAV Test Reader 0", "\\\\.\\COM6", KIND_VENDOR},
    {"Other Reader 0", NULL, KIND_OTHER},
    {"TAV-RFID HLX4ZZ CCID 0", "\\\\.\\COM7", KIND_CCID},
};
#define READER_COUNT (sizeof kReaders / sizeof kReaders[0])

/* One connection per reader at most; its card handle is CARD_BASE + index. */
static struct {
    int connected;
    HANDLE port;
    DWORD timeout_ms;
    DWORD settings[5]; /* the last value of each vendor control */
} g_cards[READER_COUNT];

static int g_contexts; /* established and not yet released */
static CRITICAL_SECTION g_lock;
static char g_log[MAX_PATH];

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        InitializeCriticalSection(&g_lock);
        DWORD n = GetModuleFileNameA(self, g_log, sizeof g_log);
        char* slash = n ? strrchr(g_log, '\\') : NULL;
        if (!slash || (size_t)(slash - g_log) + sizeof "\\scard.log" > sizeof g_log) return FALSE;
        strcpy(slash, "\\scard.log");
    } else if (reason == DLL_PROCESS_DETACH) {
        DeleteCriticalSection(&g_lock);
    }
    return TRUE;
}

static void record(const char* call, const char* reader, const char* arguments, const BYTE* in, DWORD n, LONG rc) {
    FILE* f = fopen(g_log, "ab");
    if (!f) return;
    fprintf(f, "%s", call);
    if (reader) fprintf(f, " [%s]", reader);
    if (arguments && *arguments) fprintf(f, " %s", arguments);
    if (in && n) {
        fprintf(f, " ");
        for (DWORD i = 0; i < n; ++i) fprintf(f, "%02X", in[i]);
    }
    fprintf(f, " -> %08lX\n", (unsigned long)rc);
    fclose(f);
}

static unsigned short crc16(const BYTE* p, size_t n) {
    unsigned short r = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        r ^= p[i];
        for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (unsigned short)((r >> 1) ^ 0x8408) : (unsigned short)(r >> 1);
    }
    return (unsigned short)~r;
}

/* ------------------------------------------------------------ the port */

static HANDLE open_port(const char* name) {
    HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE) return h;
    DCB dcb;
    memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    if (GetCommState(h, &dcb)) {
        dcb.BaudRate = 115200;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        SetCommState(h, &dcb);
    }
    COMMTIMEOUTS t;
    memset(&t, 0, sizeof t);
    t.ReadIntervalTimeout = MAXDWORD; /* a read returns at once with what has arrived */
    SetCommTimeouts(h, &t);
    PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return h;
}

static int write_all(HANDLE h, const BYTE* p, DWORD n) {
    DWORD done = 0;
    return WriteFile(h, p, n, &done, NULL) && done == n;
}

/* The bytes a reply announces once its first ones are in: 0 while they are
 * too few to tell, the count of what came for a lone byte. */
static DWORD reply_length(const BYTE* r, DWORD got, int crc) {
    DWORD trailer = crc ? 3 : 0;
    if (got < 1) return 0;
    if (r[0] == 0x01 || r[0] == 0x81) {
        if (got < 2) return 0;
        if (r[1] != 0xFF) return 2 + r[1] + trailer;
        if (got < 3) return 0;
        return 2 + 256 + r[2] + trailer;
    }
    if (r[0] == 0x41 || r[0] == 0xC1) {
        if (got < 3) return 0;
        return 3 + (DWORD)(r[1] | r[2] << 8) + 3;
    }
    return got;
}

static int is_reply_start(BYTE b) { return b == 0x01 || b == 0x81 || b == 0x41 || b == 0xC1; }

/* Reads one reply within timeout_ms; 0 when nothing came. A lone byte that
 * is no frame's start is given a moment for more to follow. */
static DWORD read_reply(HANDLE h, BYTE* r, DWORD size, DWORD timeout_ms, int crc) {
    DWORD got = 0, start = GetTickCount(), last = 0;
    for (;;) {
        DWORD n = 0;
        if (got < size && ReadFile(h, r + got, size - got, &n, NULL) && n) {
            got += n;
            last = GetTickCount();
        }
        if (got) {
            DWORD want = reply_length(r, got, crc);
            if (is_reply_start(r[0])) {
                if (want && got >= want) return want;
            } else if (GetTickCount() - last >= 30) {
                return got;
            }
        }
        if (got >= size || GetTickCount() - start >= timeout_ms) return got;
        Sleep(1);
    }
}

/* ------------------------------------------------------- the readers */

static int reader_of_card(SCARDHANDLE card) {
    if (card < CARD_BASE || card >= CARD_BASE + READER_COUNT) return -1;
    int i = (int)(card - CARD_BASE);
    return g_cards[i].connected ? i : -1;
}

static LONG give(const BYTE* p, DWORD n, LPVOID out, DWORD size, LPDWORD returned) {
    if (n > size) return SCARD_E_INSUFFICIENT_BUFFER;
    if (n) memcpy(out, p, n);
    if (returned) *returned = n;
    return SCARD_S_SUCCESS;
}

/* A frame in, the coupler's reply out; the reply's trailer follows the
 * frame's, which ends with 00 and the CRC when its count leaves room. */
static LONG vendor_exchange(int i, const BYTE* in, DWORD n, LPVOID out, DWORD size, LPDWORD returned) {
    int crc = 1;
    if (n >= 2 && in[0] == 0x80) crc = n == 2u + in[1] + 3u;
    else if (n >= 3 && in[0] == 0xC0) crc = n == 3u + (DWORD)(in[1] | in[2] << 8) + 3u;
    if (!write_all(g_cards[i].port, in, n)) return SCARD_F_COMM_ERROR;
    BYTE reply[FRAME_MAX];
    DWORD got = read_reply(g_cards[i].port, reply, sizeof reply, g_cards[i].timeout_ms, crc);
    if (got == 0) return SCARD_E_TIMEOUT;
    return give(reply, got, out, size, returned);
}

static LONG ccid_escape(int i, const BYTE* in, DWORD n, LPVOID out, DWORD size, LPDWORD returned) {
    if (n == 2 && in[0] == 0x01 && (in[1] == 0x00 || in[1] == 0x01)) return give(NULL, 0, out, size, returned);
    if (n < 3 || in[0] != 0x00 || n - 1 > FRAME_MAX - 8) return SCARD_E_INVALID_PARAMETER;
    BYTE frame[FRAME_MAX];
    DWORD content = n - 1, at = 0;
    if (content <= 254) {
        frame[at++] = 0x80;
        frame[at++] = (BYTE)content;
    } else {
        frame[at++] = 0xC0;
        frame[at++] = (BYTE)content;
        frame[at++] = (BYTE)(content >> 8);
    }
    memcpy(frame + at, in + 1, content);
    at += content;
    frame[at++] = 0x00;
    unsigned short c = crc16(frame, at);
    frame[at++] = (BYTE)c;
    frame[at++] = (BYTE)(c >> 8);
    if (!write_all(g_cards[i].port, frame, at)) return SCARD_F_COMM_ERROR;
    BYTE reply[FRAME_MAX];
    DWORD got = read_reply(g_cards[i].port, reply, sizeof reply, 3000, 1);
    DWORD want = reply_length(reply, got, 1);
    if (got == 0) return SCARD_E_TIMEOUT;
    if (!want || got < want) return SCARD_F_COMM_ERROR;
    /* the command byte and the data: what follows the class, up to the trailer */
    DWORD from, end;
    if (reply[0] == 0x01 && reply[1] != 0xFF) from = 3, end = 2u + reply[1];
    else if (reply[0] == 0x01) from = 4, end = 2u + 256u + reply[2];
    else if (reply[0] == 0x41) from = 4, end = 3u + (DWORD)(reply[1] | reply[2] << 8);
    else return SCARD_F_COMM_ERROR;
    if (end < from) end = from;
    return give(reply + from, end - from, out, size, returned);
}

/* ------------------------------------------------------------ exports */

LONG WINAPI SCardEstablishContext(DWORD scope, LPCVOID reserved1, LPCVOID reserved2, LPSCARDCONTEXT context) {
    (void)reserved1;
    (void)reserved2;
    char arguments[32];
    snprintf(arguments, sizeof arguments, "scope=%lu", (unsigned long)scope);
    LONG rc = SCARD_S_SUCCESS;
    EnterCriticalSection(&g_lock);
    if (!context) rc = SCARD_E_INVALID_PARAMETER;
    else {
        *context = CONTEXT_VALUE;
        ++g_contexts;
    }
    LeaveCriticalSection(&g_lock);
    record("SCardEstablishContext", NULL, arguments, NULL, 0, rc);
    return rc;
}

LONG WINAPI SCardReleaseContext(SCARDCONTEXT context) {
    EnterCriticalSection(&g_lock);
    LONG rc = context == CONTEXT_VALUE && g_contexts > 0 ? SCARD_S_SUCCESS : SCARD_E_INVALID_HANDLE;
    if (rc == SCARD_S_SUCCESS) --g_contexts;
    LeaveCriticalSection(&g_lock);
    record("SCardReleaseContext", NULL, "", NULL, 0, rc);
    return rc;
}

LONG WINAPI SCardListReadersA(SCARDCONTEXT context, LPCSTR groups, LPSTR readers, LPDWORD length) {
    char arguments[64];
    snprintf(arguments, sizeof arguments, "groups=%s length=%08lX", groups ? groups : "(null)",
             length ? (unsigned long)*length : 0ul);
    char list[256];
    DWORD n = 0;
    for (size_t i = 0; i < READER_COUNT; ++i) {
        size_t l = strlen(kReaders[i].name) + 1;
        memcpy(list + n, kReaders[i].name, l);
        n += (DWORD)l;
    }
    list[n++] = '\0';
    LONG rc = SCARD_S_SUCCESS;
    EnterCriticalSection(&g_lock);
    if (context != CONTEXT_VALUE || g_contexts == 0) rc = SCARD_E_INVALID_HANDLE;
    else if (!length) rc = SCARD_E_INVALID_PARAMETER;
    else if (readers && *length == SCARD_AUTOALLOCATE) {
        char* copy = HeapAlloc(GetProcessHeap(), 0, n);
        if (!copy) rc = SCARD_E_NO_MEMORY;
        else {
            memcpy(copy, list, n);
            *(char**)readers = copy;
            *length = n;
        }
    } else if (!readers) *length = n;
    else if (*length < n) {
        *length = n;
        rc = SCARD_E_INSUFFICIENT_BUFFER;
    } else {
        memcpy(readers, list, n);
        *length = n;
    }
    LeaveCriticalSection(&g_lock);
    record("SCardListReadersA", NULL, arguments, NULL, 0, rc);
    return rc;
}

LONG WINAPI SCardFreeMemory(SCARDCONTEXT context, LPCVOID memory) {
    LONG rc = context == CONTEXT_VALUE ? SCARD_S_SUCCESS : SCARD_E_INVALID_HANDLE;
    if (rc == SCARD_S_SUCCESS && memory) HeapFree(GetProcessHeap(), 0, (LPVOID)memory);
    record("SCardFreeMemory", NULL, "", NULL, 0, rc);
    return rc;
}

LONG WINAPI SCardConnectA(SCARDCONTEXT context, LPCSTR reader, DWORD share, DWORD protocols, LPSCARDHANDLE card,
                          LPDWORD active) {
    char arguments[48];
    snprintf(arguments, sizeof arguments, "share=%lu protocols=%lu", (unsigned long)share,
             (unsigned long)protocols);
    LONG rc = SCARD_S_SUCCESS;
    int i = -1;
    EnterCriticalSection(&g_lock);
    for (size_t k = 0; reader && k < READER_COUNT; ++k)
        if (strcmp(reader, kReaders[k].name) == 0) i = (int)k;
    if (context != CONTEXT_VALUE || g_contexts == 0) rc = SCARD_E_INVALID_HANDLE;
    else if (!card || !active) rc = SCARD_E_INVALID_PARAMETER;
    else if (i < 0) rc = SCARD_E_UNKNOWN_READER;
    else if (g_cards[i].connected) rc = SCARD_E_SHARING_VIOLATION;
    else if (share != SCARD_SHARE_DIRECT) rc = SCARD_W_REMOVED_CARD; /* no card behind any of them */
    else if (!kReaders[i].port) rc = SCARD_E_READER_UNAVAILABLE;
    else {
        HANDLE h = open_port(kReaders[i].port);
        if (h == INVALID_HANDLE_VALUE) rc = SCARD_E_READER_UNAVAILABLE;
        else {
            memset(&g_cards[i], 0, sizeof g_cards[i]);
            g_cards[i].connected = 1;
            g_cards[i].port = h;
            g_cards[i].timeout_ms = 1000;
            *card = CARD_BASE + (SCARDHANDLE)i;
            *active = 0;
        }
    }
    LeaveCriticalSection(&g_lock);
    record("SCardConnectA", reader ? reader : "(null)", arguments, NULL, 0, rc);
    return rc;
}

LONG WINAPI SCardDisconnect(SCARDHANDLE card, DWORD disposition) {
    char arguments[32];
    snprintf(arguments, sizeof arguments, "disposition=%lu", (unsigned long)disposition);
    EnterCriticalSection(&g_lock);
    int i = reader_of_card(card);
    LONG rc = i < 0 ? SCARD_E_INVALID_HANDLE : SCARD_S_SUCCESS;
    if (i >= 0) {
        CloseHandle(g_cards[i].port);
        g_cards[i].connected = 0;
    }
    LeaveCriticalSection(&g_lock);
    record("SCardDisconnect", i < 0 ? "?" : kReaders[i].name, arguments, NULL, 0, rc);
    return rc;
}

LONG WINAPI SCardControl(SCARDHANDLE card, DWORD code, LPCVOID in, DWORD inLength, LPVOID out, DWORD outSize,
                         LPDWORD returned) {
    char arguments[16];
    snprintf(arguments, sizeof arguments, "%08lX", (unsigned long)code);
    const BYTE* input = in;
    LONG rc;
    EnterCriticalSection(&g_lock);
    int i = reader_of_card(card);
    if (returned) *returned = 0;
    if (i < 0) rc = SCARD_E_INVALID_HANDLE;
    else if (!returned || (inLength && !in)) rc = SCARD_E_INVALID_PARAMETER;
    else if (kReaders[i].kind == KIND_VENDOR && code == VENDOR_EXCHANGE)
        rc = vendor_exchange(i, input, inLength, out, outSize, returned);
    else if (kReaders[i].kind == KIND_VENDOR && code > VENDOR_FIRST && code <= VENDOR_LAST) {
        if (inLength < 4) rc = SCARD_E_INVALID_PARAMETER;
        else {
            DWORD value = input[0] | input[1] << 8 | input[2] << 16 | (DWORD)input[3] << 24;
            g_cards[i].settings[(code - VENDOR_FIRST) / 4] = value;
            if (code == VENDOR_TIMEOUT) g_cards[i].timeout_ms = value;
            rc = SCARD_S_SUCCESS;
        }
    } else if (kReaders[i].kind == KIND_CCID && code == CCID_ESCAPE)
        rc = ccid_escape(i, input, inLength, out, outSize, returned);
    else rc = ERROR_INVALID_FUNCTION; /* what a reader driver answers to a code it does not know */
    LeaveCriticalSection(&g_lock);
    record("SCardControl", i < 0 ? "?" : kReaders[i].name, arguments, input, inLength, rc);
    return rc;
}
