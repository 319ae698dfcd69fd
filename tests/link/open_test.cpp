// Opening and closing the coupler, version texts, speed, timings, CRC mode
// and the RS-485 address.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "link/session.h"
#include "simcoupler.h"
#include "testenv.h"

using tavcpl::session;

namespace {

struct Closed : testing::Test {
    void SetUp() override { tavcpl::apply_defaults(); CPL_Close(); }
    void TearDown() override { tavcpl::apply_defaults(); }
};

struct Open : CouplerTest {};

struct TracedOpen : Traced<CouplerTest> {};

}  // namespace

TEST_F(Closed, CommandsBeforeOpenAreRefused) {
    char text[CPL_VERSION_SIZE];
    uint8_t reply[CPL_FRAME_SIZE];
    uint32_t length = 0;
    const uint8_t frame[] = {0x80, 0x02, 0x01, 0x01, 0x00, 0x50, 0x3F};
    EXPECT_EQ(CPL_VersionCPL(text), RCPL_OpenCOMError);
    EXPECT_EQ(CPL_DesactiveCRC(0xFF, text), RCPL_OpenCOMError);
    EXPECT_EQ(CPL_SendReceive(100, frame, 7, reply, &length), RCPL_OpenCOMError);
    EXPECT_EQ(CPL_SendCOM(frame, 7), 0);
    EXPECT_EQ(CPL_ReceiveCOM(10, 600, reply), 0);
    EXPECT_EQ(session().crcMode, 1);  // a refused CPL_DesactiveCRC changes nothing
}

TEST_F(Closed, OpenFailuresLeaveTheSessionClosed) {
    EXPECT_EQ(CPL_Open(nullptr), RCPL_OpenCOMError);
    EXPECT_EQ(CPL_Open("/dev/does-not-exist"), RCPL_OpenCOMError);
    EXPECT_EQ(CPL_Open("/dev/null"), RCPL_OpenCOMError);  // not a serial port
    EXPECT_EQ(CPL_Open("COM3"), RCPL_OpenCOMError);
    EXPECT_EQ(session().open, 0);
    EXPECT_FALSE(session().link.isOpen());
    EXPECT_EQ(CPL_Close(), RCPL_Ok);  // without an open
}

TEST_F(Closed, VersionDllBanner) {
    EXPECT_EQ(CPL_VersionDLL(nullptr), 0x407u);
    char text[CPL_BANNER_SIZE];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(CPL_VersionDLL(text), 0x407u);
    EXPECT_LT(std::strlen(text), sizeof text);
    EXPECT_EQ(std::strncmp(text, "tavcpl ", 7), 0) << text;
}

TEST_F(Closed, SpeedLimits) {
    struct {
        uint32_t baud;
        ResultCode want;
        uint32_t stored;
    } cases[] = {{9600, RCPL_Ok, 9600},   {691200, RCPL_Ok, 691200},  {9599, RCPL_InvalidParameter, 691200},
                 {691201, RCPL_InvalidParameter, 691200}, {0xFFFFFFFF, RCPL_InvalidParameter, 691200}};
    for (const auto& c : cases) {
        EXPECT_EQ(CPL_ChangeDLLSpeed(c.baud), c.want) << c.baud;
        EXPECT_EQ(session().baudRate, c.stored) << c.baud;
    }
}

TEST_F(Closed, TimingsAndRs485Address) {
    EXPECT_EQ(CPL_SetTimings(5000, 8000, 7), RCPL_Ok);
    EXPECT_EQ(session().commandTimeout, 5000);
    EXPECT_EQ(session().searchTimeout, 8000);
    EXPECT_EQ(CPL_ChangeRS485Address(0x105), RCPL_Ok);
    EXPECT_EQ(session().rs485Mode, 1);
    EXPECT_EQ(session().rs485Address, 5);
    EXPECT_EQ(CPL_ChangeRS485Address(0x10), RCPL_InvalidParameter);
    EXPECT_EQ(session().rs485Mode, 0);
    EXPECT_EQ(session().rs485Address, 0);
}

TEST_F(Open, VersionTextInBothModes) {
    engine().set_version("SIM 2.5");
    char text[CPL_VERSION_SIZE];
    ASSERT_EQ(CPL_VersionCPL(text), RCPL_Ok);
    EXPECT_STREQ(text, "SIM 2.5");
    ASSERT_EQ(CPL_DesactiveCRC(0xFF, text), RCPL_Ok);
    EXPECT_STREQ(text, "SIM 2.5");
    ASSERT_EQ(CPL_VersionCPL(text), RCPL_Ok);
    EXPECT_STREQ(text, "SIM 2.5");  // exactly the data, nothing after it
    EXPECT_EQ(CPL_VersionCPL(nullptr), RCPL_Ok);
    ASSERT_EQ(CPL_DesactiveCRC(0x00, nullptr), RCPL_Ok);
    EXPECT_EQ(sent(), hexbytes("80 02 01 01 00 50 3F  80 03 01 01 FF  80 03 01 01 FF  80 03 01 01 FF"
                               "  80 02 01 01 00 50 3F"));
}

