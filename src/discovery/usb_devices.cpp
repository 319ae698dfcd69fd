// USB devices and serial ports: the FTDI count, the coupler's virtual COM
// ports, present port names and device instance ids. None of them traces or
// needs an open coupler.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "link/exchange.h"
#include "link/session.h"
#include "platform/platform.h"

namespace tavcpl {

namespace {

constexpr size_t kPresentNameMax = 49;  // the "\\.\" form of a name asked about

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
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
    return link::ftdi_device_count(lock.coupler().link, *count);
}

extern "C" CPL_EXPORT int32_t CPL_API PortIsCDC(const char* port) {
    SessionLock lock;
    return link::is_coupler_cdc_port(port) ? 1 : 0;
}

extern "C" CPL_EXPORT int32_t CPL_API PortNameIsPresent(const char* port, int32_t flag) {
    SessionLock lock;
    if (!port) return 0;
    std::string name = port;
    // the name is looked for in its "\\.\" form, 49 characters at most
    if (name.size() > kPresentNameMax - 4) name.resize(kPresentNameMax - 4);
    if (name.empty()) return 0;
    const bool usbOnly = (flag & 0xFF) == 0;
    for (const std::string& form : platform::port_name_forms(name))
        if (present(form, usbOnly)) return 1;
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

namespace {

// text into a field of the record, cut to fit, always ended
template <size_t N>
void put_text(char (&field)[N], const std::string& text) {
    const size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

}  // namespace

extern "C" CPL_EXPORT ResultCode CPL_API tavcpl_serial_port(uint32_t index, tavcpl_serial_port_info* info) {
    SessionLock lock;
    if (!info) return RCPL_Fail;
    *info = tavcpl_serial_port_info{};
    const std::vector<platform::SerialDevice> ports = platform::serial_devices();
    if (index == 0 || index > ports.size()) return RCPL_Fail;
    const platform::SerialDevice& d = ports[index - 1];
    put_text(info->name, d.name);
    info->usb = d.usb ? 1 : 0;
    info->vendor = d.vendor;
    info->product = d.product;
    put_text(info->serial, d.serial);
    put_text(info->location, d.location);
    return RCPL_Ok;
}
