// The parallel link: a coupler on a PC parallel port in bidirectional byte
// mode, one byte at a time with a strobe and acknowledge handshake, every
// port access through a port-I/O library loaded at run time.
//
// Writing, the host puts a byte on the data register and offers it (control
// 0x06); the coupler takes it and pulls status bit 3 low; the host goes back
// to idle (0x04) and the coupler releases the line. Reading, the coupler puts
// a byte on the data register and pulls bit 3 low; the host takes it (0x27),
// the coupler releases the line, and the host goes back to idle (0x25).
#include <cstring>

#include "link/transport.h"
#include "platform/platform.h"

namespace tavcpl {

namespace {

#if defined(_WIN32)
constexpr const char* kPortIoLibrary = "WINIO.DLL";
#else
constexpr const char* kPortIoLibrary = "libwinio.so";
#endif

struct PortAddresses {
    char digit;
    uint16_t data;
    uint16_t extendedControl;
};
// Status and control follow the data register.
constexpr PortAddresses kPorts[] = {{'1', 0x378, 0x77A}, {'2', 0x278, 0x67A}, {'3', 0x3BC, 0x7BE}};

constexpr uint8_t kOutputIdle = 0x04;
constexpr uint8_t kOutputOffered = 0x06;
constexpr uint8_t kInputIdle = 0x25;
constexpr uint8_t kInputTaken = 0x27;
constexpr uint8_t kHandshakeLine = 0x08;  // status bit 3: the coupler's side
constexpr uint8_t kByteMode = 0x20;       // extended control: bidirectional byte mode
// The host's "nothing to send" byte: a write starting with it sends nothing.
constexpr uint8_t kNothingToSend = 0xFF;
constexpr uint32_t kWriteBudget = 1000;   // ms for every wait of one write
constexpr uint32_t kPurgeWait = 1;        // ms the purge waits for a byte on offer

uint8_t get_port(Link& l, uint16_t port) {
    uint32_t value = 0;
    l.portIo.get(port, &value, 1);
    return static_cast<uint8_t>(value);
}

void set_port(Link& l, uint16_t port, uint8_t value) { l.portIo.set(port, value, 1); }

bool line_high(Link& l) { return (get_port(l, l.portIo.status) & kHandshakeLine) != 0; }

// Waits while the handshake line stays at `level`; false once `budget` ms
// since `start` have passed with the line still there.
bool wait_while(Link& l, bool level, uint32_t start, uint32_t budget) {
    while (line_high(l) == level) {
        if (platform::tick_ms() - start > budget) return false;
    }
    return true;
}

// The digit after "LPT" picks the port: "\\.\LPT1" has it at offset 7.
const PortAddresses* port_of(const char* name) {
    const char* lpt = name ? std::strstr(name, "LPT") : nullptr;
    if (!lpt) return nullptr;
    for (const PortAddresses& p : kPorts)
        if (lpt[3] == p.digit) return &p;
    return nullptr;
}

template <typename Fn>
bool entry(PortIoLibrary& io, Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(platform::library_symbol(io.module, name));
    return fn != nullptr;
}

void unload(PortIoLibrary& io) {
    if (io.module) platform::library_close(io.module);
    io = PortIoLibrary{};
}

bool parallel_open(Link& l, const char* name, const LinkOptions&) {
    const PortAddresses* p = port_of(name);
    if (!p) return false;
    PortIoLibrary& io = l.portIo;
    io.module = platform::library_open(kPortIoLibrary);
    if (!io.module) return false;
    if (!entry(io, io.initialize, "InitializeWinIo") || !entry(io, io.shutdown, "ShutdownWinIo") ||
        !entry(io, io.get, "GetPortVal") || !entry(io, io.set, "SetPortVal") || !io.initialize()) {
        unload(io);
        return false;
    }
    io.data = p->data;
    io.status = static_cast<uint16_t>(p->data + 1);
    io.control = static_cast<uint16_t>(p->data + 2);
    io.extendedControl = p->extendedControl;
    set_port(l, io.extendedControl, kByteMode);
    l.handle = 1;
    return true;
}

// At process exit the library may be gone already: it is left alone.
void parallel_close(Link& l, bool processExit) {
    if (!processExit) {
        l.portIo.shutdown();
        unload(l.portIo);
    } else {
        l.portIo = PortIoLibrary{};
    }
    l.handle = 0;
}

bool parallel_write(Link& l, const uint8_t* data, size_t count) {
    if (count == 0 || data[0] == kNothingToSend) return true;
    const PortIoLibrary& io = l.portIo;
    const uint32_t start = platform::tick_ms();
    set_port(l, io.control, kOutputIdle);
    for (size_t i = 0; i < count; ++i) {
        set_port(l, io.data, data[i]);
        set_port(l, io.control, kOutputOffered);
        if (!wait_while(l, true, start, kWriteBudget)) return false;
        set_port(l, io.control, kOutputIdle);
        if (!wait_while(l, false, start, kWriteBudget)) return false;
    }
    return true;
}

// One byte per call: the frame read around it counts the frame's bytes and
// its time.
int parallel_read(Link& l, uint8_t* buffer, size_t count, uint32_t wait_ms) {
    if (count == 0) return 0;
    const PortIoLibrary& io = l.portIo;
    const uint32_t start = platform::tick_ms();
    set_port(l, io.control, kInputIdle);
    if (!wait_while(l, true, start, wait_ms)) return 0;
    buffer[0] = get_port(l, io.data);
    set_port(l, io.control, kInputTaken);
    // the byte is in; a coupler slow to release the line delays the next one
    wait_while(l, false, platform::tick_ms(), wait_ms);
    set_port(l, io.control, kInputIdle);
    return 1;
}

// Takes the one byte the coupler may still be offering.
void parallel_purge(Link& l) {
    const PortIoLibrary& io = l.portIo;
    const uint32_t start = platform::tick_ms();
    set_port(l, io.control, kInputIdle);
    wait_while(l, true, start, kPurgeWait);
    (void)get_port(l, io.data);
    set_port(l, io.control, kInputTaken);
    wait_while(l, false, start, kPurgeWait);
    set_port(l, io.control, kInputIdle);
}

}  // namespace

const Transport kParallelTransport = {LinkParallel,  false,   parallel_open, parallel_close, parallel_write,
                                      parallel_read, parallel_purge, nullptr, nullptr,        false};

}  // namespace tavcpl
