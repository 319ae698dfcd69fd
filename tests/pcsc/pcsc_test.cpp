// The PC/SC links through a pcscd of the test's own, whose readers are the
// simulated coupler's driver: the coupler's own reader driver (whole frames
// through vendor controls) and a CCID reader (the escape command).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "link/session.h"
#include "private_pcscd.h"
#include "sim/default_setup.h"
#include "sim/engine.h"
#include "simcoupler.h"
#include "tavcpl.h"

namespace {

const std::vector<SimReader> kReaders = {
    {"TAV Sim Reader", "sim:0"},
    {"Other Reader", "sim:1"},
    {"TAV-RFID HLX4ZZ CCID", "sim:2"},
    {"TAV-RFID HLX4ZZ CCID Plain", "sim:3:noescape"},
};

// "CODE IN-HEX" of each recorded control call, in order.
std::vector<std::string> calls(const PrivatePcscd& pcscd) {
    std::vector<std::string> out;
    for (const std::string& line : pcscd.controls()) {
        // control LUN CODE HEX
        size_t code = line.find(' ', line.find(' ') + 1);
        if (code != std::string::npos) out.push_back(line.substr(code + 1));
    }
    for (std::string& c : out)
        if (!c.empty() && c.back() == ' ') c.pop_back();
    return out;
}

std::string hex_of(const Bytes& b) {
    std::string s;
    char buf[3];
    for (uint8_t x : b) {
        std::snprintf(buf, sizeof buf, "%02X", x);
        s += buf;
    }
    return s;
}

std::string reader_name(uint32_t index) {
    char name[CPL_READER_NAME_SIZE] = {};
    if (CPL_GetPCSCDeviceName(index, name) != RCPL_Ok) return "";
    return name;
}

class Pcsc : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pcscd->ready()) << pcscd->error(); }
    void TearDown() override { CPL_Close(); }

    // Lists the readers and opens the one whose name starts so.
    void open(const std::string& start) {
        uint32_t count = 0;
        ASSERT_EQ(CPL_GetPCSCNumDevices(&count), RCPL_Ok);
        for (uint32_t i = 1; i <= count; ++i) {
            std::string name = reader_name(i);
            if (name.compare(0, start.size(), start) == 0 &&
                (start.find("Plain") != std::string::npos || name.find("Plain") == std::string::npos)) {
                pcscd->clear_controls();
                ASSERT_EQ(CPL_Open(name.c_str()), RCPL_Ok) << name;
                return;
            }
        }
        FAIL() << "no reader " << start;
    }

    std::unique_ptr<PrivatePcscd> pcscd = std::make_unique<PrivatePcscd>(kReaders);
};

TEST_F(Pcsc, OnlyTavReadersAreListedNumberedFromOne) {
    uint32_t count = 0;
    ASSERT_EQ(CPL_GetPCSCNumDevices(&count), RCPL_Ok);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(reader_name(1).rfind("TAV Sim Reader", 0), 0u) << reader_name(1);
    EXPECT_EQ(reader_name(2).rfind("TAV-RFID HLX4ZZ CCID", 0), 0u) << reader_name(2);
    EXPECT_EQ(reader_name(3).rfind("TAV-RFID HLX4ZZ CCID Plain", 0), 0u) << reader_name(3);
    char name[CPL_READER_NAME_SIZE] = {};
    EXPECT_EQ(CPL_GetPCSCDeviceName(0, name), RCPL_Fail);
    EXPECT_EQ(CPL_GetPCSCDeviceName(4, name), RCPL_Fail);
}

TEST_F(Pcsc, TheVendorLinkSendsWholeFramesWithItsTimeoutAndClosesWithItsSequence) {
    open("TAV Sim Reader");
    EXPECT_EQ(tavcpl::session().linkKind, LinkPcscVendor);
    // at the open: 2052 with 0, 2054 with 1
    EXPECT_EQ(calls(*pcscd), (std::vector<std::string>{"42000804 00000000", "42000806 01000000"}));

    pcscd->clear_controls();
    char version[CPL_VERSION_SIZE] = {};
    ASSERT_EQ(CPL_VersionCPL(version), RCPL_Ok);
    EXPECT_STRNE(version, "");
    // the version request's 1000 ms through 2051, then the frame as built through 2050
    EXPECT_EQ(calls(*pcscd),
              (std::vector<std::string>{"42000803 E8030000", "42000802 " + hex_of(crc_frame(0x01, 0x01))}));

    pcscd->clear_controls();
    EXPECT_EQ(CPL_Close(), RCPL_Ok);
    // 2054 with 0, 2052 with 300, 2051 with 8000
    EXPECT_EQ(calls(*pcscd),
              (std::vector<std::string>{"42000806 00000000", "42000804 2C010000", "42000803 401F0000"}));
}

