#include "usb_tty.h"

#include <cstdlib>
#include <cstring>

#ifdef TAVCPL_IFD_UDEV
#include <libudev.h>
#endif

namespace tavcpl::ifd {

namespace {

// Four hex digits exactly.
std::optional<unsigned> hex4(const std::string& s) {
    if (s.size() != 4 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return std::nullopt;
    return static_cast<unsigned>(std::strtoul(s.c_str(), nullptr, 16));
}

}  // namespace

std::optional<UsbName> parse_usb_name(const std::string& name) {
    if (name.compare(0, 4, "usb:") != 0) return std::nullopt;
    const size_t slash = name.find('/', 4);
    if (slash == std::string::npos) return std::nullopt;
    size_t end = name.find(':', slash);
    UsbName u;
    auto vendor = hex4(name.substr(4, slash - 4));
    auto product = hex4(name.substr(slash + 1, end == std::string::npos ? std::string::npos : end - slash - 1));
    if (!vendor || !product) return std::nullopt;
    u.vendor = *vendor;
    u.product = *product;
    if (end == std::string::npos) return u;
    // :libudev:INTERFACE:NODE
    const std::string rest = name.substr(end + 1);
    if (rest.compare(0, 8, "libudev:") != 0) return u;
    const size_t node = rest.find(':', 8);
    if (node != std::string::npos) u.node = rest.substr(node + 1);
    return u;
}

std::string tty_of(const UsbName& usb) {
#ifdef TAVCPL_IFD_UDEV
    udev* u = udev_new();
    if (!u) return {};
    std::string found;
    udev_enumerate* e = udev_enumerate_new(u);
    udev_enumerate_add_match_subsystem(e, "tty");
    udev_enumerate_scan_devices(e);
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
        udev_device* tty = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
        if (!tty) continue;
        udev_device* dev = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device");
        const char* node = udev_device_get_devnode(tty);
        if (dev && node) {
            const char* v = udev_device_get_sysattr_value(dev, "idVendor");
            const char* p = udev_device_get_sysattr_value(dev, "idProduct");
            const char* devnode = udev_device_get_devnode(dev);
            const bool ids = v && p && std::strtoul(v, nullptr, 16) == usb.vendor &&
                             std::strtoul(p, nullptr, 16) == usb.product;
            const bool same = usb.node.empty() || (devnode && usb.node == devnode);
            if (ids && same) found = node;
        }
        udev_device_unref(tty);
        if (!found.empty()) break;
    }
    udev_enumerate_unref(e);
    udev_unref(u);
    return found;
#else
    (void)usb;
    return {};
#endif
}

}  // namespace tavcpl::ifd
