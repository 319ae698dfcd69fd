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

#include "link/transports/port_io.h"
#include "link/transports/transport.h"
#include "platform/platform.h"

namespace tavcpl {

namespace {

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

// The port-I/O library, while the link is open, and the port's registers.
struct ParallelState : LinkState {
    platform::Library module;
    PortIoInitFn initialize = nullptr;
    PortIoShutdownFn shutdown = nullptr;
    PortIoGetFn get = nullptr;
    PortIoSetFn set = nullptr;
    uint16_t data = 0, status = 0, control = 0, extendedControl = 0;
};

ParallelState& parallel(LinkState& s) { return static_cast<ParallelState&>(s); }

uint8_t get_port(ParallelState& l, uint16_t port) {
    uint32_t value = 0;
    l.get(port, &value, 1);
    return static_cast<uint8_t>(value);
}

void set_port(ParallelState& l, uint16_t port, uint8_t value) { l.set(port, value, 1); }

bool line_high(ParallelState& l) { return (get_port(l, l.status) & kHandshakeLine) != 0; }

// Waits while the handshake line stays at `level`; false once `budget` ms
// since `start` have passed with the line still there.
bool wait_while(ParallelState& l, bool level, uint32_t start, uint32_t budget) {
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

std::unique_ptr<LinkState> parallel_open(const char* name, const LinkOptions&, Link&) {
    const PortAddresses* p = port_of(name);
    if (!p) return nullptr;
    auto io = std::make_unique<ParallelState>();
    io->module = platform::Library(platform::DriverLibrary::PortIo);
    if (!io->module) return nullptr;
    const platform::Library& m = io->module;
    if (!m.bind(io->initialize, "InitializeWinIo") || !m.bind(io->shutdown, "ShutdownWinIo") ||
        !m.bind(io->get, "GetPortVal") || !m.bind(io->set, "SetPortVal") || !io->initialize())
        return nullptr;
    io->data = p->data;
    io->status = static_cast<uint16_t>(p->data + 1);
    io->control = static_cast<uint16_t>(p->data + 2);
    io->extendedControl = p->extendedControl;
    set_port(*io, io->extendedControl, kByteMode);
    return io;
}

// At process exit the library may be gone already: it is left alone.
void parallel_close(LinkState& s, bool processExit) {
    ParallelState& io = parallel(s);
    if (processExit) {
        io.module.abandon();
        return;
    }
    io.shutdown();
    io.module.reset();
}

bool parallel_write(LinkState& s, const uint8_t* data, size_t count) {
    if (count == 0 || data[0] == kNothingToSend) return true;
    ParallelState& io = parallel(s);
    const uint32_t start = platform::tick_ms();
    set_port(io, io.control, kOutputIdle);
    for (size_t i = 0; i < count; ++i) {
        set_port(io, io.data, data[i]);
        set_port(io, io.control, kOutputOffered);
        if (!wait_while(io, true, start, kWriteBudget)) return false;
        set_port(io, io.control, kOutputIdle);
        if (!wait_while(io, false, start, kWriteBudget)) return false;
    }
    return true;
}

// One byte per call: the frame read around it counts the frame's bytes and
// its time.
int parallel_read(LinkState& s, uint8_t* buffer, size_t count, uint32_t wait_ms) {
    if (count == 0) return 0;
    ParallelState& io = parallel(s);
    const uint32_t start = platform::tick_ms();
    set_port(io, io.control, kInputIdle);
    if (!wait_while(io, true, start, wait_ms)) return 0;
    buffer[0] = get_port(io, io.data);
    set_port(io, io.control, kInputTaken);
    // the byte is in; a coupler slow to release the line delays the next one
    wait_while(io, false, platform::tick_ms(), wait_ms);
    set_port(io, io.control, kInputIdle);
    return 1;
}

// Takes the one byte the coupler may still be offering.
void parallel_purge(LinkState& s) {
    ParallelState& io = parallel(s);
    const uint32_t start = platform::tick_ms();
    set_port(io, io.control, kInputIdle);
    wait_while(io, true, start, kPurgeWait);
    (void)get_port(io, io.data);
    set_port(io, io.control, kInputTaken);
    wait_while(io, false, start, kPurgeWait);
    set_port(io, io.control, kInputIdle);
}

}  // namespace

const ByteStream kParallelStream = {
    .kind = LinkParallel, .repeatsOnFailure = false, .open = parallel_open, .close = parallel_close,
    .write = parallel_write, .read = parallel_read, .purge = parallel_purge, .setReadTimeout = nullptr,
};

}  // namespace tavcpl
