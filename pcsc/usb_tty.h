// The serial port of a coupler that pcscd's hot-plug names by its USB
// device: "usb:7a5c/0108:libudev:0:/dev/bus/usb/001/005" (vendor, product,
// then the interface and the device node udev gave), or only
// "usb:7a5c/0108".
#pragma once

#include <optional>
#include <string>

namespace tavcpl::ifd {

struct UsbName {
    unsigned vendor = 0, product = 0;
    std::string node;  // the USB device node, or empty
};

// The parts of a "usb:" name; nothing when the name is not one.
std::optional<UsbName> parse_usb_name(const std::string& name);

// The tty of that USB device (the first tty of a device with these ids when
// no node is given), from the library's list of serial ports; empty when
// there is none.
std::string tty_of(const UsbName& usb);

}  // namespace tavcpl::ifd