// The reset on the vendor link: the lone reset byte with the reset's 3000 ms,
// then, its answer starting with the coupler's 0x10, the version request.
void expect_reset_then_version(const PrivatePcscd& pcscd) {
    pcscd.clear_controls();
    EXPECT_EQ(CPL_ResetCPL(), RCPL_Ok);
    EXPECT_EQ(calls(pcscd), (std::vector<std::string>{"42000803 B80B0000", "42000802 01", "42000803 E8030000",
                                                      "42000802 " + hex_of(crc_frame(0x01, 0x01))}));
}

TEST_F(Pcsc, AVendorResetAnsweredWithTheLone0x10IsFollowedByTheVersionRequest) {
    open("TAV Sim Reader");
    expect_reset_then_version(*pcscd);
}

// A driver that hands back more than the 0x10: the answer is not a reply
// frame to be checked, and its first byte still tells of the restart.
TEST(PcscLongReset, AVendorResetAnswerLongerThanOneByteStartingWith0x10IsFollowedByTheVersionRequest) {
    PrivatePcscd pcscd(std::vector<SimReader>{{"TAV Sim Reader", "sim:0:longreset"}});
    ASSERT_TRUE(pcscd.ready()) << pcscd.error();
    uint32_t count = 0;
    ASSERT_EQ(CPL_GetPCSCNumDevices(&count), RCPL_Ok);
    ASSERT_EQ(count, 1u);
    ASSERT_EQ(CPL_Open(reader_name(1).c_str()), RCPL_Ok) << reader_name(1);
    EXPECT_EQ(tavcpl::session().linkKind, LinkPcscVendor);
    expect_reset_then_version(pcscd);
    EXPECT_EQ(CPL_Close(), RCPL_Ok);
}

// The count is a required output: without it nothing is listed, so the
// names of the last listing stay (a listing now, the service gone, would
// fail and leave none).
TEST_F(Pcsc, CountingReadersIntoNoCountFailsAndListsNothing) {
    EXPECT_EQ(CPL_GetPCSCNumDevices(nullptr), RCPL_Fail);
    uint32_t count = 0;
    ASSERT_EQ(CPL_GetPCSCNumDevices(&count), RCPL_Ok);
    ASSERT_EQ(count, 3u);
    const std::string first = reader_name(1);
    ASSERT_FALSE(first.empty());
    pcscd.reset();
    EXPECT_EQ(CPL_GetPCSCNumDevices(nullptr), RCPL_Fail);
    EXPECT_EQ(reader_name(1), first);
}

TEST_F(Pcsc, AVendorExchangeWithoutAReplyIsATimeout) {
    open("TAV Sim Reader");
    // a frame whose CRC is wrong: the coupler ignores it and the driver's call fails
    Bytes frame = crc_frame(0x01, 0x01);
    frame.back() ^= 0xFF;
    uint8_t reply[CPL_FRAME_SIZE];
    uint32_t length = 0;
    EXPECT_EQ(CPL_SendReceive(500, frame.data(), static_cast<uint32_t>(frame.size()), reply, &length), RCPL_Timeout);
}

// The simulated coupler's data for a command, as the reader's driver passes them on.
Bytes coupler_data(uint8_t cls, uint8_t cmd) {
    auto coupler = sim::make_default_coupler();
    sim::Engine engine(*coupler);
    sim::Command c;
    c.cls = cls;
    c.cmd = cmd;
    return engine.dispatch(c).bytes;
}

TEST_F(Pcsc, TheCcidLinkFramesTheEscapeAnswerAsTheCouplerWould) {
    open("TAV-RFID HLX4ZZ CCID");
    EXPECT_EQ(tavcpl::session().linkKind, LinkPcscCcid);
    // the reader is asked for its escape, then the session starts with 01 00
    EXPECT_EQ(calls(*pcscd), (std::vector<std::string>{"42000D48", "42000DAC 0100"}));

    pcscd->clear_controls();
    const Bytes frame = crc_frame(0x01, 0x01);
    uint8_t reply[CPL_FRAME_SIZE] = {};
    uint32_t length = 0;
    ASSERT_EQ(CPL_SendReceive(1000, frame.data(), static_cast<uint32_t>(frame.size()), reply, &length), RCPL_Ok);
    // 00, then class, command and payload: neither start byte nor LEN nor CRC
    EXPECT_EQ(calls(*pcscd), (std::vector<std::string>{"42000DAC 000101"}));
    // the reader's first byte is dropped; 01 LEN class command data 00 CRC
    EXPECT_EQ(Bytes(reply, reply + length), reply_frame(0x01, 0x01, coupler_data(0x01, 0x01)));

    char version[CPL_VERSION_SIZE] = {};
    EXPECT_EQ(CPL_VersionCPL(version), RCPL_Ok);
    EXPECT_STRNE(version, "");

    pcscd->clear_controls();
    EXPECT_EQ(CPL_Close(), RCPL_Ok);
    EXPECT_EQ(calls(*pcscd), (std::vector<std::string>{"42000DAC 0101"}));
}

