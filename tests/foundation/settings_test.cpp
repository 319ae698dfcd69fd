// Settings at load: the trace switch in the settings store, the INI switches,
// and that the host's threads do not put them back to their defaults.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "link/session.h"
#include "link/trace.h"
#include "tavcpl.h"
#include "platform/platform.h"
#include "testenv.h"
#include "unprivileged.h"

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

namespace {

// The store as a load finds it, and whether the load must write it.
struct StoreAtLoad {
    const char* name;
    const char* before;  // nullptr: no store at all
    bool rewritten;
    const char* after;
};

const StoreAtLoad kStoresAtLoad[] = {
    {"TraceOn", "DEBUG Log=1\n", false, "DEBUG Log=1\n"},
    {"TraceOffBesideOtherValues", "# installer\nPORT=/dev/ttyACM0\nDEBUG Log=0\n", false,
     "# installer\nPORT=/dev/ttyACM0\nDEBUG Log=0\n"},
    {"TraceSwitchOfAnotherValue", "DEBUG Log=2\n", false, "DEBUG Log=2\n"},
    {"KeyWithoutTheValue", "PORT=COM3\n", false, "PORT=COM3\n"},
    {"NoStore", nullptr, true, "DEBUG Log=0\n"},
    {"ValueWiderThanItsFirstByte", "DEBUG Log=257\n", true, "DEBUG Log=1\n"},
    {"TextValue", "DEBUG Log=on\n", true, "DEBUG Log=111\n"},
    {"LineEndsOfAnotherSystem", "DEBUG Log=1\r\n", true, "DEBUG Log=1\n"},
};

void PrintTo(const StoreAtLoad& c, std::ostream* os) { *os << c.name; }

struct StoreLoaded : Settings, testing::WithParamInterface<StoreAtLoad> {};

// A time long past: a file written at the load bears a later one.
constexpr time_t kOldTime = 1000000000;

void age(const std::string& path) {
    const struct timespec times[2] = {{kOldTime, 0}, {kOldTime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The file at path is still the one aged before: same inode, same time.
::testing::AssertionResult untouched(const std::string& path, const struct stat& aged) {
    struct stat now;
    if (::stat(path.c_str(), &now) != 0) return ::testing::AssertionFailure() << path << " is gone";
    if (now.st_ino != aged.st_ino) return ::testing::AssertionFailure() << "another file took its place";
    if (now.st_mtim.tv_sec != kOldTime || now.st_mtim.tv_nsec != 0)
        return ::testing::AssertionFailure() << "modified at " << now.st_mtim.tv_sec;
    return ::testing::AssertionSuccess();
}

}  // namespace

// The store is written at load only when the trace switch is missing from a
// missing store or would read otherwise once written; a second load finds it
// as the first left it and writes nothing.
TEST_P(StoreLoaded, WrittenOnlyWhenItWouldChange) {
    const StoreAtLoad& c = GetParam();
    const std::string path = testenv::registry_file();
    struct stat aged {};
    if (c.before) {
        testenv::write_file(path, c.before);
        age(path);
        ASSERT_EQ(::stat(path.c_str(), &aged), 0);
    } else {
        testenv::remove_file(path);
    }
    testenv::reload();
    EXPECT_EQ(testenv::read_file(path), c.after);
    if (c.before) {
        const ::testing::AssertionResult same = untouched(path, aged);
        EXPECT_EQ(bool(same), !c.rewritten) << same.message();
    }

    age(path);
    ASSERT_EQ(::stat(path.c_str(), &aged), 0);
    testenv::reload();
    EXPECT_TRUE(untouched(path, aged)) << "second load";
    EXPECT_EQ(testenv::read_file(path), c.after);
}

INSTANTIATE_TEST_SUITE_P(All, StoreLoaded, testing::ValuesIn(kStoresAtLoad),
                         [](const testing::TestParamInfo<StoreAtLoad>& i) { return i.param.name; });

// An unchanged store that could not have been written is treated as one that
// failed to be: tracing is on, yet no "New Application" line is written.
TEST_F(Settings, UnchangedStoreThatCannotBeWrittenWritesNoNewApplicationLine) {
    if (::geteuid() == 0) GTEST_SKIP() << "every folder is writable to root";
    const std::string folder = testenv::dir() + "/readonly";
    const std::string store = folder + "/setup";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    testenv::write_file(store, "DEBUG Log=1\n");
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    ::setenv("TAVCPL_REGISTRY", store.c_str(), 1);
    testenv::remove_file(testenv::log_file());
    testenv::reload();
    ::setenv("TAVCPL_REGISTRY", testenv::registry_file().c_str(), 1);
    ::chmod(folder.c_str(), 0755);

    EXPECT_EQ(tavcpl::trace::flag(), 1);
    EXPECT_EQ(testenv::read_file(testenv::log_file()).find("New Application"), std::string::npos);
    testenv::remove_file(store);
    ::rmdir(folder.c_str());
}

namespace {

// What a load finds in the place of the settings store, the INI file or the
// log, and what it must leave there. The load runs in a child: it must end
// within a second, with the trace flag of the row, whatever the file is; a
// FIFO, a device or a file far larger than any settings file is neither
// waited on, nor read, nor rewritten, and a symlinked store stays a link.
struct FileAtLoad {
    const char* name;
    std::function<void()> put;    // what the load finds
    int flag;                     // the trace flag it reads
    std::function<void()> check;  // what it left
};

constexpr int kLoadLimitMs = 1000;

mode_t mode_of(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

void make_fifo(const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }

void link_to(const std::string& target, const std::string& path) {
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
}

std::string real_store() { return testenv::dir() + "/real-setup"; }

void write_with_mode(const std::string& path, const std::string& text, mode_t mode) {
    testenv::write_file(path, text);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// A store of 300 MB that begins with the trace switch, holes after it.
constexpr off_t kHugeStore = 300ll << 20;
struct stat g_huge {};
void make_huge_store() {
    testenv::write_file(testenv::registry_file(), "DEBUG Log=1\n");
    ASSERT_EQ(::truncate(testenv::registry_file().c_str(), kHugeStore), 0);
    ASSERT_EQ(::stat(testenv::registry_file().c_str(), &g_huge), 0);
}

const FileAtLoad kFilesAtLoad[] = {
    {"StoreIsAFifo", [] { make_fifo(testenv::registry_file()); }, 0,
     [] { EXPECT_TRUE(S_ISFIFO(mode_of(testenv::registry_file()))); }},
    {"IniIsAFifo",
     [] {
         testenv::write_file(testenv::registry_file(), "DEBUG Log=1\n");
         make_fifo(testenv::ini_file());
     },
     1, [] { EXPECT_TRUE(S_ISFIFO(mode_of(testenv::ini_file()))); }},
    {"LogIsAFifo",
     [] {
         testenv::write_file(testenv::registry_file(), "DEBUG Log=1\n");
         make_fifo(testenv::log_file());
     },
     1, [] { EXPECT_TRUE(S_ISFIFO(mode_of(testenv::log_file()))); }},
    {"StoreIsDevZero", [] { link_to("/dev/zero", testenv::registry_file()); }, 0,
     [] { EXPECT_TRUE(S_ISLNK(mode_of(testenv::registry_file()))); }},
    {"IniIsDevZero",
     [] {
         testenv::write_file(testenv::registry_file(), "DEBUG Log=1\n");
         link_to("/dev/zero", testenv::ini_file());
     },
     1, [] { EXPECT_TRUE(S_ISLNK(mode_of(testenv::ini_file()))); }},
    {"HugeStoreIsNeitherReadNorRewritten", make_huge_store, 0,
     [] {
         struct stat now {};
         ASSERT_EQ(::stat(testenv::registry_file().c_str(), &now), 0);
         EXPECT_EQ(now.st_ino, g_huge.st_ino);
         EXPECT_EQ(now.st_size, kHugeStore);
         EXPECT_EQ(now.st_mtim.tv_sec, g_huge.st_mtim.tv_sec);
         EXPECT_EQ(now.st_mtim.tv_nsec, g_huge.st_mtim.tv_nsec);
     }},

    // a symlinked store is read through the link and written through it:
    // the link stays, its target keeps its mode
    {"SymlinkedStoreStaysALink",
     [] {
         write_with_mode(real_store(), "DEBUG Log=1\n", 0600);
         link_to(real_store(), testenv::registry_file());
     },
     1,
     [] {
         EXPECT_TRUE(S_ISLNK(mode_of(testenv::registry_file())));
         EXPECT_EQ(mode_of(real_store()) & 07777, 0600u);
         EXPECT_EQ(testenv::read_file(real_store()), "DEBUG Log=1\n");
         testenv::remove_file(real_store());
     }},
    {"SymlinkedStoreIsRewrittenThroughTheLink",
     [] {
         write_with_mode(real_store(), "# kept\nDEBUG Log=on\n", 0600);
         link_to(real_store(), testenv::registry_file());
     },
     111,
     [] {
         EXPECT_TRUE(S_ISLNK(mode_of(testenv::registry_file())));
         EXPECT_EQ(mode_of(real_store()) & 07777, 0600u);
         EXPECT_EQ(testenv::read_file(real_store()), "# kept\nDEBUG Log=111\n");
         testenv::remove_file(real_store());
     }},
    {"LinkLeadingNowhereIsNotReplaced", [] { link_to(real_store(), testenv::registry_file()); }, 0,
     [] {
         EXPECT_TRUE(S_ISLNK(mode_of(testenv::registry_file())));
         EXPECT_FALSE(testenv::file_exists(real_store()));
     }},
    {"RewrittenStoreKeepsItsMode", [] { write_with_mode(testenv::registry_file(), "DEBUG Log=on\n", 0640); }, 111,
     [] {
         EXPECT_EQ(mode_of(testenv::registry_file()) & 07777, 0640u);
         EXPECT_EQ(testenv::read_file(testenv::registry_file()), "DEBUG Log=111\n");
     }},
    {"CreatedStoreIsTheOwnersAlone", [] {}, 0,
     [] {
         EXPECT_EQ(mode_of(testenv::registry_file()) & 07777, 0600u);
         EXPECT_EQ(testenv::read_file(testenv::registry_file()), "DEBUG Log=0\n");
     }},
};

void PrintTo(const FileAtLoad& c, std::ostream* os) { *os << c.name; }

struct FileLoaded : Settings, testing::WithParamInterface<FileAtLoad> {};

}  // namespace

TEST_P(FileLoaded, NeverHoldsUpALoad) {
    const FileAtLoad& c = GetParam();
    for (const std::string& path : {testenv::registry_file(), testenv::ini_file(), testenv::log_file()})
        testenv::remove_file(path);
    c.put();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(testenv::reload_in_child(kLoadLimitMs), c.flag) << "-1: the load did not end";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kLoadLimitMs));
    c.check();
}

INSTANTIATE_TEST_SUITE_P(All, FileLoaded, testing::ValuesIn(kFilesAtLoad),
                         [](const testing::TestParamInfo<FileAtLoad>& i) { return i.param.name; });

// A host that runs setgid (or setuid) takes the built-in places, whatever
// the environment of whoever started it names: the settings store it names
// does not turn tracing on, and no log goes to the folder it names. The
// same program without the bit follows the environment. Both run as an
// unprivileged user the test makes; the host is the tool, which loads the
// library.
TEST_F(Settings, SetgidHostIgnoresTheEnvironment) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // LeakSanitizer cannot run in a setgid program and ends it with a fatal error
    GTEST_SKIP() << "a sanitizer build: its runtime does not run setgid (the other builds run this test)";
#endif
    UnprivilegedUser user;
    if (!user) GTEST_SKIP() << user.why();
    char tmpl[] = "/tmp/tavcpl-setgid-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    const std::string logs = dir + "/logs";
    ASSERT_EQ(::mkdir(logs.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(logs.c_str(), 0777), 0);
    // the store in a folder the user may write, as a load that traces wants
    const std::string store = logs + "/setup";
    testenv::write_file(store, "DEBUG Log=1\n");
    ASSERT_EQ(::chmod(store.c_str(), 0666), 0);
    const std::string plain = dir + "/plain", setgid = dir + "/setgid";
    const std::string tool = std::string(TAVCPL_BUILD_DIR) + "/tavcpl";
    ASSERT_EQ(std::system(("cp " + tool + " " + plain + " && cp " + tool + " " + setgid).c_str()), 0);
    // a group the user is not in
    const gid_t group = user.gid() == 0 ? 1 : 0;
    ASSERT_EQ(::chown(setgid.c_str(), 0, group), 0);
    ASSERT_EQ(::chmod(setgid.c_str(), 02755), 0);

    const std::string saved[] = {std::getenv("TAVCPL_REGISTRY"), std::getenv("TAVCPL_LOG_DIR")};
    ::setenv("TAVCPL_REGISTRY", store.c_str(), 1);
    ::setenv("TAVCPL_LOG_DIR", logs.c_str(), 1);
    const std::string log = logs + "/TAVCPL.LOG";
    EXPECT_EQ(user.run({plain, "--version"}), 0);
    EXPECT_NE(testenv::read_file(log).find("New Application - "), std::string::npos) << "the plain host traces";
    testenv::remove_file(log);
    EXPECT_EQ(user.run({setgid, "--version"}), 0);
    EXPECT_FALSE(testenv::file_exists(log)) << testenv::read_file(log);
    EXPECT_EQ(testenv::read_file(store), "DEBUG Log=1\n");
    ::setenv("TAVCPL_REGISTRY", saved[0].c_str(), 1);
    ::setenv("TAVCPL_LOG_DIR", saved[1].c_str(), 1);
    ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}
