// The fuzzer's stand-in for the driver libraries the links load at run time:
// built as libftd2xx.so, libwinio.so and libcpl.so, each loaded by the
// harness before the library looks for it, so that the FTDI, parallel and
// stub links exchange their frames with the fuzzed line (driver_line.h).
#include <cstring>
#include <vector>

#include "driver_line.h"

#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {

const FuzzDriverLine* g_line = nullptr;

// ------------------------------------------------------------------- FTDI

constexpr uint32_t kFtOk = 0, kFtIoError = 4;

// -------------------------------------------------------- parallel port
// The coupler's side of the handshake: it takes each byte the host offers,
// and offers each byte of its reply; the host turning to reading ends the
// frame it wrote.

constexpr uint8_t kOutputIdle = 0x04, kOutputOffered = 0x06, kInputIdle = 0x25, kInputTaken = 0x27;
constexpr uint8_t kLineHigh = 0x08;
constexpr uint32_t kWaitStep = 1;   // ms a look at a line that does not move costs

struct Port {
    uint8_t control = kOutputIdle;
    uint8_t data = 0;
    std::vector<uint8_t> written;
    bool offering = false;   // a reply byte is on the data lines
    uint8_t offered = 0;
    bool gone = false;
};
Port g_port;
uint16_t g_base = 0;

void take_offer() {
    if (g_port.offering || g_port.gone || !g_line) return;
    uint8_t b = 0;
    const int n = g_line->read(&b, 1);
    if (n == 1) {
        g_port.offering = true;
        g_port.offered = b;
    } else if (n < 0) {
        g_port.gone = true;
    }
}

}  // namespace

FAKE_API void FuzzDriverConnect(const FuzzDriverLine* line) {
    g_line = line;
    g_port = Port{};
}

// The FTDI driver: device 0 only, its settings taken.
FAKE_API uint32_t FT_Open(int device, void** handle) {
    if (device != 0) return 2;
    *handle = &g_line;
    return kFtOk;
}
FAKE_API uint32_t FT_Close(void*) { return kFtOk; }
FAKE_API uint32_t FT_ResetDevice(void*) { return kFtOk; }
FAKE_API uint32_t FT_SetBaudRate(void*, unsigned long) { return kFtOk; }
FAKE_API uint32_t FT_SetDataCharacteristics(void*, unsigned char, unsigned char, unsigned char) { return kFtOk; }
FAKE_API uint32_t FT_SetLatencyTimer(void*, unsigned char) { return kFtOk; }
FAKE_API uint32_t FT_SetUSBParameters(void*, unsigned long, unsigned long) { return kFtOk; }
FAKE_API uint32_t FT_SetTimeouts(void*, unsigned long, unsigned long) { return kFtOk; }
FAKE_API uint32_t FT_Purge(void*, unsigned long) {
    if (g_line) g_line->purge();
    return kFtOk;
}
FAKE_API uint32_t FT_Write(void*, const void* buffer, unsigned long count, void* written) {
    unsigned long long n = 0;
    const bool ok = g_line && g_line->write(static_cast<const uint8_t*>(buffer), count);
    if (ok) n = count;
    std::memcpy(written, &n, sizeof n);
    return ok ? kFtOk : kFtIoError;
}
// What has come within the driver's 2 ms read timeout.
FAKE_API uint32_t FT_Read(void*, void* buffer, unsigned long count, void* read) {
    unsigned long long n = 0;
    const int got = g_line ? g_line->read(static_cast<uint8_t*>(buffer), count) : 0;
    if (got > 0) n = static_cast<unsigned long long>(got);
    // nothing, or a device gone (an error the link reads as nothing): the
    // driver's read timeout passes
    if (got <= 0 && g_line) g_line->wait(2);
    std::memcpy(read, &n, sizeof n);
    return got < 0 ? kFtIoError : kFtOk;
}

// The port-I/O library: one parallel port, whichever base it is at.
FAKE_API bool InitializeWinIo() { return true; }
FAKE_API void ShutdownWinIo() {}
FAKE_API bool SetPortVal(uint16_t port, uint32_t value, uint8_t) {
    const uint8_t v = static_cast<uint8_t>(value);
    if (port >= 0x600) return true;  // the extended control register
    g_base = static_cast<uint16_t>(port & ~3u);  // data, status and control follow a base of 4
    if (port == g_base) {
        g_port.data = v;
    } else if (port == g_base + 2) {
        if (v == kOutputOffered && g_port.control != kOutputOffered) g_port.written.push_back(g_port.data);
        if (v == kInputIdle && !g_port.written.empty()) {
            // the host turns to reading: the frame it wrote is complete
            if (g_line) g_line->write(g_port.written.data(), g_port.written.size());
            g_port.written.clear();
        }
        if (v == kInputTaken && g_port.control == kInputIdle) g_port.offering = false;
        g_port.control = v;
    }
    return true;
}
FAKE_API bool GetPortVal(uint16_t port, uint32_t* value, uint8_t) {
    uint8_t v = 0;
    if (g_base != 0 && port == g_base) {
        take_offer();
        v = g_port.offering ? g_port.offered : 0xFF;
    } else if (g_base != 0 && port == g_base + 1) {
        // status bit 3, the coupler's side of the handshake
        switch (g_port.control) {
        case kOutputOffered: v = 0; break;            // the byte is taken
        case kInputIdle:
            take_offer();
            v = g_port.offering ? 0 : kLineHigh;      // a byte is on offer
            break;
        default: v = kLineHigh; break;                // released
        }
        if (v == kLineHigh && g_line) g_line->wait(kWaitStep);
    }
    *value = v;
    return true;
}

// The stub: class, command and payload out, the answer back.
FAKE_API int StubSendAndReceive(int cls, int cmd, const uint8_t* payload, uint8_t* out, uint32_t* count, int len) {
    *count = 0;
    if (!g_line) return 0;
    std::vector<uint8_t> sent{static_cast<uint8_t>(cls), static_cast<uint8_t>(cmd)};
    if (len > 2) sent.insert(sent.end(), payload, payload + (len - 2 < 600 ? len - 2 : 600));
    if (!g_line->write(sent.data(), sent.size())) return 0;
    // the answer: every byte of the reply, as much as the library's 600 take
    uint32_t n = 0;
    for (int got; n < 600 && (got = g_line->read(out + n, 600 - n)) > 0;) n += static_cast<uint32_t>(got);
    *count = n;
    return 1;
}
FAKE_API int PcscFilterOpen(const char*) { return 0; }
FAKE_API int PcscFilterClose() { return 0; }
