// tavcpl list, search and watch --devices: the listing and the watch over
// devices the test plays in place of the system's, and the search run as a
// user runs it, against a simulated coupler the library remembers.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "../../tools/tavcpl/devices.h"
#include "sim/sim.h"
#include "testenv.h"
#include "toolrun.h"

namespace {

// Plays back what a test puts in list and changes, with no real device behind it. A test that lets
// the watch reach the end of changes must first point stop at the flag it hands to watch_devices,
// because next writes through it. The tests that leave stop null rely on next not being reached.
struct FakeSystem : DeviceSystem {
    std::vector<PortInfo> ports() override { return list; }
    bool listen() override { return canListen; }
    bool next(DeviceChange& c, int) override {
        // An empty queue both raises the caller's flag and returns false, so the watch ends in the
        // test's own thread, without a second thread or a sleep. The unnamed int is ignored, so
        // nothing here waits.
        if (changes.empty()) {
            *stop = 1;  // the user presses Ctrl-C once everything was seen
            return false;
        }
        // The copy comes before pop_front, which destroys the element that front refers to.
        c = changes.front();
        changes.pop_front();
        return true;
    }
    std::vector<PortInfo> list;
    std::deque<DeviceChange> changes;
    bool canListen = true;
    volatile std::sig_atomic_t* stop = nullptr;
};

PortInfo port(const std::string& name, uint16_t vendor, uint16_t product, const std::string& serial,
              const std::string& location) {
    PortInfo p;
    p.name = name;
    // A vendor of 0 marks a port that is not USB: 0x0403 gives true, the 0 passed for /dev/ttyS0
    // gives false.
    p.usb = vendor != 0;
    p.vendor = vendor;
    p.product = product;
    p.serial = serial;
    p.location = location;
    return p;
}

std::string listed(FakeSystem& system, bool json) {
    // Capture has to start before list_devices prints. GetCapturedStdout also ends the capture, so
    // one test can call this helper repeatedly.
    testing::internal::CaptureStdout();
    Report report(json);
    (void)list_devices(report, system);  // 1 without pcscd, the tests of its own say
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(ToolList, SerialPortsWithTheirUsbIdentityAndWhichAreCouplers) {
    FakeSystem system;
    // The FTDI ports stand in the list with ttyUSB1 first, but their locations run the other way:
    // usb-0:2 (FT8) comes before usb-0:4 (FT9). So FT8 is expected as USB1 and FT9 as USB2,
    // whatever the order of the list.
    system.list = {port("/dev/ttyACM0", 0x7A5C, 0x0108, "C0FFEE", "pci-0000:00:14.0-usb-0:1:1.0"),
                   port("/dev/ttyS0", 0, 0, "", ""),
                   port("/dev/ttyUSB1", 0x0403, 0x6001, "FT9", "pci-0000:00:14.0-usb-0:4:1.0"),
                   port("/dev/ttyUSB0", 0x0403, 0x6001, "FT8", "pci-0000:00:14.0-usb-0:2:1.0")};
    const std::string out = listed(system, true);
    // The raw string ends right after yes, before a closing quote, so the value may go on with
    // more words.
    EXPECT_NE(out.find(R"("port":"/dev/ttyACM0","usb":"7a5c:0108","usb_serial":"C0FFEE","is_coupler":"yes)"),
              std::string::npos)
        << out;
    // Here is_coupler follows port directly, so the match also shows that a port that is not USB
    // gets no usb or usb_serial key.
    EXPECT_NE(out.find(R"("port":"/dev/ttyS0","is_coupler":"no")"), std::string::npos) << out;
    // USBn follow where the FTDI ports are plugged in, as the library's names do
    EXPECT_NE(out.find(R"("port":"/dev/ttyUSB0","usb":"0403:6001","usb_serial":"FT8","is_coupler":"if one answers: an FTDI port, also USB1")"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(R"(also USB2")"), std::string::npos) << out;
    EXPECT_NE(out.find(R"("step":"pcsc")"), std::string::npos) << out;  // the readers' line is there too

    // ports() returns a copy of list, so the same system can be listed again, now as text.
    const std::string text = listed(system, false);
    EXPECT_NE(text.find("7a5c:0108"), std::string::npos) << text;
    EXPECT_NE(text.find("C0FFEE"), std::string::npos) << text;
}

TEST(ToolList, NoSerialPortIsSaid) {
    FakeSystem system;
    // Finding no port is a success: ok stays true and ports holds the word none.
    EXPECT_NE(listed(system, true).find(R"("step":"serial","ok":true,"result":"RCPL_Ok","code":"8001","ports":"none")"),
              std::string::npos);
}

TEST(ToolWatchDevices, EachArrivalAndRemovalAsItComes) {
    volatile std::sig_atomic_t stop = 0;
    FakeSystem system;
    system.stop = &stop;
    DeviceChange in;
    in.arrival = true;
    in.subsystem = "tty";
    in.node = "/dev/ttyACM0";
    in.usb = true;
    in.vendor = 0x7A5C;
    in.product = 0x0108;
    in.serial = "C0FFEE";
    // Copied from the arrival with one flag flipped, so the removal line must carry the same USB
    // identity.
    DeviceChange out = in;
    out.arrival = false;
    // Only the subsystem and node are set. The expected line is an arrival without usb, usb_serial
    // or is_coupler, so it rests on the defaults of the other members.
    DeviceChange mouse;
    mouse.subsystem = "input";
    mouse.node = "/dev/input/event5";
    system.changes = {in, mouse, out};

    testing::internal::CaptureStdout();
    Report report(true);
    EXPECT_EQ(watch_devices(report, system, stop), 0);
    const std::string got = testing::internal::GetCapturedStdout();
    const std::string arrival = R"({"schema":2,"step":"arrival","ok":true,"result":"RCPL_Ok","code":"8001","device":"/dev/ttyACM0","kind":"tty","usb":"7a5c:0108","usb_serial":"C0FFEE","is_coupler":"yes"})";
    const std::string input = R"({"schema":2,"step":"arrival","ok":true,"result":"RCPL_Ok","code":"8001","device":"/dev/input/event5","kind":"input"})";
    const std::string removal = R"({"schema":2,"step":"removal","ok":true,"result":"RCPL_Ok","code":"8001","device":"/dev/ttyACM0","kind":"tty","usb":"7a5c:0108","usb_serial":"C0FFEE","is_coupler":"yes"})";
    // Comparing the whole output, not searching it, also fixes the order of the lines and rules
    // out extra ones.
    EXPECT_EQ(got, arrival + "\n" + input + "\n" + removal + "\n");
}

TEST(ToolWatchDevices, NoNotificationsIsAFailure) {
    volatile std::sig_atomic_t stop = 0;
    FakeSystem system;
    // With listen refusing, the watch must give up before it calls next, since stop is still null
    // in system.
    system.canListen = false;
    testing::internal::CaptureStdout();
    Report report(true);
    EXPECT_EQ(watch_devices(report, system, stop), 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("no device notifications"), std::string::npos);
}

namespace {

using ToolRun = testenv::ShellRun;

ToolRun tavcpl(const std::string& args) { return testenv::run_tool(args); }

// A simulated coupler the library found last time: the search finds it on
// its first probe and scans nothing else of the machine.
struct ToolSearch : testing::Test {
    void SetUp() override {
        pty = std::make_unique<sim::PtyCoupler>(script);
        // The path is known only once the pseudo-terminal exists, so the registry file is written
        // second.
        testenv::write_file(testenv::registry_file(), "PORT=" + pty->path() + "\n");
    }
    // Removed after each test, so that no later search starts from a port that has gone.
    void TearDown() override { testenv::remove_file(testenv::registry_file()); }
    // Declared before pty, so it is destroyed after it and outlives the coupler built on it.
    sim::ScriptedHandler script;
    std::unique_ptr<sim::PtyCoupler> pty;
};

}  // namespace

TEST_F(ToolSearch, SearchNamesThePortTheCouplerAnswersOn) {
    ToolRun r = tavcpl("search");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("search   ok"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("port       " + pty->path()), std::string::npos) << r.out;

    r = tavcpl("--json search");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, R"({"schema":2,"step":"search","ok":true,"result":"RCPL_Ok","code":"8001","port":")" + pty->path() + "\"}\n");
    EXPECT_EQ(testenv::read_file(testenv::registry_file()), "PORT=" + pty->path() + "\n");  // not rewritten
}

TEST_F(ToolSearch, ACommandWithoutPortSearchesFirst) {
    // Neither --port nor --sim is given, so the version text can only come from the port the
    // search found.
    ToolRun r = tavcpl("version");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("SIM COUPLER V1.00"), std::string::npos) << r.out;
}

TEST_F(ToolSearch, SearchAndListTakeNoArguments) {
    // Status 2 is a usage error, unlike the 1 of a command that ran and failed.
    EXPECT_EQ(tavcpl("search now").status, 2);
    EXPECT_EQ(tavcpl("list all").status, 2);
    EXPECT_EQ(pty->received(), sim::Bytes{});  // nothing was searched
}
