/* Opens a coupler, prints its version, hunts a card and sends it one APDU
 * (SELECT of the master file), then closes the coupler.
 *
 *   hunt PORT        e.g. hunt /dev/ttyACM0, or the path tavcpl-sim prints
 *
 * Exit status: 0 done, 1 a coupler or card error, 2 a usage error. */
#include <stdio.h>
#include <string.h>

#include <tavcpl.h>

static int fail(const char* what, ResultCode rc) {
    fprintf(stderr, "%s failed: result 0x%04X\n", what, (unsigned)rc);
    CPL_Close();
    return 1;
}

static void print_hex(const char* label, const uint8_t* bytes, uint32_t length) {
    printf("%-8s", label);
    for (uint32_t i = 0; i < length; ++i) printf(" %02X", bytes[i]);
    printf("\n");
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s PORT\n", argv[0]);
        return 2;
    }
    ResultCode rc = CPL_Open(argv[1]);
    if (rc != RCPL_Ok) {
        fprintf(stderr, "cannot open %s: result 0x%04X\n", argv[1], (unsigned)rc);
        return 1;
    }

    char version[256] = {0};
    rc = CPL_VersionCPL(version);
    if (rc != RCPL_Ok) return fail("version", rc);
    printf("version  %s\n", version);

    /* ISO 14443-A and -B cards, the coupler's default hunt time */
    SearchRecord search = {0};
    search.ISOA = 1;
    search.ISOB = 1;
    uint8_t com = 0;
    uint32_t atrLength = 0;
    uint8_t atr[256] = {0};
    rc = CPL_SearchCard(search, 0, 0, &com, &atrLength, atr);
    if (rc != RCPL_Ok) return fail("hunt", rc);
    if (com == CPL_COM_NO_CARD) {
        fprintf(stderr, "no card in the field\n");
        CPL_Close();
        return 1;
    }
    if (atrLength > 255) atrLength = 255;
    printf("card     type 0x%02X\n", com);
    print_hex("atr", atr, atrLength);

    const uint8_t select[] = {0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00};
    uint8_t answer[256] = {0};
    uint32_t answerLength = 0;
    rc = CPL_ISOCommand(select, sizeof select, answer, &answerLength);
    if (rc != RCPL_Ok) return fail("apdu", rc);
    if (answerLength > 255) answerLength = 255;
    print_hex("answer", answer, answerLength);

    CPL_Close();
    return 0;
}
