// Finding a coupler without being told where it is: the port that found one
// last time, then every coupler reader, FTDI device, serial port and
// parallel port, each opened and reset until one answers.
//
// Probing a serial port writes the reset byte 0x01 to it. On Linux, where a
// system lists every tty it has, the serial ports are tried coupler ports
// first (USB vendor 7A5C), then the other USB serial ports, then the rest
// (on-board and card ports), so that modems and other devices behind a
// serial port see that byte only when no coupler was found before them.
// Without the D2XX driver the FTDI ports have been tried as "USB1"… already
// and are not tried again.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "link/command.h"
#include "link/session.h"
#include "link/transport.h"
#include "platform/platform.h"

namespace tavcpl {

namespace {

#if !defined(_WIN32)
constexpr uint16_t kCouplerVendor = 0x7A5C;
constexpr uint16_t kFtdiVendor = 0x0403;
#endif
constexpr size_t kRememberedMax = 256;

// Open and reset: true leaves the coupler open.
bool probe(const std::string& name) {
    platform::pump_messages();
    if (CPL_Open(name.c_str()) != RCPL_Ok) return false;
    platform::pump_messages();
    if (CPL_ResetCPL() == RCPL_Ok) return true;
    CPL_Close();
    return false;
}

std::string remembered_port() {
    std::vector<uint8_t> value;
    if (!platform::settings_read("PORT", value)) return "";
    if (value.size() > kRememberedMax) value.resize(kRememberedMax);
    std::string name(value.begin(), value.end());
    return name.substr(0, name.find('\0'));
}

#if !defined(_WIN32)
std::vector<std::string> serial_candidates(bool ftdiTried) {
    std::vector<std::string> names;
    std::vector<platform::SerialDevice> ports = platform::serial_devices();
    auto rank = [](const platform::SerialDevice& d) { return d.usb && d.vendor == kCouplerVendor ? 0 : d.usb ? 1 : 2; };
    std::stable_sort(ports.begin(), ports.end(),
                     [&](const platform::SerialDevice& a, const platform::SerialDevice& b) { return rank(a) < rank(b); });
    for (const platform::SerialDevice& d : ports) {
        if (ftdiTried && d.usb && d.vendor == kFtdiVendor) continue;
        names.push_back(d.name);
    }
    return names;
}
#endif

}  // namespace

}  // namespace tavcpl

using namespace tavcpl;

extern "C" CPL_EXPORT ResultCode CPL_API CPL_SearchCPL(void) {
    Command cmd{"CPL_SearchCPL"};
    uint32_t count = 0;
    (void)CPL_GetPCSCNumDevices(&count);

    const std::string last = remembered_port();
    if (!last.empty() && probe(last)) {
        cmd.trace("CPL_SearchCPL -> %s", last.c_str());
        return cmd.finish(RCPL_Ok);
    }

    uint32_t ftdi = 0, readers = 0;
    if (CPL_GetUSBNumDevices(&ftdi) != RCPL_Ok) ftdi = 0;
    if (CPL_GetPCSCNumDevices(&readers) != RCPL_Ok) readers = 0;

    // the reader names are taken before any probe refills the list
    std::vector<std::string> candidates;
    for (uint32_t i = 1; i <= readers; ++i) {
        char name[CPL_READER_NAME_SIZE] = {};
        if (CPL_GetPCSCDeviceName(i, name) == RCPL_Ok) candidates.push_back(name);
    }
    for (uint32_t i = 1; i <= ftdi; ++i) candidates.push_back("USB" + std::to_string(i));

    auto won = [&](const std::string& name) {
        cmd.trace("CPL_SearchCPL -> %s", name.c_str());
        // a store that cannot be written only loses the memory of the port
        (void)platform::settings_write_text("PORT", name.c_str());
        return cmd.finish(RCPL_Ok);
    };
    for (const std::string& name : candidates)
        if (probe(name)) return won(name);
#if defined(_WIN32)
    for (int i = 1; i <= 32; ++i) {
        const std::string name = "COM" + std::to_string(i);
        if (PortNameIsPresent(name.c_str(), 1) == 1 && probe(name)) return won(name);
    }
#else
    const bool ftdiTried = !link::load_ftdi_driver(session().link);
    for (const std::string& name : serial_candidates(ftdiTried))
        if (probe(name)) return won(name);
#endif
    for (int i = 1; i <= 3; ++i) {
        const std::string name = "LPT" + std::to_string(i);
        if (probe(name)) return won(name);
    }
    return cmd.finish(RCPL_CPLNotFound);
}
