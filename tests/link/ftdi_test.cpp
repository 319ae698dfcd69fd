// The FTDI link through a D2XX driver of our own, loaded under the real
// driver's name, whose devices are pseudo-terminals served by the simulator.
#include <gtest/gtest.h>

#include <chrono>

#include "fake_d2xx.h"
#include "link/session.h"
#include "simcoupler.h"
#include "testenv.h"

namespace {

struct Ftdi : testing::Test, FakeD2xx {
    void SetUp() override {
        tavcpl::apply_defaults();
        ASSERT_NO_FATAL_FAILURE(load_fake_d2xx());
        pty = std::make_unique<sim::PtyCoupler>(script);
        setPort(2, pty->path().c_str());
    }
    void TearDown() override {
        CPL_Close();
        pty.reset();
        unload_fake_d2xx();
        tavcpl::apply_defaults();
    }

    sim::ScriptedHandler script;
    std::unique_ptr<sim::PtyCoupler> pty;
};

}  // namespace

TEST_F(Ftdi, Usb3OpensDeviceTwoWithTheCouplersSettings) {
    ASSERT_EQ(CPL_Open("USB3"), RCPL_Ok);
    EXPECT_EQ(tavcpl::session().linkKind, LinkFtdi);
    EXPECT_EQ(recorded(),
              "FT_Open(2) FT_ResetDevice FT_SetBaudRate(115200) FT_SetDataCharacteristics(8,0,0) "
              "FT_SetLatencyTimer(2) FT_SetUSBParameters(512,0) FT_SetTimeouts(2,0) ");
    char text[CPL_VERSION_SIZE];
    EXPECT_EQ(CPL_VersionCPL(text), RCPL_Ok);
    EXPECT_STREQ(text, "SIM COUPLER V1.00");
    EXPECT_NE(recorded().find("FT_Purge(1)"), std::string::npos);  // the receive side only
}

TEST_F(Ftdi, LatencyTimerFromTheIniFile) {
    testenv::write_file(testenv::ini_file(), "[Configuration]\nUSBLatencyTimer=16\n");
    ASSERT_EQ(CPL_Open("USB3"), RCPL_Ok);
    testenv::remove_file(testenv::ini_file());
    EXPECT_NE(recorded().find("FT_SetLatencyTimer(16)"), std::string::npos) << recorded();
}

TEST_F(Ftdi, FailingLatencyTimerClosesTheDevice) {
    failOn("FT_SetLatencyTimer");
    EXPECT_EQ(CPL_Open("USB3"), RCPL_OpenCOMError);
    EXPECT_EQ(recorded().substr(recorded().size() - 9), "FT_Close ");
    EXPECT_EQ(tavcpl::session().open, 0);
    EXPECT_EQ(CPL_Open("USB1"), RCPL_OpenCOMError);  // device 0 does not exist
}

TEST_F(Ftdi, TimeoutWithoutRepeatRequest) {
    ASSERT_EQ(CPL_Open("USB3"), RCPL_Ok);
    script.on(0x01, 0x01).no_answer();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CPL_VersionCPL(nullptr), RCPL_Timeout);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(ms, 1000);
    EXPECT_LT(ms, 1900);
    EXPECT_EQ(pty->received(), hexbytes("80 02 01 01 00 50 3F"));
}

// Once a reply's header is in, the driver is asked for the rest of what it
// announces, not for one byte at a time.
TEST_F(Ftdi, ReplyBodyIsReadInBlocks) {
    ASSERT_EQ(CPL_Open("USB3"), RCPL_Ok);
    script.on(0x01, 0x01).reply(Bytes(200, 'x'));
    const int before = reads();
    const Bytes frame = hexbytes("80 02 01 01 00 50 3F");
    uint8_t reply[CPL_FRAME_SIZE];
    uint32_t length = 0;
    ASSERT_EQ(CPL_SendReceive(1000, frame.data(), static_cast<uint32_t>(frame.size()), reply, &length), RCPL_Ok);
    EXPECT_EQ(length, 207u);  // 01 CC 01 01, 200 bytes, 00 and the CRC
    EXPECT_LT(reads() - before, 10);
}

// A command that drops what is queued before it checks its arguments is not
// purged a second time on its way out.
TEST_F(Ftdi, CommandPurgesOnce) {
    ASSERT_EQ(CPL_Open("USB3"), RCPL_Ok);
    script.on(0x01, 0x12).reply({0x00, 0x02, 0x90, 0x00});
    const std::string before = recorded();
    const uint8_t apdu[] = {0x00, 0xA4, 0x04, 0x00};
    uint8_t answer[256];
    uint32_t answerLength = 0;
    (void)CPL_ISOCommand(apdu, sizeof apdu, answer, &answerLength);
    const std::string during = recorded().substr(before.size());
    size_t purges = 0;
    for (size_t at = during.find("FT_Purge"); at != std::string::npos; at = during.find("FT_Purge", at + 1)) ++purges;
    EXPECT_EQ(purges, 1u) << during;
}

