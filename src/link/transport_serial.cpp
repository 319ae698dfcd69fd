// The serial link: RS-232, RS-485 adapters and USB virtual COM ports.
#include "link/transport.h"
#include "platform/platform.h"

namespace tavcpl {

namespace {

platform::SerialPort* port(const Link& l) { return reinterpret_cast<platform::SerialPort*>(l.handle); }

bool serial_open(Link& l, const char* name, const LinkOptions& o) {
    platform::SerialPort* p = platform::serial_open(name, o.baudRate, o.overlapped, &l.busy);
    if (!p) return false;
    l.handle = reinterpret_cast<uintptr_t>(p);
    l.slowFrame = o.slowFrame;
    return true;
}

// A port is the system's own handle: released at process exit too.
void serial_close(Link& l, bool /*processExit*/) {
    platform::serial_close(port(l));
    l.handle = 0;
}

bool serial_write(Link& l, const uint8_t* data, size_t count) {
    return platform::serial_write(port(l), data, count, l.slowFrame);
}

int serial_read(Link& l, uint8_t* buffer, size_t count, uint32_t wait_ms) {
    return platform::serial_read(port(l), buffer, count, wait_ms);
}

void serial_purge(Link& l) { platform::serial_purge(port(l)); }

void serial_set_read_timeout(Link& l, uint32_t total_ms) { platform::serial_set_read_timeout(port(l), total_ms); }

}  // namespace

const Transport kSerialTransport = {
    LinkSerial,  true,        serial_open, serial_close, serial_write, serial_read, serial_purge,
    serial_set_read_timeout, nullptr,     false,
};

}  // namespace tavcpl
