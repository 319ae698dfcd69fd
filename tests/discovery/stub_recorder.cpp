// A stub library that keeps what it was handed for the reset command and
// answers everything else with nothing.
#include <cstdint>
#include <cstring>

#define STUB_API extern "C" __attribute__((visibility("default")))

namespace {
uint8_t g_payload[8];
int g_len = -1;
int g_resets = 0;
}  // namespace

STUB_API int StubSendAndReceive(int cls, int cmd, const uint8_t* payload, uint8_t*, uint32_t* count, int len) {
    if (cls == 0x01 && cmd == 0x00) {
        std::memcpy(g_payload, payload, sizeof g_payload);
        g_len = len;
        ++g_resets;
    }
    *count = 0;
    return 0;
}

// The payload bytes of the last reset, its length, and the count of resets.
STUB_API int StubRecorder_LastReset(uint8_t* payload, int* len) {
    std::memcpy(payload, g_payload, sizeof g_payload);
    *len = g_len;
    return g_resets;
}
