// The USB names of pcscd's hot-plug, and the coupler tty each leads to in
// the library's list of serial ports (played to it, no USB needed).
#include <gtest/gtest.h>

#include <string>

#include "tests/discovery/played_devices.h"
#include "usb_tty.h"

namespace {

using namespace tavcpl::ifd;

// label becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct NameCase {
    const char* label;
    const char* name;
    bool usb;
    // Zero in the rows that are no USB name; the test returns before comparing them.
    unsigned vendor, product;
    // The path behind the libudev part, or "" when the name has none; the ids still count then.
    const char* node;
};

const NameCase kNames[] = {
    {"HotPlugName", "usb:7a5c/0108:libudev:0:/dev/bus/usb/001/005", true, 0x7A5C, 0x0108, "/dev/bus/usb/001/005"},
    {"UpperCaseIds", "usb:7A5C/0108:libudev:1:/dev/bus/usb/002/017", true, 0x7A5C, 0x0108, "/dev/bus/usb/002/017"},
    {"IdsOnly", "usb:7a5c/0108", true, 0x7A5C, 0x0108, ""},
    {"NoLibudevPart", "usb:7a5c/0108:other", true, 0x7A5C, 0x0108, ""},
    {"SerialPath", "/dev/ttyACM0", false, 0, 0, ""},
    {"ThreeDigitVendor", "usb:7a5/0108", false, 0, 0, ""},
    {"NotHex", "usb:7a5g/0108", false, 0, 0, ""},
    {"NoProduct", "usb:7a5c", false, 0, 0, ""},
    {"LongProduct", "usb:7a5c/01080", false, 0, 0, ""},
};

// The rows want exactly four hex digits for each id, in either case: 7a5 and 01080 both make the
// whole name fail.
class UsbName : public testing::TestWithParam<NameCase> {};

TEST_P(UsbName, IsParsed) {
    const NameCase& c = GetParam();
    auto u = parse_usb_name(c.name);
    ASSERT_EQ(u.has_value(), c.usb);
    // The line above already checked that no result was expected here.
    if (!u) return;
    EXPECT_EQ(u->vendor, c.vendor);
    EXPECT_EQ(u->product, c.product);
    EXPECT_EQ(u->node, c.node);
}

INSTANTIATE_TEST_SUITE_P(ifd, UsbName, testing::ValuesIn(kNames),
                         [](const testing::TestParamInfo<NameCase>& i) { return std::string(i.param.label); });

// The product is the same for all these ports, so vendor and node are what tells them apart.
played::SerialDevice port(const char* tty, std::uint16_t vendor, const char* usbNode) {
    played::SerialDevice d = played::usb_port(tty, vendor, played::kCouplerProduct);
    d.usbNode = usbNode;
    return d;
}

TEST(UsbTty, IsTheTtyOfTheUsbDevicePcscdNames) {
    played::Devices devices;
    // The order matters: the FTDI port stands before both couplers, so a name with ids alone has
    // to skip it and take ttyACM0, the first with the coupler's ids.
    devices.set_ports({
        played::board_port("/dev/ttyS0"),
        port("/dev/ttyUSB0", played::kFtdiVendor, "/dev/bus/usb/001/002"),
        port("/dev/ttyACM0", played::kCouplerVendor, "/dev/bus/usb/001/004"),
        port("/dev/ttyACM1", played::kCouplerVendor, "/dev/bus/usb/001/005"),
    });
    // The last row names the node of ttyACM0 under another vendor: a matching node is not enough
    // when the ids differ.
    const struct {
        const char* name;
        const char* tty;
    } cases[] = {
        {"usb:7a5c/0108:libudev:0:/dev/bus/usb/001/005", "/dev/ttyACM1"},
        {"usb:7a5c/0108:libudev:0:/dev/bus/usb/001/004", "/dev/ttyACM0"},
        {"usb:7a5c/0108", "/dev/ttyACM0"},                              // the first coupler
        {"usb:7a5c/0108:libudev:0:/dev/bus/usb/001/009", ""},           // gone meanwhile
        {"usb:0403/0108:libudev:0:/dev/bus/usb/001/004", ""},           // another device's ids
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto u = parse_usb_name(c.name);
        // Stops before *u is read from an empty result.
        ASSERT_TRUE(u);
        EXPECT_EQ(tty_of(*u), c.tty);
    }
}

}  // namespace
