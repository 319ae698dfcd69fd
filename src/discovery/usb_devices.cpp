// USB devices and serial ports: the FTDI count, the coupler's virtual COM
// ports, present port names and device instance ids. None of them traces or
// needs an open coupler.
#include <cctype>
#include <string>
#include <vector>

#include "link/session.h"
#include "link/transport.h"
#include "platform/platform.h"

namespace tavcpl {

namespace {

constexpr uint16_t kCouplerVendor = 0x7A5C;
constexpr FtStatus kFtOk = 0;
constexpr size_t kPresentNameMax = 49;  // the "\\.\" form of a name asked about

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The name without its device-namespace prefix. Windows names arrive in the
// "\\.\COM3" form; on Linux the prefix is dropped when a host adds it.
std::string plain_name(const char* name) {
    std::string n = name;
#if defined(_WIN32)
    return n.size() >= 4 ? n.substr(4) : std::string();
#else
    return n.rfind("\\\\.\\", 0) == 0 ? n.substr(4) : n;
#endif
}

bool present(const std::string& name, bool usbOnly) {
    for (const platform::SerialDevice& d : platform::serial_devices()) {
        if (usbOnly && !d.usb) continue;
        if (platform::same_port(d, name)) return true;
    }
    return false;
}

}  // namespace

}  // namespace tavcpl

using namespace tavcpl;

extern "C" CPL_EXPORT ResultCode CPL_CDECL CPL_GetUSBNumDevices(uint32_t* count) {
    SessionLock lock;
    if (!count) return RCPL_Fail;
    Link& l = session().link;
    if (link::load_ftdi_driver(l)) {
        if (!l.d2xx.createDeviceInfoList) return RCPL_Fail;
        uint64_t cell = 0;  // the driver's DWORD, in a cell it cannot overrun
        if (l.d2xx.createDeviceInfoList(&cell) != kFtOk) return RCPL_Fail;
        *count = static_cast<uint32_t>(cell);
        return RCPL_Ok;
    }
#if defined(_WIN32)
    return RCPL_Fail;
#else
    // without the D2XX driver, the FTDI ports of the kernel's driver
    *count = static_cast<uint32_t>(link::ftdi_kernel_ports().size());
    return RCPL_Ok;
#endif
}

extern "C" CPL_EXPORT int32_t CPL_API PortIsCDC(const char* port) {
    SessionLock lock;
    if (!port) return 0;
    const std::string name = plain_name(port);
    if (name.empty()) return 0;
    for (const platform::SerialDevice& d : platform::serial_devices())
        if (d.usb && d.vendor == kCouplerVendor && platform::same_port(d, name)) return 1;
    return 0;
}

extern "C" CPL_EXPORT int32_t CPL_API PortNameIsPresent(const char* port, int32_t flag) {
    SessionLock lock;
    if (!port) return 0;
    std::string name = port;
    // the name is looked for in its "\\.\" form, 49 characters at most
    if (name.size() > kPresentNameMax - 4) name.resize(kPresentNameMax - 4);
    if (name.empty()) return 0;
    const bool usbOnly = (flag & 0xFF) == 0;
    if (present(name, usbOnly)) return 1;
#if !defined(_WIN32)
    // "ttyACM0" for "/dev/ttyACM0"
    if (name[0] != '/' && present("/dev/" + name, usbOnly)) return 1;
#endif
    return 0;
}

extern "C" CPL_EXPORT uint8_t CPL_API CPL_IsDeviceConnected(const char* first, const char* second) {
    SessionLock lock;
    std::vector<std::string> ids;
    if (!platform::device_instance_ids(ids)) return 2;
    const std::string a = lower(first ? first : "");
    const std::string b = lower(second ? second : "");
    for (const std::string& id : ids) {
        if (id.empty()) return 3;
        const std::string l = lower(id);
        if (l.find(a) != std::string::npos && l.find(b) != std::string::npos) return 1;
    }
    return 0;
}
