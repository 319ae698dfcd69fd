// Settings at load: the trace switch in the settings store, the INI switches,
// and that the host's threads do not put them back to their defaults.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "link/session.h"
#include "link/trace.h"
#include "tavcpl.h"
#include "platform/platform.h"
#include "testenv.h"

using namespace tavcpl;

namespace {

int platform_ini(const char* key, int fallback) {
    return platform::ini_read_int(session().iniPath, "Configuration", key, fallback);
}

struct Settings : testing::Test {
    void TearDown() override { testenv::load_with(""); }
};

}  // namespace

TEST_F(Settings, NoKeyMeansTracingOffAndTheSwitchWritten) {
    testenv::load_with("");
    EXPECT_EQ(tavcpl::trace::flag(), 0);
    EXPECT_EQ(testenv::read_file(testenv::registry_file()), "DEBUG Log=0\n");
    EXPECT_FALSE(testenv::file_exists(testenv::log_file()));
}

TEST_F(Settings, DebugLogOneTurnsTracingOnWithTheNewApplicationLine) {
    testenv::load_with("DEBUG Log=1\nPORT=/dev/ttyACM0\n");
    EXPECT_EQ(tavcpl::trace::flag(), 1);
    std::string log = testenv::read_file(testenv::log_file());
    EXPECT_EQ(log.rfind("New Application - /", 0), 0u) << log;
    EXPECT_NE(log.find("foundation_tests -----\r\n"), std::string::npos) << log;
    // the other values of the key are kept as they were
    EXPECT_EQ(testenv::read_file(testenv::registry_file()), "DEBUG Log=1\nPORT=/dev/ttyACM0\n");
}

TEST_F(Settings, OtherValuesLeaveTracingOff) {
    testenv::load_with("DEBUG Log=2\n");
    EXPECT_EQ(tavcpl::trace::flag(), 2);
    EXPECT_FALSE(trace::on());
    EXPECT_FALSE(testenv::file_exists(testenv::log_file()));
    // only the first byte of the value counts: 257 is 01 01 00 00
    testenv::load_with("DEBUG Log=257\n");
    EXPECT_EQ(tavcpl::trace::flag(), 1);
}

TEST_F(Settings, KeyWithoutTheValueIsLeftAlone) {
    testenv::load_with("PORT=COM3\n");
    EXPECT_EQ(tavcpl::trace::flag(), 0);
    EXPECT_EQ(testenv::read_file(testenv::registry_file()), "PORT=COM3\n");
}

TEST_F(Settings, MissingIniGivesTheDefaults) {
    testenv::load_with("", "");
    const CouplerSession& s = session();
    EXPECT_EQ(s.slowFrame, 0);
    EXPECT_EQ(s.softReset, 0);
    EXPECT_EQ(s.preserveCpuUsage, 0);
    EXPECT_EQ(s.noRetryOnHostTimeout, 0);
    EXPECT_EQ(platform_ini("USBLatencyTimer", 2), 2);
    EXPECT_EQ(s.baudRate, 115200u);
    EXPECT_EQ(s.crcMode, 1);
    EXPECT_EQ(s.commandTimeout, 2000);
    EXPECT_EQ(s.searchTimeout, 3000);
    EXPECT_EQ(s.samSlot, 1);
}

TEST_F(Settings, IniValuesAreReadLikeTheProfileApi) {
    testenv::load_with("", "; coupler settings\n[Other]\nSlowFrame=9\n"
                           "[configuration]\nslowframe = 1\nSoftReset=2x\nPreserveCPUUsage=abc\n"
                           "NoRetryOnHostTimeout=-1\nUSBLatencyTimer=16\nPCSCDontRestart=1\n");
    const CouplerSession& s = session();
    EXPECT_EQ(s.slowFrame, 1);               // section and key names ignore case
    EXPECT_EQ(s.softReset, 2);               // leading digits
    EXPECT_EQ(s.preserveCpuUsage, 0);        // present without digits: 0
    EXPECT_EQ(s.noRetryOnHostTimeout, -1);
    EXPECT_EQ(platform_ini("USBLatencyTimer", 2), 16);
    EXPECT_EQ(platform_ini("PCSCDontRestart", 0), 1);
}

TEST_F(Settings, SurviveTheHostsThreads) {
    testenv::load_with("");
    ASSERT_EQ(CPL_SetTimings(5000, 8000, 0), RCPL_Ok);
    ASSERT_EQ(CPL_ChangeRS485Address(7), RCPL_Ok);
    session().crcMode = 0;
    std::thread([] {}).join();
    std::thread([] { CPL_VersionDLL(nullptr); }).join();
    EXPECT_EQ(session().commandTimeout, 5000);
    EXPECT_EQ(session().searchTimeout, 8000);
    EXPECT_EQ(session().rs485Mode, 1);
    EXPECT_EQ(session().rs485Address, 7);
    EXPECT_EQ(session().crcMode, 0);
}

TEST_F(Settings, WritingCreatesTheFolderAndReplacesTheFileWhole) {
    const std::string nested = testenv::dir() + "/etc/tavcpl/setup";
    setenv("TAVCPL_REGISTRY", nested.c_str(), 1);
    testenv::reload();  // no key yet: the folder and the file are made
    EXPECT_EQ(testenv::read_file(nested), "DEBUG Log=0\n");

    testenv::write_file(nested, "PORT=/dev/ttyACM0\r\nDEBUG Log=1\r\n");
    testenv::reload();
    EXPECT_EQ(tavcpl::trace::flag(), 1);
    // rewritten in one piece, no temporary left beside it
    EXPECT_EQ(testenv::read_file(nested), "PORT=/dev/ttyACM0\nDEBUG Log=1\n");
    EXPECT_EQ(std::system(("test $(ls " + testenv::dir() + "/etc/tavcpl | wc -l) -eq 1").c_str()), 0);

    setenv("TAVCPL_REGISTRY", testenv::registry_file().c_str(), 1);
}
