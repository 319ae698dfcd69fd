// Dispatch of the link operations to the open transport, and the choice of
// the transport from the port name.
#include <cstring>

#include "link/session.h"
#include "link/transport.h"

namespace tavcpl::link {

namespace {

Link* open_link() {
    CouplerSession& s = session();
    return s.hasLink() ? &s.link : nullptr;
}

bool contains(const char* name, const char* part) { return std::strstr(name, part) != nullptr; }

}  // namespace

bool write(const uint8_t* data, size_t count) {
    Link* l = open_link();
    return l && l->transport->write && l->transport->write(*l, data, count);
}

int read(uint8_t* buffer, size_t count, uint32_t wait_ms) {
    Link* l = open_link();
    return l && l->transport->read ? l->transport->read(*l, buffer, count, wait_ms) : 0;
}

void purge() {
    Link* l = open_link();
    if (l && l->transport->purge) l->transport->purge(*l);
}

void close(bool processExit) {
    Link& l = session().link;
    if (l.isOpen()) l.transport->close(l, processExit);
    l.handle = 0;
    l.transport = nullptr;
}

bool open(const char* portName) {
    CouplerSession& s = session();
    Link& l = s.link;
    const LinkOptions options = s.linkOptions();
    s.linkKind = LinkSerial;
    // a stub library, when the host installed one, takes every frame
    if (kStubTransport.open(l, portName, options)) {
        l.transport = &kStubTransport;
        s.linkKind = LinkStub;
        return true;
    }
    if (l.handle != 0) close();
    s.linkKind = LinkSerial;
    if (!portName) return false;

    // plain substring tests, case-sensitive, in this order
    const Transport* t = &kSerialTransport;
#if !defined(_WIN32)
    // "/dev/ttyUSB0" is a device path, not the FTDI name "USB1"
    if (portName[0] == '/') t = &kSerialTransport;
    else
#endif
    if (contains(portName, "TAV-RFID HLX4ZZ CCID")) t = &kPcscCcidTransport;
    else if (contains(portName, "TAV")) t = &kPcscVendorTransport;
    else if (contains(portName, "LPT")) t = &kParallelTransport;
    else if (contains(portName, "USB")) t = &kFtdiTransport;
    if (!t || !t->open(l, portName, options)) {
        l.handle = 0;
        l.transport = nullptr;
        return false;
    }
    l.transport = t;
    s.linkKind = t->kind;
    return true;
}

}  // namespace tavcpl::link
