// Dispatch of the link operations to the open transport, and the choice of
// the transport from the port name.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "link/session.h"
#include "link/transport.h"
#include "platform/platform.h"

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

bool on_cdc_port() {
    const CouplerSession& s = session();
    return s.linkKind == LinkSerial && PortIsCDC(s.portName.c_str()) == 1;
}

bool restart_cdc_port(const uint8_t* data, size_t count, uint32_t removalWait, uint32_t arrivalWait) {
    (void)write(data, count);
    // the recovery reopens the port by this name
    const std::string name = session().portName;
    return RecoverCDCPort(name.c_str(), removalWait, arrivalWait) == 1;
}

bool open(const char* portName) {
    CouplerSession& s = session();
    Link& l = s.link;
    const LinkOptions options = s.linkOptions();
    s.linkKind = LinkSerial;
    l.busy = false;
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
    const char* device = portName;
#if !defined(_WIN32)
    // Without the D2XX driver an FTDI coupler is the kernel's serial port,
    // opened as the FTDI link would open it: its speed and latency timer.
    std::string kernelPort;
    if (t == &kFtdiTransport && std::strlen(portName) >= 4 && !load_ftdi_driver(l)) {
        const std::vector<std::string> ports = ftdi_kernel_ports();
        // "USB1" is the first; "USB12" the twelfth, not the first again
        const size_t index = static_cast<size_t>(std::strtoul(std::strstr(portName, "USB") + 3, nullptr, 10));
        if (index >= 1 && index <= ports.size()) {
            kernelPort = ports[index - 1];
            device = kernelPort.c_str();
            t = &kSerialTransport;
        }
    }
#endif
    if (!t || !t->open(l, device, options)) {
        l.handle = 0;
        l.transport = nullptr;
        return false;
    }
    l.transport = t;
    s.linkKind = t->kind;
#if !defined(_WIN32)
    if (!kernelPort.empty())
        platform::serial_latency(kernelPort,
                                 platform::ini_read_int(options.iniPath, "Configuration", "USBLatencyTimer", 2));
#endif
    return true;
}

}  // namespace tavcpl::link
