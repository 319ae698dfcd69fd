/*
 * A Windows host of the DLL's PC/SC links, linked against its import
 * library: it lists the PC/SC readers the library finds and, on each of
 * them, opens the coupler, reads its version, hunts an ISO 14443-A card,
 * sends it an APDU and closes it again.
 *
 * usage: pcsc
 * Prints, one line each:
 *   readers: COUNT
 *   reader N: NAME
 * then for each reader
 *   open: NAME
 *   version: TEXT
 *   card: COM ATR
 *   apdu: ANSWER               (a GET CHALLENGE to that card)
 *   close: NAME
 * bytes in hex, each after a space. Exits 0 when every call gave RCPL_Ok.
 */
#include <stdio.h>

#include "tavcpl.h"

static int failed(const char* call, ResultCode rc) {
    if (rc == RCPL_Ok) return 0;
    fprintf(stderr, "pcsc: %s gave 0x%04X\n", call, (unsigned)rc);
    return 1;
}

static void print_bytes(const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) printf(" %02X", bytes[i]);
    printf("\n");
}

static int exchange(void) {
    char version[CPL_VERSION_SIZE] = {0};
    if (failed("CPL_VersionCPL", CPL_VersionCPL(version))) return 1;
    printf("version: %s\n", version);

    SearchRecord record = {0};
    record.ISOA = 1;
    uint8_t com = 0, atr[255] = {0};
    uint32_t atrLength = 0;
    if (failed("CPL_SearchCard", CPL_SearchCard(record, 0, 0, &com, &atrLength, atr))) return 1;
    printf("card: %02X", com);
    print_bytes(atr, atrLength > sizeof atr ? sizeof atr : atrLength);

    static const uint8_t challenge[] = {0x00, 0x84, 0x00, 0x00, 0x08};
    uint8_t answer[256] = {0};
    uint32_t answerLength = 0;
    if (failed("CPL_ISOCommand", CPL_ISOCommand(challenge, sizeof challenge, answer, &answerLength))) return 1;
    printf("apdu:");
    print_bytes(answer, answerLength > sizeof answer ? sizeof answer : answerLength);
    return 0;
}

int main(void) {
    setvbuf(stdout, NULL, _IONBF, 0);
    uint32_t count = 0;
    if (failed("CPL_GetPCSCNumDevices", CPL_GetPCSCNumDevices(&count))) return 1;
    printf("readers: %u\n", (unsigned)count);
    char names[10][CPL_READER_NAME_SIZE] = {{0}};
    for (uint32_t i = 1; i <= count && i <= 10; ++i) {
        if (failed("CPL_GetPCSCDeviceName", CPL_GetPCSCDeviceName(i, names[i - 1]))) return 1;
        printf("reader %u: %s\n", (unsigned)i, names[i - 1]);
    }
    int bad = 0;
    for (uint32_t i = 0; i < count && i < 10; ++i) {
        if (failed("CPL_Open", CPL_Open(names[i]))) {
            bad = 1;
            continue;
        }
        printf("open: %s\n", names[i]);
        bad |= exchange();
        if (failed("CPL_Close", CPL_Close())) bad = 1;
        else printf("close: %s\n", names[i]);
    }
    return bad;
}
