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
