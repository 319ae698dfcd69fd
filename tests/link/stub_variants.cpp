// Stub libraries of the tests: one whose exchange entry answers three bytes,
// one with the filter entries only.
#include <cstdint>
#include <cstring>

#define STUB_API extern "C" __attribute__((visibility("default")))

STUB_API int PcscFilterOpen(const char*) { return 0; }
STUB_API int PcscFilterClose(void) { return 0; }

#if defined(STUB_THREE_BYTES)
STUB_API int StubSendAndReceive(int, int, const uint8_t*, uint8_t* out, uint32_t* count, int) {
    const uint8_t answer[] = {0x90, 0x00, 0x42};
    std::memcpy(out, answer, sizeof answer);
    *count = sizeof answer;
    return 0;
}
#endif

#if defined(STUB_LONG)
// Answers an ISO APDU of the long frame with the APDU's bytes inverted, and a
// DESFire data read with 300 counting bytes: both too long for a short reply.
STUB_API int StubSendAndReceive(int cls, int cmd, const uint8_t* payload, uint8_t* out, uint32_t* count, int len) {
    if (cls == 0x01 && cmd == 0x22 && len >= 4) {
        const uint32_t n = uint32_t(payload[0]) | uint32_t(payload[1]) << 8;
        if (n + 4 != uint32_t(len)) return 0;  // LEN16 counts class, command, the length and the APDU
        out[0] = 0x01;
        out[1] = payload[0];
        out[2] = payload[1];
        for (uint32_t i = 0; i < n; ++i) out[3 + i] = static_cast<uint8_t>(~payload[2 + i]);
        *count = n + 3;
    } else if (cls == 0x11 && cmd == 0x1E) {
        const uint8_t head[] = {0x00, 0x91, 0x00, 0x01, 0x2C};  // count, status, 300 bytes read
        std::memcpy(out, head, sizeof head);
        for (int i = 0; i < 300; ++i) out[sizeof head + i] = static_cast<uint8_t>(i);
        *count = sizeof head + 300;
    }
    return 0;
}
#endif
