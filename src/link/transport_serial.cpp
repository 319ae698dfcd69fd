// The serial link: RS-232, RS-485 adapters and USB virtual COM ports.
#include "link/session.h"
#include "link/transport.h"
#include "platform/platform.h"

namespace tavcpl {

namespace {

platform::SerialPort* port() { return reinterpret_cast<platform::SerialPort*>(session().linkHandle); }

bool serial_open(const char* name) {
    CouplerSession& s = session();
    platform::SerialPort* p = platform::serial_open(name, s.baudRate, s.preserveCpuUsage != 0);
    if (!p) return false;
    s.linkHandle = reinterpret_cast<uintptr_t>(p);
    s.linkKind = LinkSerial;
    return true;
}

void serial_close() {
    platform::serial_close(port());
    session().linkHandle = 0;
}

bool serial_write(const uint8_t* data, size_t count) {
    return platform::serial_write(port(), data, count, session().slowFrame != 0);
}

int serial_read(uint8_t* buffer, size_t count, uint32_t wait_ms) {
    return platform::serial_read(port(), buffer, count, wait_ms);
}

void serial_purge() { platform::serial_purge(port()); }

}  // namespace

const Transport kSerialTransport = {LinkSerial, serial_open, serial_close, serial_write, serial_read, serial_purge};

}  // namespace tavcpl
