// CPL_SearchCPL over played serial ports: the remembered port first, then
// the scan in its order, and what is remembered afterwards.
#include <gtest/gtest.h>

#include <chrono>

#include "link/session.h"
#include "played_devices.h"
#include "simcoupler.h"
#include "testenv.h"

using namespace std::chrono_literals;
using played::board_port;
using played::usb_port;

namespace {

struct Search : testing::Test {
    void SetUp() override {
        tavcpl::apply_defaults();
        pty = std::make_unique<sim::PtyCoupler>(coupler);
        // a device on a serial port that is no coupler: it answers the
        // reset byte with a frame of its own, not the lone 0x10
        other.on_reset_byte().reply_raw(hexbytes("01 06 47 50 53 0D"));
        stranger = std::make_unique<sim::PtyCoupler>(other);
    }
    void TearDown() override {
        CPL_Close();
        pty.reset();
        stranger.reset();
        testenv::load_with("");
    }
    // The traced store with PORT (none when empty).
    void remember(const std::string& port) {
        testenv::load_with("DEBUG Log=1\n" + (port.empty() ? "" : "PORT=" + port + "\n"));
    }
    std::string store() const { return testenv::read_file(testenv::registry_file()); }
    // The names CPL_Open was called with, in order.
    std::vector<std::string> opened() const {
        std::vector<std::string> names;
        const std::string log = testenv::read_file(testenv::log_file());
        const std::string mark = "] CPL_Open(";
        for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
            const size_t from = at + mark.size();
            const std::string name = log.substr(from, log.find(')', from) - from);
            if (!name.empty() && name != " ") names.push_back(name);
        }
        return names;
    }

    played::Devices devices;
    sim::ScriptedHandler coupler, other;
    std::unique_ptr<sim::PtyCoupler> pty, stranger;
};

}  // namespace

TEST_F(Search, TheRememberedPortIsUsedWithoutScanningOrWriting) {
    devices.set_ports({usb_port(stranger->path(), played::kCouplerVendor), board_port(pty->path())});
    remember(pty->path());
    const std::string before = store();
    ASSERT_EQ(CPL_SearchCPL(), RCPL_Ok);
    EXPECT_EQ(opened(), std::vector<std::string>{pty->path()});
    EXPECT_EQ(store(), before);
    EXPECT_EQ(stranger->received(), Bytes{});  // never disturbed
    EXPECT_EQ(last_log_entry(testenv::read_file(testenv::log_file())), "[RCPL_Ok] CPL_SearchCPL -> " + pty->path());
    EXPECT_EQ(CPL_VersionCPL(nullptr), RCPL_Ok);
}

// Coupler ports first, then other USB serial ports, then the rest: the
// simulator, listed first but on no USB device, is the third candidate.
TEST_F(Search, TheScanTriesCouplerPortsThenUsbPortsThenTheRestAndRemembersTheWinner) {
    const std::string gone = "/nonexistent/ttyACM3";
    devices.set_ports({board_port(pty->path()), usb_port(stranger->path(), 0x067B),
                       usb_port(gone, played::kCouplerVendor, played::kCouplerProduct)});
    remember("/nonexistent/ttyACM0");  // stale: costs one probe
    ASSERT_EQ(CPL_SearchCPL(), RCPL_Ok);
    const std::vector<std::string> expected = {"/nonexistent/ttyACM0", gone, stranger->path(), pty->path()};
    EXPECT_EQ(opened(), expected);
    EXPECT_EQ(stranger->received(), Bytes{0x01});  // the one reset byte
    EXPECT_NE(store().find("PORT=" + pty->path() + "\n"), std::string::npos);
    EXPECT_EQ(store().find("ttyACM0"), std::string::npos);
    EXPECT_EQ(CPL_VersionCPL(nullptr), RCPL_Ok);

    // a second search starts with the winner of the first
    ASSERT_EQ(CPL_SearchCPL(), RCPL_Ok);
    EXPECT_EQ(opened().back(), pty->path());
    EXPECT_EQ(opened().size(), expected.size() + 1);
}

TEST_F(Search, NothingConnectedIsCplNotFoundAndTheStoreIsUntouched) {
    devices.set_ports({usb_port(stranger->path(), 0x067B), board_port("/nonexistent/ttyS4")});
    remember("/nonexistent/ttyACM0");
    const std::string before = store();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CPL_SearchCPL(), RCPL_CPLNotFound);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(store(), before);
    const std::string log = testenv::read_file(testenv::log_file());
    EXPECT_EQ(CPL_VersionCPL(nullptr), RCPL_OpenCOMError);
    EXPECT_EQ(last_log_entry(log), "[RCPL_CPLNotFound] CPL_SearchCPL");
    for (const char* lpt : {"LPT1", "LPT2", "LPT3"}) EXPECT_NE(log.find(std::string("CPL_Open(") + lpt + ")"), std::string::npos);
}

// Without the D2XX driver an FTDI-attached coupler is tried as USB1 and
// remembered by that name; its port is not tried a second time.
TEST_F(Search, AnFtdiCouplerIsFoundAndRememberedAsItsUsbName) {
    devices.set_ports({usb_port(pty->path(), played::kFtdiVendor, 0x6001, "FT1")});
    remember("");
    ASSERT_EQ(CPL_SearchCPL(), RCPL_Ok);
    EXPECT_EQ(opened(), std::vector<std::string>{"USB1"});
    EXPECT_NE(store().find("PORT=USB1\n"), std::string::npos);
}