TEST_F(Open, LongVersionTextIsCut) {
    engine().set_version(std::string(400, 'v'));
    char text[CPL_VERSION_SIZE + 16];
    std::memset(text, 'x', sizeof text);
    ASSERT_EQ(CPL_VersionCPL(text), RCPL_Ok);
    EXPECT_EQ(std::strlen(text), 254u);
    EXPECT_EQ(text[255], 'x');
}

TEST_F(Open, NewSpeedWaitsForTheNextOpen) {
    ASSERT_EQ(CPL_ChangeDLLSpeed(691200), RCPL_Ok);  // a speed without a termios constant
    reopen();
    EXPECT_EQ(CPL_VersionCPL(nullptr), RCPL_Ok);
}

TEST_F(TracedOpen, OpenWhileOpenClosesFirst) {
    ASSERT_EQ(CPL_Open(pty->path().c_str()), RCPL_Ok);
    std::string text = log();
    size_t close = text.rfind("[RCPL_Ok] CPL_Close( )\r\n");
    size_t open = text.rfind("[RCPL_Ok] CPL_Open(" + pty->path() + ")\r\n");
    ASSERT_NE(close, std::string::npos) << text;
    ASSERT_NE(open, std::string::npos) << text;
    EXPECT_LT(close, open);
}

TEST_F(TracedOpen, ExchangeLineShowsFrameAndReply) {
    engine().set_version("AB");
    ASSERT_EQ(CPL_VersionCPL(nullptr), RCPL_Ok);
    std::string text = log();
    EXPECT_NE(text.find("[RCPL_Ok]  CPL_SendReceive(80 02 01 01 00 50 3F  , 7...) CPL_SendReceive(... 01 04 01 01 41 42 00 "),
              std::string::npos)
        << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\[RCPL_Ok\] CPL_VersionCPL\r\n$)"))) << text;
}

// The port the coupler opened, as it was opened; nothing when none is open.
TEST_F(Open, PortNameIsThePortOpened) {
    char name[CPL_READER_NAME_SIZE];
    ASSERT_EQ(tavcpl_port_name(name, sizeof name), RCPL_Ok);
    EXPECT_EQ(std::string(name), pty->path());
    // room for the name and its zero, and not one byte less
    const uint32_t fits = static_cast<uint32_t>(pty->path().size() + 1);
    EXPECT_EQ(tavcpl_port_name(name, fits), RCPL_Ok);
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(tavcpl_port_name(name, fits - 1), RCPL_Overflow);
    EXPECT_EQ(name[0], '\0');
    EXPECT_EQ(name[fits - 1], 'x');  // nothing past the size given
    EXPECT_EQ(tavcpl_port_name(nullptr, sizeof name), RCPL_Fail);
    EXPECT_EQ(tavcpl_port_name(name, 0), RCPL_Fail);
    EXPECT_TRUE(sent().empty());
    CPL_Close();
    EXPECT_EQ(tavcpl_port_name(name, sizeof name), RCPL_OpenCOMError);
    EXPECT_EQ(name[0], '\0');
}

// One table of names: every result code has its name, nothing else has one.
TEST(ResultNames, EveryCodeAndNothingElse) {
    const struct {
        ResultCode code;
        const char* name;
    } cases[] = {
        {RCPL_Ok, "RCPL_Ok"},
        {RCPL_OpenCOMError, "RCPL_OpenCOMError"},
        {RCPL_NoAnswer, "RCPL_NoAnswer"},
        {RCPL_CheckSum, "RCPL_CheckSum"},
        {RCPL_Fail, "RCPL_Fail"},
        {RCPL_CardNotFound, "RCPL_CardNotFound"},
        {0x8007, nullptr},
        {RCPL_Timeout, "RCPL_Timeout"},
        {RCPL_DataWrong, "RCPL_DataWrong"},
        {RCPL_Overflow, "RCPL_Overflow"},
        {RCPL_ErrorSAM, "RCPL_ErrorSAM"},
        {RCPL_CPLNotFound, "RCPL_CPLNotFound"},
        {RCPL_BadATR, "RCPL_BadATR"},
        {RCPL_TXError, "RCPL_TXError"},
        {0x800F, nullptr},
        {RCPL_SAMNotSelected, "RCPL_SAMNotSelected"},
        {RCPL_UnknowClassCommand, "RCPL_UnknowClassCommand"},
        {RCPL_InvalidParameter, "RCPL_InvalidParameter"},
        {0x8000, nullptr},
        {0x8013, nullptr},
        {0x18001, nullptr},  // the upper half is never 0x0001's
        {0, nullptr},
    };
    for (const auto& c : cases) {
        const char* name = tavcpl_result_name(c.code);
        if (c.name) {
            EXPECT_STREQ(name, c.name) << std::hex << c.code;
        } else {
            EXPECT_EQ(name, nullptr) << std::hex << c.code;
        }
    }
}
