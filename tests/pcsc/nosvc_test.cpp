// Without a PC/SC service (the socket named is nobody's) the readers cannot
// be listed and a reader name cannot be opened.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tavcpl.h"

TEST(NoPcscService, ListingFailsAndAReaderDoesNotOpen) {
    uint32_t count = 77;
    EXPECT_EQ(CPL_GetPCSCNumDevices(&count), RCPL_Fail);
    EXPECT_EQ(count, 77u);
    EXPECT_EQ(CPL_Open("TAV Sim Reader 00 00"), RCPL_OpenCOMError);
    EXPECT_EQ(CPL_Open("TAV-RFID HLX4ZZ CCID 00 00"), RCPL_OpenCOMError);
}

// The tool says so, and list ends with status 1 (its serial ports still
// listed); a reader named on --port cannot be looked for.
TEST(NoPcscService, TheToolSaysThePcscServiceIsNotRunning) {
    struct Case {
        const char* args;
        const char* shows;
    };
    const Case cases[] = {
        {"list", "PC/SC service not running (is pcscd started?)"},
        {"--json list", "\"message\":\"PC/SC service not running (is pcscd started?)\""},
        {"--port 'TAV Sim' version", "no reader named TAV Sim: PC/SC service not running"},
    };
    for (const Case& c : cases) {
        const std::string cmd = std::string(TAVCPL_BUILD_DIR "/tavcpl ") + c.args + " 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        const int status = pclose(p);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.args << "\n" << out;
        EXPECT_NE(out.find(c.shows), std::string::npos) << c.args << "\n" << out;
    }
}
