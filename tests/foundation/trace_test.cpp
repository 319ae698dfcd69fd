// The trace log: line formats, result names, when a file is written at all.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <regex>
#include <vector>

#include "link/session.h"
#include "link/trace.h"
#include "tavcpl.h"
#include "testenv.h"

using namespace tavcpl;

namespace {

struct Tracing : testing::Test {
    void SetUp() override { testenv::load_with("DEBUG Log=1\n"); testenv::remove_file(testenv::log_file()); }
    void TearDown() override { testenv::load_with(""); }
    std::string log() const { return testenv::read_file(testenv::log_file()); }
};

}  // namespace

TEST(ResultNames, AsTheLogWritesThem) {
    const std::pair<uint32_t, const char*> names[] = {
        {RCPL_Ok, "RCPL_Ok"},
        {RCPL_OpenCOMError, "RCPL_OpenCOMError"},
        {RCPL_NoAnswer, "RCPL_NoAnswer"},
        {RCPL_CheckSum, "RCPL_CheckSum"},
        {RCPL_Fail, "RCPL_Fail"},
        {RCPL_CardNotFound, "RCPL_CardNotFound"},
        {RCPL_Timeout, "RCPL_Timeout"},
        {RCPL_DataWrong, "RCPL_DataWrong"},
        {RCPL_Overflow, "RCPL_Overflow"},
        {RCPL_ErrorSAM, "RCPL_ErrorSAM"},
        {RCPL_CPLNotFound, "RCPL_CPLNotFound"},
        {RCPL_BadATR, "RCPL_BadATR"},
        {RCPL_TXError, "RCPL_TXError"},
        {RCPL_UnknowClassCommand, "RCPL_UnknowClassCommand"},
        {0x8007, "Unknown Error = 8007"},
        {RCPL_SAMNotSelected, "Unknown Error = 8010"},
        {RCPL_InvalidParameter, "Unknown Error = 8012"},
        {0xABC, "Unknown Error = 0ABC"},
    };
    for (const auto& [code, name] : names) EXPECT_EQ(trace::result_name(code), name) << std::hex << code;
}

TEST(HexDump, EachBytePairFollowedByASpace) {
    const uint8_t bytes[] = {0x80, 0x02};
    EXPECT_EQ(trace::hex(bytes, 2), "80 02 ");
    EXPECT_EQ(trace::hex(nullptr, 5), "");
}

TEST_F(Tracing, StampedLineOfACommandWithoutCoupler) {
    EXPECT_EQ(CPL_VersionCPL(nullptr), RCPL_OpenCOMError);
    EXPECT_TRUE(std::regex_match(log(), std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d \[RCPL_OpenCOMError\] CPL_VersionCPL\r\n)")))
        << log();
}

TEST_F(Tracing, CodeZeroWritesTheTextAlone) {
    trace::log_text("hello", 0);
    trace::log_text("invalid", RCPL_InvalidParameter);
    std::string text = log();
    EXPECT_EQ(text.rfind("hello\r\n", 0), 0u);
    EXPECT_NE(text.find(" [Unknown Error = 8012] invalid\r\n"), std::string::npos);
}

TEST_F(Tracing, LongDumpIsWrittenWhole) {
    std::vector<uint8_t> bytes(3000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    std::string dump = trace::hex(bytes.data(), bytes.size());
    ASSERT_EQ(dump.size(), 9000u);
    EXPECT_EQ(trace::log_text(trace::format("CPL_SendReceive(%s , %d...)", dump.c_str(), 3000), RCPL_Ok), RCPL_Ok);
    std::string text = log();
    EXPECT_NE(text.find("FD FE FF 00 01 "), std::string::npos);
    EXPECT_NE(text.find("B6 B7  , 3000...)\r\n"), std::string::npos);
}

TEST(TraceOff, NoFileWhateverTheCalls) {
    testenv::load_with("DEBUG Log=0\n");
    CPL_VersionCPL(nullptr);
    CPL_SetTimings(1, 2, 3);
    CPL_Close();
    EXPECT_FALSE(testenv::file_exists(testenv::log_file()));
}

// The real shared object, loaded twice: each load appends its own
// "New Application" line to the same file.
TEST_F(Tracing, LogIsAppendedAcrossLoads) {
    const std::string path = std::string(TAVCPL_BUILD_DIR) + "/libtavcpl.so";
    for (int i = 0; i < 2; ++i) {
        void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        auto close = reinterpret_cast<ResultCode (*)()>(dlsym(lib, "CPL_Close"));
        ASSERT_NE(close, nullptr);
        EXPECT_EQ(close(), RCPL_Ok);
        dlclose(lib);
    }
    std::string text = log();
    std::regex line(R"(New Application - [^\r\n]+ -----\r\n\d\d/\d\d/\d{4} \d\d:\d\d:\d\d \[RCPL_Ok\] CPL_Close\( \)\r\n)");
    auto n = std::distance(std::sregex_iterator(text.begin(), text.end(), line), std::sregex_iterator());
    EXPECT_EQ(n, 2) << text;
}
