// The FTDI devices of the vendor's D2XX driver (a driver of the tests' own,
// whose devices are pseudo-terminals): their count, and the search trying
// them as USB1, USB2… before the serial ports.
#include <gtest/gtest.h>

#include "fake_d2xx.h"
#include "link/session.h"
#include "played_devices.h"
#include "simcoupler.h"
#include "testenv.h"

namespace {

struct D2xx : testing::Test, FakeD2xx {
    void SetUp() override {
        tavcpl::apply_defaults();
        ASSERT_NO_FATAL_FAILURE(load_fake_d2xx());
        pty = std::make_unique<sim::PtyCoupler>(script);
        other.on_reset_byte().reply_raw(hexbytes("01 06 47 50 53 0D"));  // no coupler
        stranger = std::make_unique<sim::PtyCoupler>(other);
    }
    void TearDown() override {
        CPL_Close();
        pty.reset();
        stranger.reset();
        unload_fake_d2xx();
        testenv::load_with("");
    }
    played::Devices devices;
    sim::ScriptedHandler script, other;
    std::unique_ptr<sim::PtyCoupler> pty, stranger;
};

}  // namespace

TEST_F(D2xx, TheCountIsTheDriversAndItsFailureIsRcplFail) {
    setPort(0, stranger->path().c_str());
    setPort(1, pty->path().c_str());
    uint32_t count = 0;
    ASSERT_EQ(CPL_GetUSBNumDevices(&count), RCPL_Ok);
    EXPECT_EQ(count, 2u);
    failOn("FT_CreateDeviceInfoList");
    EXPECT_EQ(CPL_GetUSBNumDevices(&count), RCPL_Fail);
}

TEST_F(D2xx, TheSearchTriesEachFtdiDeviceByItsUsbNameAndRemembersTheWinner) {
    setPort(0, stranger->path().c_str());
    setPort(1, pty->path().c_str());
    testenv::load_with("DEBUG Log=1\n");
    ASSERT_EQ(CPL_SearchCPL(), RCPL_Ok);
    EXPECT_EQ(tavcpl::session().linkKind, LinkFtdi);
    EXPECT_EQ(stranger->received(), Bytes{0x01});  // USB1 answered no 0x10
    EXPECT_NE(testenv::read_file(testenv::registry_file()).find("PORT=USB2\n"), std::string::npos);
    EXPECT_EQ(last_log_entry(testenv::read_file(testenv::log_file())), "[RCPL_Ok] CPL_SearchCPL -> USB2");
}
