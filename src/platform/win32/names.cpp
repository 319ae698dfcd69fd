// The names Windows gives ports and driver libraries.
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace tavcpl::platform {

const char* library_file(DriverLibrary library) {
    // in the order of DriverLibrary: the stub, the FTDI driver, the port I/O
    static const char* const kFiles[] = {"CPL.DLL", "FTD2XX.DLL", "WINIO.DLL"};
    return kFiles[static_cast<int>(library)];
}

std::string port_open_name(const char* port) {
    std::string name = port ? port : "";
    // the device namespace reaches COM10 and above
    if (std::strstr(name.c_str(), "COM") || std::strstr(name.c_str(), "LPT")) name = "\\\\.\\" + name;
    return name;
}

bool port_is_device_path(const char*) { return false; }

std::string port_plain_name(const char* name) {
    std::string n = name ? name : "";
    return n.size() >= 4 ? n.substr(4) : std::string();
}

std::vector<std::string> port_name_forms(const std::string& name) { return {name}; }

// The D2XX driver is the only way to an FTDI coupler here.
bool ftdi_kernel_ports(std::vector<std::string>& names) {
    names.clear();
    return false;
}

std::vector<std::string> search_serial_ports(bool) {
    constexpr int kComPortsSearched = 32;
    std::vector<std::string> names;
    const std::vector<SerialDevice> present = serial_devices();
    for (int i = 1; i <= kComPortsSearched; ++i) {
        const std::string name = "COM" + std::to_string(i);
        for (const SerialDevice& d : present) {
            if (same_port(d, name)) {
                names.push_back(name);
                break;
            }
        }
    }
    return names;
}

}  // namespace tavcpl::platform
