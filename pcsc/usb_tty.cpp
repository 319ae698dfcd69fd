/*
 * Splits a hot-plug device name into numeric USB ids and an optional device node, then finds the
 * serial port of the device that matches them.
 */
#include "usb_tty.h"

#include <cstdlib>

#include "platform/platform.h"

namespace tavcpl::ifd {

namespace {

// Four hex digits exactly.
std::optional<unsigned> hex4(const std::string& s) {
    // strtoul() alone would also take blanks, a sign or a 0x prefix, so both checks come first.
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
    // With "usb:7a5c/0108:libudev:0:/dev/x", slash is 8 and end is 13, so four characters are
    // taken from index 9.
    auto product = hex4(name.substr(slash + 1, end == std::string::npos ? std::string::npos : end - slash - 1));
    if (!vendor || !product) return std::nullopt;
    u.vendor = *vendor;
    u.product = *product;
    if (end == std::string::npos) return u;
    // :libudev:INTERFACE:NODE
    const std::string rest = name.substr(end + 1);
    if (rest.compare(0, 8, "libudev:") != 0) return u;
    // Searching from 8 skips the colon of "libudev:" and stops at the one after the interface.
    const size_t node = rest.find(':', 8);
    if (node != std::string::npos) u.node = rest.substr(node + 1);
    return u;
}

// The serial ports the library's discovery lists, with the USB device each
// belongs to.
std::string tty_of(const UsbName& usb) {
    for (const platform::SerialDevice& d : platform::serial_devices()) {
        if (!d.usb || d.vendor != usb.vendor || d.product != usb.product) continue;
        if (usb.node.empty() || d.usbNode == usb.node) return d.name;
    }
    return {};
}

}  // namespace tavcpl::ifd
