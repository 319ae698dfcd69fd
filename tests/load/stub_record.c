/* A stub library that writes each call of its filter entries to the file
 * $TAVCPL_STUB_RECORD names: "open" and "close", a line each. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#define STUB_API __attribute__((visibility("default")))

static void record(const char* what) {
    const char* path = getenv("TAVCPL_STUB_RECORD");
    FILE* f = path ? fopen(path, "a") : NULL;
    if (!f) return;
    fprintf(f, "%s\n", what);
    fclose(f);
}

STUB_API int PcscFilterOpen(const char* port) {
    (void)port;
    record("open");
    return 0;
}

STUB_API int PcscFilterClose(void) {
    record("close");
    return 0;
}

STUB_API int StubSendAndReceive(int cls, int cmd, const uint8_t* payload, uint8_t* out, uint32_t* count, int len) {
    (void)cls, (void)cmd, (void)payload, (void)out, (void)len;
    *count = 0;
    return 0;
}
