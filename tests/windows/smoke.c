/*
 * A Windows host of the DLL, written as real ones are: it loads the library
 * by name at run time and finds its exports by their undecorated names.
 *
 * usage: smoke PORT
 * Opens the coupler on PORT and prints, one line each, what it learns:
 *   version: TEXT
 *   card: COM ATR              (when the DLL exports the card hunt)
 *   apdu: ANSWER               (a GET CHALLENGE to that card)
 * bytes in hex, each after a space.
 * then closes it. Exits 0 when every call gave RCPL_Ok.
 *
 * usage: smoke PORT --coupler
 * Opens the coupler on PORT as a coupler of its own, made with
 * tavcpl_coupler_new and bound in a thread that ends still bound; the free
 * after it must not wait for that thread. Prints "coupler version: TEXT"
 * and "coupler: ok".
 *
 * usage: smoke PORT --exclusive
 * Opens the coupler and, while it is open, starts itself as a second
 * process (smoke PORT --second) whose CPL_Open must be refused; once it is
 * closed, a second process must open it. Prints "exclusive: ok".
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "tavcpl.h"

typedef ResultCode(CPL_API* OpenFn)(const char* port);
typedef ResultCode(CPL_API* VersionFn)(char* version);
typedef ResultCode(CPL_API* CloseFn)(void);
typedef ResultCode(CPL_API* SearchFn)(SearchRecord search, uint8_t forget, uint8_t timeout, uint8_t* com,
                                      uint32_t* atrLength, uint8_t* atr);
typedef ResultCode(CPL_API* IsoFn)(const uint8_t* apdu, uint32_t length, uint8_t* answer, uint32_t* answerLength);

static int failed(const char* call, ResultCode rc) {
    if (rc == RCPL_Ok) return 0;
    fprintf(stderr, "smoke: %s gave 0x%04X\n", call, (unsigned)rc);
    return 1;
}

static void print_bytes(const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) printf(" %02X", bytes[i]);
    printf("\n");
}

static FARPROC entry(HMODULE dll, const char* name) { return GetProcAddress(dll, name); }

/* A hunt for an ISO 14443-A card, then one APDU to it. The search record
 * goes by value: the struct crosses the DLL boundary as hosts pass it. */
static int hunt_and_exchange(HMODULE dll) {
    SearchFn search = (SearchFn)(void*)entry(dll, "CPL_SearchCard");
    IsoFn iso = (IsoFn)(void*)entry(dll, "CPL_ISOCommand");
    if (!search || !iso) {
        printf("card: not exported\n");
        return 0;
    }
    SearchRecord record = {0};
    record.ISOA = 1;
    uint8_t com = 0, atr[255] = {0};
    uint32_t atrLength = 0;
    if (failed("CPL_SearchCard", search(record, 0, 0, &com, &atrLength, atr))) return 1;
    printf("card: %02X", com);
    print_bytes(atr, atrLength > sizeof atr ? sizeof atr : atrLength);

    static const uint8_t challenge[] = {0x00, 0x84, 0x00, 0x00, 0x08};
    uint8_t answer[256] = {0};
    uint32_t answerLength = 0;
    if (failed("CPL_ISOCommand", iso(challenge, sizeof challenge, answer, &answerLength))) return 1;
    printf("apdu:");
    print_bytes(answer, answerLength > 255 ? 255 : answerLength);
    return 0;
}

typedef tavcpl_coupler*(CPL_API* NewFn)(void);
typedef void(CPL_API* FreeFn)(tavcpl_coupler*);
typedef tavcpl_coupler*(CPL_API* UseFn)(tavcpl_coupler*);

struct CouplerRun {
    HMODULE dll;
    const char* port;
    tavcpl_coupler* coupler;
    int bad;
};

/* A host thread of its own coupler: bound once at its start, never unbound. */
static DWORD WINAPI coupler_thread(LPVOID arg) {
    struct CouplerRun* run = (struct CouplerRun*)arg;
    UseFn use = (UseFn)(void*)entry(run->dll, "tavcpl_use");
    OpenFn open = (OpenFn)(void*)entry(run->dll, "CPL_Open");
    VersionFn version = (VersionFn)(void*)entry(run->dll, "CPL_VersionCPL");
    if (use(run->coupler) != NULL) run->bad = 1;
    if (failed("CPL_Open", open(run->port))) {
        run->bad = 1;
        return 0;
    }
    char text[CPL_VERSION_SIZE] = {0};
    run->bad |= failed("CPL_VersionCPL", version(text));
    printf("coupler version: %s\n", text);
    return 0;
}