TEST_F(Pcsc, ACcidReaderThatAdvertisesNoEscapeGetsLibccidsCode) {
    open("TAV-RFID HLX4ZZ CCID Plain");
    EXPECT_EQ(calls(*pcscd), (std::vector<std::string>{"42000D48", "42000001 0100"}));
    char version[CPL_VERSION_SIZE] = {};
    EXPECT_EQ(CPL_VersionCPL(version), RCPL_Ok);
}

TEST_F(Pcsc, TheListingSurvivesARestartOfTheService) {
    uint32_t count = 0;
    ASSERT_EQ(CPL_GetPCSCNumDevices(&count), RCPL_Ok);
    pcscd.reset();
    pcscd = std::make_unique<PrivatePcscd>(kReaders);
    ASSERT_TRUE(pcscd->ready()) << pcscd->error();
    count = 0;
    EXPECT_EQ(CPL_GetPCSCNumDevices(&count), RCPL_Ok);
    EXPECT_EQ(count, 3u);
}

TEST_F(Pcsc, AClientNobodyHereWroteSeesTheSimulatedReader) {
    std::FILE* p = popen("pcsc_scan -r 2>&1", "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    EXPECT_EQ(pclose(p), 0) << out;
    EXPECT_NE(out.find("TAV Sim Reader"), std::string::npos) << out;
    EXPECT_NE(out.find("Other Reader"), std::string::npos) << out;
}

std::string run(const std::string& command) {
    std::FILE* p = popen((command + " 2>&1").c_str(), "r");
    std::string out;
    if (!p) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    out += "exit " + std::to_string(pclose(p));
    return out;
}

TEST_F(Pcsc, TheToolListsTheReadersAndOpensOneByItsName) {
    const std::string tool = TAVCPL_BUILD_DIR "/tavcpl";
    std::string out = run(tool + " --json list");
    EXPECT_NE(out.find("\"port\":\"TAV Sim Reader 00 00\""), std::string::npos) << out;
    EXPECT_EQ(out.find("Other Reader"), std::string::npos) << out;
    EXPECT_NE(out.find("exit 0"), std::string::npos) << out;

    out = run(tool + " --port 'TAV Sim Reader 00 00' version");
    EXPECT_NE(out.find("exit 0"), std::string::npos) << out;
    out = run(tool + " --port 'TAV-RFID HLX4ZZ CCID 00 00' hunt");
    EXPECT_NE(out.find("exit 0"), std::string::npos) << out;
}

// --port takes a reader by the index list shows or by a start of its name
// that only one reader has.
TEST_F(Pcsc, TheToolOpensAReaderByItsIndexOrAUniqueStartOfItsName) {
    const std::string tool = TAVCPL_BUILD_DIR "/tavcpl";
    struct Case {
        std::string port;
        std::string shows;
    };
    const Case cases[] = {
        {"1", "exit 0"},
        {"2", "exit 0"},
        {"'TAV Sim'", "exit 0"},
        {"'TAV-RFID HLX4ZZ CCID 00'", "exit 0"},
        {"TAV-RFID", "TAV-RFID names 2 readers"},
        {"Nobody", "no reader named Nobody"},
        {"9", "no reader named 9"},
        {"0", "no reader named 0"},
    };
    for (const Case& c : cases) {
        const std::string out = run(tool + " --port " + c.port + " version 2>&1");
        EXPECT_NE(out.find(c.shows), std::string::npos) << c.port << "\n" << out;
        if (c.shows != "exit 0") {
            EXPECT_NE(out.find("exit 256"), std::string::npos) << c.port << ": exit 1\n" << out;
        }
    }
}

TEST(PcscMany, TheListHoldsTheFirstTenTavReaders) {
    std::vector<SimReader> readers;
    for (int i = 0; i < 12; ++i) readers.push_back({"TAV Reader " + std::to_string(i), "sim:" + std::to_string(i)});
    PrivatePcscd pcscd(readers);
    ASSERT_TRUE(pcscd.ready()) << pcscd.error();
    uint32_t count = 0;
    ASSERT_EQ(CPL_GetPCSCNumDevices(&count), RCPL_Ok);
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(reader_name(10).rfind("TAV Reader 9", 0), 0u) << reader_name(10);
    char name[CPL_READER_NAME_SIZE];
    EXPECT_EQ(CPL_GetPCSCDeviceName(11, name), RCPL_Fail);
}

}  // namespace
