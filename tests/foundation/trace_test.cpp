// The trace log: line formats, result names, when a file is written at all.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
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

namespace {

const char* const kClosedVersionLine = R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d \[RCPL_OpenCOMError\] CPL_VersionCPL\r\n)";

// What became of the log between two traced calls: change() does it to the
// file at path and returns the text a file at path then holds.
struct LogChange {
    const char* name;
    std::string (*change)(const std::string& path);
    bool keptAside;  // the old file lives on at path + ".old"
    bool created;    // the next line creates the file at path
};

const LogChange kLogChanges[] = {
    {"Removed",
     [](const std::string& path) {
         testenv::remove_file(path);
         return std::string();
     },
     false, true},
    {"Renamed",
     [](const std::string& path) {
         EXPECT_EQ(std::rename(path.c_str(), (path + ".old").c_str()), 0);
         return std::string();
     },
     true, true},
    {"ReplacedByAnotherFile",
     [](const std::string& path) {
         const std::string other = "another file\r\n";
         testenv::write_file(path + ".new", other);
         EXPECT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
         return other;
     },
     false, false},
    {"RenamedAndAnotherPutInItsPlace",
     [](const std::string& path) {
         EXPECT_EQ(std::rename(path.c_str(), (path + ".old").c_str()), 0);
         const std::string other = "rotated\r\n";
         testenv::write_file(path, other);
         return other;
     },
     true, false},
};

void PrintTo(const LogChange& c, std::ostream* os) { *os << c.name; }

struct LogChanged : Tracing, testing::WithParamInterface<LogChange> {};

mode_t current_umask() {
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
}

// The descriptors of this process open on path.
int descriptors_on(const std::string& path) {
    struct stat want;
    if (::stat(path.c_str(), &want) != 0) return 0;
    int n = 0;
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return -1;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        struct stat st;
        const std::string fd = std::string("/proc/self/fd/") + e->d_name;
        if (::stat(fd.c_str(), &st) == 0 && st.st_dev == want.st_dev && st.st_ino == want.st_ino) ++n;
    }
    ::closedir(d);
    return n;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

}  // namespace

// The log behaves as if it were opened for every line, whatever was done to
// the file in between.
TEST_P(LogChanged, NextLineGoesToTheFileAtThePath) {
    const LogChange& c = GetParam();
    const std::string path = testenv::log_file();
    EXPECT_EQ(CPL_VersionCPL(nullptr), RCPL_OpenCOMError);
    const std::string before = log();
    ASSERT_TRUE(std::regex_match(before, std::regex(kClosedVersionLine))) << before;

    const std::string start = c.change(path);
    EXPECT_EQ(CPL_VersionCPL(nullptr), RCPL_OpenCOMError);

    const std::string after = log();
    ASSERT_EQ(after.compare(0, start.size(), start), 0) << after;
    EXPECT_TRUE(std::regex_match(after.substr(start.size()), std::regex(kClosedVersionLine))) << after;
    if (c.keptAside) {
        EXPECT_EQ(testenv::read_file(path + ".old"), before);
    }
    if (c.created) {
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // a log shows the frames a host exchanged: its owner's alone
        EXPECT_EQ(st.st_mode & 0777, 0600 & ~current_umask());
    }
    testenv::remove_file(path + ".old");
}

INSTANTIATE_TEST_SUITE_P(All, LogChanged, testing::ValuesIn(kLogChanges),
                         [](const testing::TestParamInfo<LogChange>& i) { return i.param.name; });

// Processes tracing at once, the children of one whose log was already open:
// every line arrives whole, each process's lines in their order.
TEST_F(Tracing, ProcessesTracingAtOnceWriteWholeLines) {
    trace::log_text("parent", RCPL_Ok);
    constexpr int kChildren = 4;
    constexpr int kLines = 150;
    const std::string pad(3000, 'x');  // far more than a pipe writes at once
    std::vector<pid_t> children;
    for (int c = 0; c < kChildren; ++c) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < kLines; ++i)
                trace::log_text("child " + std::to_string(c) + " line " + std::to_string(i) + " " + pad, RCPL_Ok);
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    trace::log_text("parent again", RCPL_Ok);

    const std::vector<std::string> lines = split_lines(log());
    ASSERT_EQ(lines.size(), size_t(kChildren * kLines + 2));
    const std::string stamp = R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d \[RCPL_Ok\] )";
    EXPECT_TRUE(std::regex_match(lines.front(), std::regex(stamp + "parent"))) << lines.front();
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex(stamp + "parent again"))) << lines.back();
    const std::regex childLine(stamp + "child (\\d) line (\\d+) x{3000}");
    std::map<int, int> next;  // the line each child is expected to write next
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, childLine)) << "line " << i << ": " << lines[i].substr(0, 80);
        const int child = std::stoi(m[1]);
        EXPECT_EQ(std::stoi(m[2]), next[child]++) << "child " << child;
    }
    for (int c = 0; c < kChildren; ++c) EXPECT_EQ(next[c], kLines) << "child " << c;
}

// A load opens the log for its "New Application" line and its unload lets it
// go, so no descriptor outlives the library.
TEST_F(Tracing, UnloadClosesTheLog) {
    EXPECT_EQ(CPL_VersionCPL(nullptr), RCPL_OpenCOMError);
    const std::string path = testenv::log_file();
    const int own = descriptors_on(path);
    const std::string lib = std::string(TAVCPL_BUILD_DIR) + "/libtavcpl.so";
    void* handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    EXPECT_EQ(descriptors_on(path), own + 1);
    dlclose(handle);
    EXPECT_EQ(descriptors_on(path), own);
    EXPECT_NE(log().find("New Application - "), std::string::npos) << log();
}