static int own_coupler(HMODULE dll, const char* port) {
    NewFn make = (NewFn)(void*)entry(dll, "tavcpl_coupler_new");
    FreeFn release = (FreeFn)(void*)entry(dll, "tavcpl_coupler_free");
    if (!make || !release || !entry(dll, "tavcpl_use")) {
        fprintf(stderr, "smoke: the coupler calls are not exported\n");
        return 1;
    }
    struct CouplerRun run = {dll, port, make(), 0};
    if (!run.coupler) return 1;
    HANDLE thread = CreateThread(NULL, 0, coupler_thread, &run, 0, NULL);
    if (!thread) return 1;
    WaitForSingleObject(thread, 30000);
    CloseHandle(thread);
    /* the thread ended bound: its coupler is free to go, and goes closed */
    release(run.coupler);
    if (!run.bad) printf("coupler: ok\n");
    return run.bad;
}

/* The second process: 0 when its open was refused, 3 when it opened. */
static int second_open(OpenFn open, CloseFn close, const char* port) {
    ResultCode rc = open(port);
    printf("second open: 0x%04X\n", (unsigned)rc);
    if (rc == RCPL_Ok) {
        close();
        return 3;
    }
    return rc == RCPL_OpenCOMError ? 0 : 1;
}

/* Runs "this program PORT --second"; its exit code, or -1. */
static int run_second(const char* port) {
    char self[MAX_PATH];
    char line[MAX_PATH * 2 + 32];
    STARTUPINFOA si;
    PROCESS_INFORMATION pi;
    DWORD code = 0;
    if (!GetModuleFileNameA(NULL, self, sizeof self)) return -1;
    snprintf(line, sizeof line, "\"%s\" %s --second", self, port);
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    if (!CreateProcessA(self, line, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) return -1;
    WaitForSingleObject(pi.hProcess, 60000);
    if (!GetExitCodeProcess(pi.hProcess, &code)) code = (DWORD)-1;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return (int)code;
}

/* Windows opens a COM port for one handle at a time: a second process
 * cannot have the coupler while this one holds it. */
static int exclusive(OpenFn open, CloseFn close, const char* port) {
    if (failed("CPL_Open", open(port))) return 1;
    fflush(stdout);
    int whileOpen = run_second(port);
    close();
    int afterClose = run_second(port);
    if (whileOpen != 0 || afterClose != 3) {
        fprintf(stderr, "smoke: second process while open gave %d (want 0), after close %d (want 3)\n", whileOpen,
                afterClose);
        return 1;
    }
    printf("exclusive: ok\n");
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 3 && (!strcmp(argv[2], "--exclusive") || !strcmp(argv[2], "--second") ||
                                     !strcmp(argv[2], "--coupler")))) {
        fprintf(stderr, "usage: smoke PORT [--exclusive | --coupler]\n");
        return 2;
    }
    HMODULE dll = LoadLibraryA("tavcpl.dll");
    if (!dll) {
        fprintf(stderr, "smoke: tavcpl.dll does not load (error %lu)\n", (unsigned long)GetLastError());
        return 1;
    }
    OpenFn open = (OpenFn)(void*)entry(dll, "CPL_Open");
    VersionFn version = (VersionFn)(void*)entry(dll, "CPL_VersionCPL");
    CloseFn close = (CloseFn)(void*)entry(dll, "CPL_Close");
    if (!open || !version || !close) {
        fprintf(stderr, "smoke: CPL_Open, CPL_VersionCPL or CPL_Close is not exported\n");
        return 1;
    }

    if (argc == 3 && !strcmp(argv[2], "--coupler")) {
        int rc = own_coupler(dll, argv[1]);
        fflush(stdout);
        FreeLibrary(dll);
        return rc;
    }
    if (argc == 3) {
        int rc = !strcmp(argv[2], "--second") ? second_open(open, close, argv[1]) : exclusive(open, close, argv[1]);
        fflush(stdout);
        FreeLibrary(dll);
        return rc;
    }

    int bad = failed("CPL_Open", open(argv[1]));
    if (!bad) {
        char text[CPL_VERSION_SIZE] = {0};
        bad |= failed("CPL_VersionCPL", version(text));
        printf("version: %s\n", text);
        if (!bad) bad |= hunt_and_exchange(dll);
    }
    bad |= failed("CPL_Close", close());
    fflush(stdout);
    FreeLibrary(dll);
    return bad;
}
