// The USB and port queries, the re-plug recovery and the HID-to-CDC request,
// over devices the test plays to the library.
#include <gtest/gtest.h>

#include <linux/input.h>

#include <chrono>
#include <cstring>

#include "link/session.h"
#include "played_devices.h"
#include "simcoupler.h"
#include "testenv.h"

using namespace std::chrono_literals;
using played::board_port;
using played::usb_port;

namespace {

struct Ports : testing::Test {
    void SetUp() override {
        devices.set_ports({usb_port("/dev/ttyACM0", played::kCouplerVendor, played::kCouplerProduct, "A1"),
                           usb_port("/dev/ttyACM1", 0x2341),  // another maker's USB serial port
                           board_port("/dev/ttyS0")});
        auto ports = devices.ports();
        ports[0].aliases = {"/dev/serial/by-id/usb-TAV_Coupler_A1-if00"};
        devices.set_ports(ports);
    }
    played::Devices devices;
};

}  // namespace

TEST_F(Ports, PortIsCdcOnlyForTheCouplersOwnUsbPort) {
    const struct {
        const char* name;
        int32_t expected;
    } cases[] = {
        {"\\\\.\\/dev/ttyACM0", 1},
        {"/dev/ttyACM0", 1},  // a Linux host may leave the prefix off
        {"\\\\.\\/dev/serial/by-id/usb-TAV_Coupler_A1-if00", 1},
        {"\\\\.\\/dev/ttyACM1", 0},  // a USB port of another vendor
        {"\\\\.\\/dev/ttyS0", 0},
        {"\\\\.\\/dev/ttyACM7", 0},
        {"", 0},
        {"\\\\.\\", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(PortIsCDC(c.name), c.expected) << c.name;
    EXPECT_EQ(PortIsCDC(nullptr), 0);
}

TEST_F(Ports, PortNameIsPresentWithFlagZeroSeesUsbPortsOnly) {
    const struct {
        const char* name;
        int32_t flag;
        int32_t expected;
    } cases[] = {
        {"/dev/ttyACM1", 0, 1}, {"/dev/ttyS0", 0, 0},  {"/dev/ttyS0", 1, 1},
        {"ttyS0", 1, 1},        {"ttyACM0", 0, 1},     {"/dev/ttyS0", 0x100, 0},  // the low byte is the flag
        {"/dev/ttyS1", 1, 0},   {"", 1, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(PortNameIsPresent(c.name, c.flag), c.expected) << c.name << " " << c.flag;
    EXPECT_EQ(PortNameIsPresent(nullptr, 1), 0);
}

// The serial ports as the search sees them, one index at a time, from 1.
TEST_F(Ports, TheSerialPortsByIndex) {
    tavcpl_serial_port_info info{};
    ASSERT_EQ(tavcpl_serial_port(1, &info), RCPL_Ok);
    EXPECT_STREQ(info.name, "/dev/ttyACM0");
    EXPECT_EQ(info.usb, 1u);
    EXPECT_EQ(info.vendor, played::kCouplerVendor);
    EXPECT_EQ(info.product, played::kCouplerProduct);
    EXPECT_STREQ(info.serial, "A1");
    ASSERT_EQ(tavcpl_serial_port(3, &info), RCPL_Ok);
    EXPECT_STREQ(info.name, "/dev/ttyS0");
    EXPECT_EQ(info.usb, 0u);
    EXPECT_EQ(info.vendor, 0u);
    for (uint32_t past : {0u, 4u, 0xFFFFFFFFu}) {
        std::memset(&info, 0x55, sizeof info);
        EXPECT_EQ(tavcpl_serial_port(past, &info), RCPL_Fail) << past;
        EXPECT_EQ(info.name[0], '\0') << past;
    }
    EXPECT_EQ(tavcpl_serial_port(1, nullptr), RCPL_Fail);
    // a name longer than its field is cut, and ends
    auto ports = devices.ports();
    ports[0].serial = std::string(300, 'S');
    devices.set_ports(ports);
    ASSERT_EQ(tavcpl_serial_port(1, &info), RCPL_Ok);
    EXPECT_EQ(std::strlen(info.serial), sizeof info.serial - 1);
}

TEST(DeviceConnected, BothTextsIgnoringCaseInOneInstanceId) {
    played::Devices devices;
    devices.set_instance_ids({"/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2", "pci-0000:00:14.0-usb-0:2",
                              "USB\\VID_7A5C&PID_0108\\0001"});
    EXPECT_EQ(CPL_IsDeviceConnected("vid_7a5c", "pid_0108"), 1);
    EXPECT_EQ(CPL_IsDeviceConnected("VID_7A5C", "usb-0:2"), 0);  // in two different ids
    EXPECT_EQ(CPL_IsDeviceConnected("usb1/1-2", "PCI0000"), 1);
    EXPECT_EQ(CPL_IsDeviceConnected("vid_7a5c", "pid_9999"), 0);

    devices.set_instance_ids({"USB\\VID_1234&PID_0001\\X", ""});
    EXPECT_EQ(CPL_IsDeviceConnected("vid_7a5c", "pid_0108"), 3);  // an id that could not be read
    devices.set_instance_ids({}, false);
    EXPECT_EQ(CPL_IsDeviceConnected("vid_7a5c", "pid_0108"), 2);  // no list at all
}

// Without the vendor's D2XX driver the FTDI ports of the kernel's driver
// are the USBn names, in the order of where they are plugged in.
TEST(FtdiKernelPorts, AreCountedAndOpenedAsUsbNames) {
    tavcpl::apply_defaults();
    sim::ScriptedHandler script;
    sim::PtyCoupler pty(script);
    played::Devices devices;
    auto ftdi = usb_port(pty.path(), played::kFtdiVendor, 0x6001, "FT1");
    ftdi.location = "pci-0000:00:14.0-usb-0:3:1.0";
    auto other = usb_port("/nonexistent/ttyUSB7", played::kFtdiVendor, 0x6001, "FT2");
    other.location = "pci-0000:00:14.0-usb-0:4:1.0";
    devices.set_ports({other, board_port("/dev/ttyS0"), ftdi});
    uint32_t count = 99;
    ASSERT_EQ(CPL_GetUSBNumDevices(&count), RCPL_Ok);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(CPL_GetUSBNumDevices(nullptr), RCPL_Fail);

    ASSERT_EQ(CPL_Open("USB1"), RCPL_Ok);  // the port plugged in at 3 comes before the one at 4
    EXPECT_EQ(tavcpl::session().linkKind, LinkSerial);
    char text[CPL_VERSION_SIZE];
    EXPECT_EQ(CPL_VersionCPL(text), RCPL_Ok);
    EXPECT_STREQ(text, "SIM COUPLER V1.00");
    EXPECT_EQ(CPL_Open("USB2"), RCPL_OpenCOMError);
    EXPECT_EQ(CPL_Open("USB3"), RCPL_OpenCOMError);
    EXPECT_EQ(CPL_Open("USB12"), RCPL_OpenCOMError);  // not USB1 again
    CPL_Close();
}

namespace {

struct Recover : testing::Test {
    void SetUp() override {
        tavcpl::apply_defaults();
        pty = std::make_unique<sim::PtyCoupler>(script);
        ASSERT_EQ(CPL_Open(pty->path().c_str()), RCPL_Ok);
    }
    void TearDown() override {
        CPL_Close();
        pty.reset();
    }
    static std::chrono::milliseconds since(std::chrono::steady_clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t);
    }
    played::Devices devices;
    sim::ScriptedHandler script;
    std::unique_ptr<sim::PtyCoupler> pty;
};

}  // namespace

TEST_F(Recover, ACouplerThatNeverLeavesCostsTheRemovalWaitThenIsReopened) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RecoverCDCPort(pty->path().c_str(), 300, 3000), 1);
    EXPECT_GE(since(start), 300ms);
    EXPECT_LT(since(start), 1500ms);  // no arrival wait after a removal that never came
    EXPECT_EQ(CPL_VersionCPL(nullptr), RCPL_Ok);
}

TEST_F(Recover, TheEventsEndTheWaitsEarly) {
    devices.post(played::DeviceEvent::Arrival);  // one of the wrong kind first: dropped
    devices.post(played::DeviceEvent::Removal);
    devices.post(played::DeviceEvent::Arrival);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RecoverCDCPort(pty->path().c_str(), 3000, 3000), 1);
    EXPECT_LT(since(start), 1000ms);
}

