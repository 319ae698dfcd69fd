// The names this system gives ports and driver libraries.
#include <algorithm>
#include <cstring>

#include "platform/platform.h"

namespace tavcpl::platform {

const char* library_file(DriverLibrary library) {
    // in the order of DriverLibrary: the stub, the FTDI driver, the port I/O
    static const char* const kFiles[] = {"libcpl.so", "libftd2xx.so", "libwinio.so"};
    return kFiles[static_cast<int>(library)];
}

std::string port_open_name(const char* port) { return port ? port : ""; }

bool port_is_device_path(const char* name) { return name && name[0] == '/'; }

std::string port_plain_name(const char* name) {
    std::string n = name ? name : "";
    return n.rfind("\\\\.\\", 0) == 0 ? n.substr(4) : n;
}

std::vector<std::string> port_name_forms(const std::string& name) {
    std::vector<std::string> forms{name};
    if (!name.empty() && name[0] != '/') forms.push_back("/dev/" + name);
    return forms;
}

bool ftdi_kernel_ports(std::vector<std::string>& names) {
    constexpr uint16_t kFtdiVendor = 0x0403;
    names.clear();
    std::vector<SerialDevice> ports;
    for (SerialDevice& d : serial_devices())
        if (d.usb && d.vendor == kFtdiVendor) ports.push_back(std::move(d));
    // where a device is plugged in does not change with the order of plugging
    std::stable_sort(ports.begin(), ports.end(), [](const SerialDevice& a, const SerialDevice& b) {
        return a.location != b.location ? a.location < b.location : a.name < b.name;
    });
    for (const SerialDevice& d : ports) names.push_back(d.name);
    return true;
}

std::vector<std::string> search_serial_ports(bool skipFtdi) {
    constexpr uint16_t kCouplerVendor = 0x7A5C;
    constexpr uint16_t kFtdiVendor = 0x0403;
    std::vector<std::string> names;
    std::vector<SerialDevice> ports = serial_devices();
    auto rank = [](const SerialDevice& d) { return d.usb && d.vendor == kCouplerVendor ? 0 : d.usb ? 1 : 2; };
    std::stable_sort(ports.begin(), ports.end(),
                     [&](const SerialDevice& a, const SerialDevice& b) { return rank(a) < rank(b); });
    for (const SerialDevice& d : ports) {
        if (skipFtdi && d.usb && d.vendor == kFtdiVendor) continue;
        names.push_back(d.name);
    }
    return names;
}

}  // namespace tavcpl::platform
