// The link operations, the choice of the transport from the port name, and
// following a coupler through a re-plug.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "link/exchange.h"
#include "link/transports/d2xx.h"
#include "link/transports/pcsc.h"
#include "link/transports/transport.h"
#include "platform/platform.h"

namespace tavcpl {

// ------------------------------------------------------------- the link

LinkResources::LinkResources() : pcsc_(std::make_unique<PcscDirectory>()) {}
LinkResources::~LinkResources() = default;

void LinkResources::abandon() {
    if (d2xx_) d2xx_->module.abandon();
    pcsc_->abandon();
}

Link::~Link() { close(); }

void Link::attach(const ByteStream* stream, std::unique_ptr<LinkState> state) {
    close();
    stream_ = stream;
    state_ = std::move(state);
}

void Link::attach(const FrameLink* frames, std::unique_ptr<LinkState> state) {
    close();
    frames_ = frames;
    state_ = std::move(state);
}

void Link::close(bool processExit) {
    if (state_) {
        if (stream_) stream_->close(*state_, processExit);
        else if (frames_) frames_->close(*state_, processExit);
    }
    state_.reset();
    stream_ = nullptr;
    frames_ = nullptr;
}

namespace link {

namespace {

constexpr uint16_t kCouplerVendor = 0x7A5C;
constexpr FtStatus kFtOk = 0;
constexpr int kDefaultLatency = 2;  // ms, "USBLatencyTimer"
// Device notifications are let in every 10 ms at most.
constexpr uint32_t kWatchSlice = 10;

bool contains(const char* name, const char* part) { return std::strstr(name, part) != nullptr; }

template <class Transport>
bool open_with(CouplerSession& s, const Transport& t, const char* device, const LinkOptions& options) {
    std::unique_ptr<LinkState> state = t.open(device, options, s.link);
    if (!state) return false;
    s.link.attach(&t, std::move(state));
    s.linkKind = t.kind;
    return true;
}

// True when the event came within the wait.
bool wait_for(platform::DeviceWatch* watch, platform::DeviceEvent event, uint32_t wait) {
    const uint32_t start = platform::tick_ms();
    for (;;) {
        const uint32_t spent = platform::tick_ms() - start;
        if (spent > wait) return false;
        if (platform::device_watch_wait(watch, event, std::min(kWatchSlice, wait - spent)))
            return platform::tick_ms() - start <= wait;
    }
}

}  // namespace

bool write(Link& l, const uint8_t* data, size_t count) {
    return l.isOpen() && l.stream() && l.stream()->write(l.state(), data, count);
}

void purge(Link& l) {
    if (l.isOpen() && l.stream()) l.stream()->purge(l.state());
}

void close(Link& l, bool processExit) { l.close(processExit); }

bool open(CouplerSession& s, const char* portName) {
    Link& l = s.link;
    const LinkOptions options = s.linkOptions();
    s.linkKind = LinkSerial;
    l.busy = false;
    // a stub library, when the host installed one, takes every frame
    if (open_with(s, kStubLink, portName, options)) return true;
    l.close();
    s.linkKind = LinkSerial;
    if (!portName) return false;

    // plain substring tests, case-sensitive, in this order; a device path
    // is a serial port whatever it contains
    const ByteStream* stream = &kSerialStream;
    const FrameLink* frames = nullptr;
    if (platform::port_is_device_path(portName)) stream = &kSerialStream;
    else if (contains(portName, "TAV-RFID HLX4ZZ CCID")) frames = &kPcscCcidLink;
    else if (contains(portName, "TAV")) frames = &kPcscVendorLink;
    else if (contains(portName, "LPT")) stream = &kParallelStream;
    else if (contains(portName, "USB")) stream = &kFtdiStream;
    if (frames) return open_with(s, *frames, portName, options);

    // Without the D2XX driver an FTDI coupler may be the kernel's serial
    // port, opened as the FTDI link would open it: its speed and latency
    // timer.
    std::vector<std::string> kernelPorts;
    if (stream == &kFtdiStream && std::strlen(portName) >= 4 && !l.resources.loadD2xx() &&
        platform::ftdi_kernel_ports(kernelPorts)) {
        // "USB1" is the first; "USB12" the twelfth, not the first again
        const size_t index = static_cast<size_t>(std::strtoul(std::strstr(portName, "USB") + 3, nullptr, 10));
        if (index < 1 || index > kernelPorts.size()) return false;
        const std::string& device = kernelPorts[index - 1];
        if (!open_with(s, kSerialStream, device.c_str(), options)) return false;
        platform::serial_latency(device, platform::ini_read_int(options.iniPath, "Configuration", "USBLatencyTimer",
                                                                kDefaultLatency));
        return true;
    }
    return open_with(s, *stream, portName, options);
}

bool is_coupler_cdc_port(const char* port) {
    if (!port) return false;
    const std::string name = platform::port_plain_name(port);
    if (name.empty()) return false;
    for (const platform::SerialDevice& d : platform::serial_devices())
        if (d.usb && d.vendor == kCouplerVendor && platform::same_port(d, name)) return true;
    return false;
}

bool on_cdc_port(const CouplerSession& s) { return s.linkKind == LinkSerial && is_coupler_cdc_port(s.portName.c_str()); }

bool follow_replug(CouplerSession& s, const std::string& name, uint32_t removalWait, uint32_t arrivalWait) {
    // listening starts before the close, so that a device already leaving is seen
    platform::DeviceWatchHandle watch = platform::watch_devices();
    (void)close_coupler(s);
    if (!watch) return false;
    // a coupler that never leaves, or never comes back, is looked for anyway
    if (wait_for(watch.get(), platform::DeviceEvent::Removal, removalWait))
        (void)wait_for(watch.get(), platform::DeviceEvent::Arrival, arrivalWait);
    if (!open(s, name.c_str())) return false;
    s.portName = name;
    s.resetLinkState();
    s.open = true;
    return true;
}

bool restart_cdc_port(CouplerSession& s, const uint8_t* data, size_t count, uint32_t removalWait,
                      uint32_t arrivalWait) {
    (void)write(s.link, data, count);
    // the port is reopened by this name
    const std::string name = s.portName;
    return follow_replug(s, name, removalWait, arrivalWait);
}

ResultCode ftdi_device_count(Link& l, uint32_t& count) {
    if (l.resources.loadD2xx()) {
        const D2xxDriver& d = *l.resources.d2xx();
        if (!d.createDeviceInfoList) return RCPL_Fail;
        uint64_t cell = 0;  // the driver's DWORD, in a cell it cannot overrun
        if (d.createDeviceInfoList(&cell) != kFtOk) return RCPL_Fail;
        count = static_cast<uint32_t>(cell);
        return RCPL_Ok;
    }
    // without the D2XX driver, the FTDI ports of the kernel's driver
    std::vector<std::string> ports;
    if (!platform::ftdi_kernel_ports(ports)) return RCPL_Fail;
    count = static_cast<uint32_t>(ports.size());
    return RCPL_Ok;
}

ResultCode list_pcsc_readers(Link& l) { return l.resources.pcsc().list(); }

const std::vector<std::string>& pcsc_readers(Link& l) { return l.resources.pcsc().readers; }

}  // namespace link
}  // namespace tavcpl
