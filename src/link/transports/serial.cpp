// The serial link: RS-232, RS-485 adapters and USB virtual COM ports.
#include "link/transports/transport.h"
#include "platform/platform.h"

namespace tavcpl {

namespace {

struct SerialState : LinkState {
    platform::SerialPortHandle port;
    bool slowFrame = false;
};

SerialState& serial(LinkState& s) { return static_cast<SerialState&>(s); }

std::unique_ptr<LinkState> serial_open(const char* name, const LinkOptions& o, Link& link) {
    auto state = std::make_unique<SerialState>();
    state->port = platform::serial_open(name, o.baudRate, o.overlapped, &link.busy);
    if (!state->port) return nullptr;
    state->slowFrame = o.slowFrame;
    return state;
}

// A port is the system's own handle: released at process exit too.
void serial_close(LinkState& s, bool /*processExit*/) { serial(s).port.reset(); }

bool serial_write(LinkState& s, const uint8_t* data, size_t count) {
    return platform::serial_write(serial(s).port.get(), data, count, serial(s).slowFrame);
}

int serial_read(LinkState& s, uint8_t* buffer, size_t count, uint32_t wait_ms) {
    return platform::serial_read(serial(s).port.get(), buffer, count, wait_ms);
}

void serial_purge(LinkState& s) { platform::serial_purge(serial(s).port.get()); }

void serial_set_read_timeout(LinkState& s, uint32_t total_ms) {
    platform::serial_set_read_timeout(serial(s).port.get(), total_ms);
}

}  // namespace

const ByteStream kSerialStream = {
    .kind = LinkSerial, .repeatsOnFailure = true, .open = serial_open, .close = serial_close, .write = serial_write,
    .read = serial_read, .purge = serial_purge, .setReadTimeout = serial_set_read_timeout,
};

}  // namespace tavcpl
