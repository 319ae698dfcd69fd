// Dispatch of the link operations to the open transport, and the choice of
// the transport from the port name.
#include <cstring>

#include "link/session.h"
#include "link/stub.h"
#include "link/transport.h"

namespace tavcpl::link {

namespace {

const Transport* open_transport() {
    CouplerSession& s = session();
    return s.hasLink() ? s.transport : nullptr;
}

bool contains(const char* name, const char* part) { return std::strstr(name, part) != nullptr; }

}  // namespace

bool write(const uint8_t* data, size_t count) {
    const Transport* t = open_transport();
    return t && t->write && t->write(data, count);
}

int read(uint8_t* buffer, size_t count, uint32_t wait_ms) {
    const Transport* t = open_transport();
    return t && t->read ? t->read(buffer, count, wait_ms) : 0;
}

void purge() {
    const Transport* t = open_transport();
    if (t && t->purge) t->purge();
}

void close() {
    CouplerSession& s = session();
    if (s.transport && s.hasLink()) s.transport->close();
    s.linkHandle = 0;
    s.transport = nullptr;
}

bool open(const char* portName) {
    CouplerSession& s = session();
    s.linkKind = LinkSerial;
    // a stub library, when the host installed one, takes every frame
    if (kStubTransport.open(portName)) {
        s.transport = &kStubTransport;
        return true;
    }
    if (s.linkHandle != 0) close();
    s.linkKind = LinkSerial;
    if (!portName) return false;

    // plain substring tests, case-sensitive, in this order
    const Transport* t = &kSerialTransport;
#if !defined(_WIN32)
    // "/dev/ttyUSB0" is a device path, not the FTDI name "USB1"
    if (portName[0] == '/') t = &kSerialTransport;
    else
#endif
    if (contains(portName, "TAV-RFID HLX4ZZ CCID")) t = nullptr;  // CCID reader: not built in yet
    else if (contains(portName, "TAV")) t = nullptr;              // vendor PC/SC reader: not built in yet
    else if (contains(portName, "LPT")) t = nullptr;              // parallel port: not built in yet
    else if (contains(portName, "USB")) t = &kFtdiTransport;
    if (!t || !t->open(portName)) {
        s.linkHandle = 0;
        return false;
    }
    s.transport = t;
    s.linkKind = t->kind;
    return true;
}

}  // namespace tavcpl::link
