// Line speeds, download mode on a plain serial port and on a bus, and the
// switch to the HID personality.
#include <gtest/gtest.h>

#include "link/session.h"
#include "played_devices.h"
#include "simcoupler.h"

namespace {

struct Modes : Traced<CouplerTest> {
    played::Devices devices;  // no USB port: the simulator is a plain serial port
};

}  // namespace

TEST_F(Modes, LineSpeedsGoAsDivisorsOf1382400) {
    script.on(0x00, 0x04).reply({0x01});
    uint8_t status = 0;
    ASSERT_EQ(CPL_ChangeCPLSpeed(115200, 115200, 9600, &status), RCPL_Ok);
    EXPECT_EQ(status, 0x01);
    // 80 05 00 04 0C 0C 90, then 00 and the CRC
    EXPECT_EQ(sent(), crc_frame(0x00, 0x04, hexbytes("0C 0C 90")));
    EXPECT_EQ(last_line(), "CPL_ChangeCPLSpeed(Status: 01  )");

    const struct {
        uint32_t speed;
        uint8_t divisor;
    } cases[] = {{9600, 144}, {19200, 72}, {38400, 36}, {57600, 24}, {230400, 6}, {460800, 3}, {691200, 2}};
    for (const auto& c : cases) {
        clear_sent();
        ASSERT_EQ(CPL_ChangeCPLSpeed(c.speed, 115200, c.speed, &status), RCPL_Ok) << c.speed;
        EXPECT_EQ(sent(), crc_frame(0x00, 0x04, {c.divisor, 12, c.divisor})) << c.speed;
    }
}

TEST_F(Modes, SpeedsOutOfRangeAreRefusedBeforeAnythingIsSent) {
    uint8_t status = 0x55;
    const uint32_t ok = 115200;
    const uint32_t bad[] = {9599, 691201, 0, 1382400, 0xFFFFFFFF};
    for (uint32_t b : bad) {
        EXPECT_EQ(CPL_ChangeCPLSpeed(b, ok, ok, &status), RCPL_InvalidParameter) << b;
        EXPECT_EQ(CPL_ChangeCPLSpeed(ok, b, ok, &status), RCPL_InvalidParameter) << b;
        EXPECT_EQ(CPL_ChangeCPLSpeed(ok, ok, b, &status), RCPL_InvalidParameter) << b;
    }
    EXPECT_EQ(CPL_ChangeCPLSpeed(ok, ok, ok, nullptr), RCPL_Fail);
    EXPECT_EQ(sent(), Bytes{});
    EXPECT_EQ(status, 0x55);
    EXPECT_EQ(tavcpl::session().baudRate, 115200u);  // the library's own speed stays
}

// The coupler answers download start and stop in CRC mode whatever mode the
// library was in: the reply is read whole, its CRC checked, and byte 4
// tells whether the coupler accepted.
TEST_F(Modes, DownloadRepliesAreReadWholeInCrcModeOnAPlainPort) {
    script.on(0x00, 0x01).reply({0x00});
    script.on(0x00, 0x02).reply({0x00});
    tavcpl::session().crcMode = 0;  // the library in plain mode, the coupler in CRC mode
    ASSERT_EQ(CPL_DownloadStartCPL(), RCPL_Ok);
    EXPECT_EQ(tavcpl::session().crcMode, 1);
    EXPECT_EQ(sent(), crc_frame(0x00, 0x01));
    EXPECT_EQ(last_line(), "CPL_DownloadStartCPL");
    clear_sent();
    EXPECT_EQ(CPL_DownloadStopCPL(), RCPL_Ok);
    EXPECT_EQ(sent(), crc_frame(0x00, 0x02));
    // nothing of either reply is left over for the next command
    char text[CPL_VERSION_SIZE];
    EXPECT_EQ(CPL_VersionCPL(text), RCPL_Ok);
    EXPECT_STREQ(text, "SIM COUPLER V1.00");
}

TEST_F(Modes, DownloadRefusedOrDamagedFails) {
    script.on(0x00, 0x01).reply({0x01}).times(1);
    script.on(0x00, 0x01).reply({0x00}).corrupt_byte(6).times(1);
    script.on(0x00, 0x02).reply_status(0x10).times(1);  // a lone byte is no reply here
    EXPECT_EQ(CPL_DownloadStartCPL(), RCPL_Fail);
    EXPECT_EQ(CPL_DownloadStartCPL(), RCPL_Fail);
    EXPECT_EQ(CPL_DownloadStopCPL(), RCPL_Fail);
    EXPECT_EQ(last_result(), "RCPL_Fail");
}

// On a bus byte 4 is counted from the start byte, after the address.
TEST_F(Modes, OnTheBusByteFourComesAfterTheAddress) {
    engine().set_rs485_address(3);
    ASSERT_EQ(CPL_ChangeRS485Address(3), RCPL_Ok);
    script.on(0x00, 0x01).reply({0x00}).times(1);
    script.on(0x00, 0x01).reply({0x07}).times(1);
    clear_sent();
    EXPECT_EQ(CPL_DownloadStartCPL(), RCPL_Ok);
    EXPECT_EQ(sent()[0], 0x03);
    EXPECT_EQ(CPL_DownloadStartCPL(), RCPL_Fail);
}

TEST_F(Modes, DownloadCallsNeedAnOpenCoupler) {
    CPL_Close();
    EXPECT_EQ(CPL_DownloadStartCPL(), RCPL_OpenCOMError);
    EXPECT_EQ(CPL_DownloadStopCPL(), RCPL_OpenCOMError);
    uint8_t status = 0;
    EXPECT_EQ(CPL_ChangeCPLSpeed(115200, 115200, 115200, &status), RCPL_OpenCOMError);
}

TEST_F(Modes, SwitchToHidWritesTheEntryThenSendsTheFixedFrameAndCloses) {
    script.on(0x00, 0x0C).reply({0x00});
    script.on(0x00, 0x07, {0x19, 0x02}).reply({0x01});  // entry 0x19 written with 0x02
    EXPECT_EQ(CPL_SwitchToHID(), RCPL_Ok);
    EXPECT_EQ(sent(), cat(cat(hexbytes("80 02 01 01 00 50 3F"), crc_frame(0x00, 0x07, {0x19, 0x02})),
                          hexbytes("80 02 00 0C 00 F4 D5")));
    EXPECT_EQ(CPL_VersionCPL(nullptr), RCPL_OpenCOMError);  // the coupler has left
}

// Only a write that fails outright (the coupler gone from the bus) counts
// as switched; a coupler that stays and does not answer keeps the session.
TEST_F(Modes, SwitchToHidWithoutAnAnswerReportsTheTimeoutAndStaysOpen) {
    script.on(0x00, 0x07, {0x19, 0x02}).reply({0x01});
    script.on(0x00, 0x0C).no_answer();
    EXPECT_EQ(CPL_SwitchToHID(), RCPL_Timeout);
    EXPECT_EQ(CPL_VersionCPL(nullptr), RCPL_Ok);
}

TEST_F(Modes, SwitchToHidStopsWhenTheEntryIsNotWritten) {
    script.on(0x00, 0x07, {0x19, 0x02}).reply({0x00});
    EXPECT_EQ(CPL_SwitchToHID(), RCPL_Ok);
    EXPECT_EQ(sent(), cat(hexbytes("80 02 01 01 00 50 3F"), crc_frame(0x00, 0x07, {0x19, 0x02})));
    EXPECT_EQ(CPL_VersionCPL(nullptr), RCPL_Ok);  // still open: nothing more was sent
}