TEST_F(Recover, AnArrivalThatDoesNotComeCostsTheArrivalWait) {
    devices.post(played::DeviceEvent::Removal);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RecoverCDCPort(pty->path().c_str(), 3000, 300), 1);
    EXPECT_GE(since(start), 300ms);
    EXPECT_LT(since(start), 1500ms);
}

TEST_F(Recover, APortThatDoesNotComeBackLeavesTheSessionClosed) {
    devices.post(played::DeviceEvent::Removal);
    EXPECT_EQ(RecoverCDCPort("/nonexistent/ttyACM0", 100, 100), 0);
    EXPECT_EQ(CPL_VersionCPL(nullptr), RCPL_OpenCOMError);
    EXPECT_EQ(RecoverCDCPort(nullptr, 100, 100), 0);
}

TEST_F(Recover, WithoutDeviceNotificationsNothingIsReopened) {
    devices.set_watchable(false);
    EXPECT_EQ(RecoverCDCPort(pty->path().c_str(), 100, 100), 0);
    EXPECT_EQ(CPL_VersionCPL(nullptr), RCPL_OpenCOMError);
}

// The request goes as LED events to the coupler's own input device: four
// toggles of Scroll Lock, and the user's keyboards see nothing.
TEST(HidToCdc, FourScrollLockTogglesToTheCouplersInputDeviceOnly) {
    played::Devices devices;
    const std::string coupler = testenv::dir() + "/event-coupler";
    const std::string keyboard = testenv::dir() + "/event-keyboard";
    const std::string builtin = testenv::dir() + "/event-builtin";
    for (const std::string& f : {coupler, keyboard, builtin}) testenv::write_file(f, "");
    played::InputDevice c{coupler, true, played::kCouplerVendor, played::kCouplerProduct};
    played::InputDevice k{keyboard, true, 0x046D, 0xC31C};
    played::InputDevice b{builtin, false, 0, 0};
    devices.set_inputs({k, c, b});

    auto start = std::chrono::steady_clock::now();
    EXPECT_NE(CPL_SwitchFromHIDToCDC(), 0);
    auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_GE(spent, 440ms);
    EXPECT_LT(spent, 1500ms);

    const std::string written = testenv::read_file(coupler);
    ASSERT_EQ(written.size(), 8 * sizeof(input_event));
    const auto* ev = reinterpret_cast<const input_event*>(written.data());
    // the LED's state could not be read from a plain file: off, then on, off, on, off
    const int values[] = {1, 0, 1, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ev[2 * i].type, EV_LED) << i;
        EXPECT_EQ(ev[2 * i].code, LED_SCROLLL) << i;
        EXPECT_EQ(ev[2 * i].value, values[i]) << i;
        EXPECT_EQ(ev[2 * i + 1].type, EV_SYN) << i;
        EXPECT_EQ(ev[2 * i + 1].code, SYN_REPORT) << i;
    }
    EXPECT_EQ(testenv::read_file(keyboard), "");
    EXPECT_EQ(testenv::read_file(builtin), "");
}

TEST(HidToCdc, WithoutACouplerInputDeviceNothingIsDone) {
    played::Devices devices;
    const std::string keyboard = testenv::dir() + "/event-keyboard";
    testenv::write_file(keyboard, "");
    devices.set_inputs({played::InputDevice{keyboard, true, 0x046D, 0xC31C},
                        played::InputDevice{testenv::dir() + "/absent", true, played::kCouplerVendor, 0x0108}});
    EXPECT_EQ(CPL_SwitchFromHIDToCDC(), 0);
    EXPECT_EQ(testenv::read_file(keyboard), "");
}
