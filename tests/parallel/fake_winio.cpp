// libwinio.so for the tests: a parallel port with the simulated coupler on
// the other end of its cable, playing the coupler's side of the handshake.
// Writing, the coupler takes the byte offered (control 0x06) and pulls the
// handshake line (status bit 3) low until the host goes back to idle;
// reading, it puts its next reply byte on the data register and pulls the
// line low until the host has taken it (control 0x27).
#include <cstdint>
#include <deque>
#include <memory>

#include "sim/default_setup.h"
#include "sim/engine.h"

#define WINIO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr std::uint8_t kOutputIdle = 0x04;
constexpr std::uint8_t kOutputOffered = 0x06;
constexpr std::uint8_t kInputTaken = 0x27;
constexpr std::uint8_t kLine = 0x08;

struct Port {
    std::unique_ptr<sim::Coupler> coupler = sim::make_default_coupler();
    sim::Engine engine{*coupler};
    std::uint16_t base = 0x378;
    std::uint8_t hostData = 0;
    std::uint8_t control = kOutputIdle;
    bool lineLow = false;
    bool offering = false;           // a reply byte is on the data register
    std::deque<std::uint8_t> replies;
    bool stalled = false;            // the coupler never answers the strobe
    int initialized = 0;
    int shutdowns = 0;
    std::uint16_t extendedControlPort = 0;
    std::uint32_t extendedControlValue = 0;
};

Port& port() {
    static Port p;
    return p;
}

void set_control(Port& p, std::uint8_t value) {
    p.control = value;
    if (value == kOutputOffered && !p.stalled) {
        std::uint8_t b = p.hostData;
        for (const sim::Write& w : p.engine.feed(std::span<const std::uint8_t>(&b, 1)))
            p.replies.insert(p.replies.end(), w.bytes.begin(), w.bytes.end());
        p.lineLow = true;
    } else if (value == kOutputIdle) {
        p.lineLow = false;
    } else if (value == kInputTaken && p.offering) {
        p.replies.pop_front();
        p.offering = false;
        p.lineLow = false;
    }
}

std::uint8_t status(Port& p) {
    // in input mode a waiting reply byte is offered as soon as the host looks
    const bool input = (p.control & 0x20) != 0;
    if (input && !p.offering && !p.replies.empty() && p.control != kInputTaken) {
        p.offering = true;
        p.lineLow = true;
    }
    return p.lineLow ? 0x00 : kLine;
}

}  // namespace

WINIO_EXPORT bool InitializeWinIo() {
    ++port().initialized;
    return true;
}

WINIO_EXPORT void ShutdownWinIo() { ++port().shutdowns; }

WINIO_EXPORT bool GetPortVal(std::uint16_t address, std::uint32_t* value, std::uint8_t size) {
    Port& p = port();
    if (!value || size != 1) return false;
    if (address == p.base + 1) *value = status(p);
    else if (address == p.base) *value = p.offering ? p.replies.front() : p.hostData;
    else *value = 0;
    return true;
}

WINIO_EXPORT bool SetPortVal(std::uint16_t address, std::uint32_t value, std::uint8_t size) {
    Port& p = port();
    if (size != 1) return false;
    const std::uint8_t b = static_cast<std::uint8_t>(value);
    if (address == 0x77A || address == 0x67A || address == 0x7BE) {
        p.extendedControlPort = address;
        p.extendedControlValue = value;
        // the port whose extended control this is
        p.base = address == 0x77A ? 0x378 : address == 0x67A ? 0x278 : 0x3BC;
    } else if (address == p.base) {
        p.hostData = b;
    } else if (address == p.base + 2) {
        set_control(p, b);
    }
    return true;
}

// For the tests: what the library did, and a coupler that stops answering.
WINIO_EXPORT void FakeWinioStall(int on) { port().stalled = on != 0; }
WINIO_EXPORT int FakeWinioInitialized() { return port().initialized; }
WINIO_EXPORT int FakeWinioShutdowns() { return port().shutdowns; }
WINIO_EXPORT std::uint32_t FakeWinioExtendedControl(std::uint16_t* address) {
    if (address) *address = port().extendedControlPort;
    return port().extendedControlValue;
}
WINIO_EXPORT void FakeWinioRestart() {
    Port& p = port();
    p.engine.restart();
    p.replies.clear();
    p.offering = false;
    p.lineLow = false;
    p.stalled = false;
}