// The folder of the log is read when the library loads; a load that names
// another one sends the next lines there, and leaves the old file alone.
TEST_F(Tracing, LogFollowsTheFolderReadAtLoad) {
    EXPECT_EQ(CPL_VersionCPL(nullptr), RCPL_OpenCOMError);
    const std::string first = log();
    const std::string other = testenv::dir() + "/elsewhere";
    ASSERT_EQ(::mkdir(other.c_str(), 0755), 0);
    ::setenv("TAVCPL_LOG_DIR", other.c_str(), 1);
    testenv::reload();
    EXPECT_EQ(CPL_VersionCPL(nullptr), RCPL_OpenCOMError);
    ::setenv("TAVCPL_LOG_DIR", testenv::dir().c_str(), 1);

    EXPECT_EQ(log(), first);
    const std::string moved = testenv::read_file(other + "/TAVCPL.LOG");
    EXPECT_TRUE(std::regex_match(moved, std::regex(std::string("New Application - [^\r\n]+ -----\r\n") +
                                                   kClosedVersionLine)))
        << moved;
    testenv::remove_file(other + "/TAVCPL.LOG");
    ::rmdir(other.c_str());
}

namespace {

// What a traced call finds at the log's path. A FIFO (read or not) or a
// symlink is not written through and holds up no call; an existing log
// keeps its mode and everything it held; the call's line goes to a regular
// file only.
struct LogAtPath {
    const char* name;
    std::function<void(const std::string& path)> put;
    std::function<void(const std::string& path)> check;
};

int g_reader = -1;  // the FIFO's reader, for the row that has one

const LogAtPath kLogsAtPath[] = {
    {"FifoWithoutReader", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
     [](const std::string& path) {
         struct stat st {};
         ASSERT_EQ(::lstat(path.c_str(), &st), 0);
         EXPECT_TRUE(S_ISFIFO(st.st_mode));
     }},
    {"FifoWithAReader",
     [](const std::string& path) {
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
         g_reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
         ASSERT_GE(g_reader, 0);
     },
     [](const std::string&) {
         char buf[64];
         EXPECT_LE(::read(g_reader, buf, sizeof buf), 0) << "a line went into the FIFO";
         ::close(g_reader);
         g_reader = -1;
     }},
    {"SymlinkToAnotherFile",
     [](const std::string& path) {
         testenv::write_file(path + ".target", "someone else's\n");
         ASSERT_EQ(::symlink((path + ".target").c_str(), path.c_str()), 0);
     },
     [](const std::string& path) {
         EXPECT_EQ(testenv::read_file(path + ".target"), "someone else's\n");
         testenv::remove_file(path + ".target");
     }},
    {"ExistingLogKeepsItsModeAndLines",
     [](const std::string& path) {
         testenv::write_file(path, "collected from the field\r\n");
         ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
     },
     [](const std::string& path) {
         struct stat st {};
         ASSERT_EQ(::stat(path.c_str(), &st), 0);
         EXPECT_EQ(st.st_mode & 07777, 0640u);
         const std::string text = testenv::read_file(path);
         EXPECT_EQ(text.rfind("collected from the field\r\n", 0), 0u) << text;
         EXPECT_NE(text.find("CPL_Open("), std::string::npos) << text;
     }},
};

void PrintTo(const LogAtPath& c, std::ostream* os) { *os << c.name; }

struct LogAtLoad : Tracing, testing::WithParamInterface<LogAtPath> {};

}  // namespace

TEST_P(LogAtLoad, OnlyARegularFileIsWritten) {
    const LogAtPath& c = GetParam();
    const std::string path = testenv::log_file();
    testenv::reload();  // nothing held open from before
    testenv::remove_file(path);  // the load's own line made it
    c.put(path);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CPL_Open("/nonexistent/tavcpl-port"), RCPL_OpenCOMError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    c.check(path);
    testenv::remove_file(path);
}

INSTANTIATE_TEST_SUITE_P(All, LogAtLoad, testing::ValuesIn(kLogsAtPath),
                         [](const testing::TestParamInfo<LogAtPath>& i) { return i.param.name; });

// A line break in a text that reaches the log (a port name a host passed on)
// is written escaped: every line of the file is one the library wrote.
TEST_F(Tracing, LineBreaksInATextAreEscaped) {
    const std::string forged = "COM9\r\n01/01/2027 00:00:00 [RCPL_Ok] CPL_Open(COM1)\nX";
    EXPECT_EQ(CPL_Open(forged.c_str()), RCPL_OpenCOMError);
    const std::vector<std::string> lines = split_lines(log());
    ASSERT_FALSE(lines.empty());
    const std::string& last = lines.back();
    EXPECT_NE(last.find("COM9\\r\\n01/01/2027 00:00:00 [RCPL_Ok] CPL_Open(COM1)\\nX"), std::string::npos) << last;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        EXPECT_EQ(line.find('\r'), std::string::npos) << line;
        EXPECT_EQ(line.rfind("01/01/2027", 0), std::string::npos) << "a forged line: " << line;
    }
}
