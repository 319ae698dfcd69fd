// One process per coupler, and a coupler that comes and goes under load.
//
// The second process is the tavcpl tool, run as a user would run it while a
// host program has the coupler open: its open must fail, and its trace must
// say why. Then the coupler is pulled in the middle of a reply and plugged
// in again, a hundred times: each call ends at once and never with success
// for a reply that did not arrive whole, and the library opens the new
// device each time.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "simcoupler.h"
#include "unprivileged.h"

extern char** environ;

using namespace std::chrono_literals;

namespace {

// Runs the tool with its arguments; its exit status, -1 if it did not run.
int run_tool(std::vector<std::string> args) {
    args.insert(args.begin(), std::string(TAVCPL_BUILD_DIR) + "/tavcpl");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

struct SecondProcess : CouplerTest {};

TEST_F(SecondProcess, CannotOpenACouplerThatIsOpen) {
    const std::string trace = testenv::dir() + "/second";
    const std::string log = trace + "/TAVCPL.LOG";
    const std::string port = pty->path();

    // this process has the coupler open (the fixture's CPL_Open)
    EXPECT_EQ(run_tool({"--port", port, "--trace", trace, "version"}), 1);
    const std::string text = testenv::read_file(log);
    EXPECT_NE(text.find("port busy"), std::string::npos) << text;
    EXPECT_NE(text.find("[RCPL_OpenCOMError]"), std::string::npos) << text;
    // nothing of the second process reached the coupler
    EXPECT_TRUE(sent().empty()) << hexstring(sent());

    // once it is closed here, the other process can have it
    CPL_Close();
    testenv::remove_file(log);
    EXPECT_EQ(run_tool({"--port", port, "--trace", trace, "version"}), 0);
    EXPECT_EQ(testenv::read_file(log).find("port busy"), std::string::npos);
    // the lock went with the other process's descriptor
    ASSERT_EQ(CPL_Open(port.c_str()), RCPL_Ok);
}

// Holding a coupler locks out nobody once the hold ends: not after a close
// while the coupler's side keeps the terminal (the simulator does), not after
// the holder was killed. The lock that keeps a second process off lives and
// dies with the holder's descriptor; it still refuses another user while the
// coupler is open. The other process runs as an unprivileged user the test
// makes (root is let through exclusive terminals anyway).
TEST_F(SecondProcess, AnEndedHoldLocksNoUserOut) {
    UnprivilegedUser user;
    if (!user) GTEST_SKIP() << user.why();
    const std::string tool = std::string(TAVCPL_BUILD_DIR) + "/tavcpl";
    const std::string port = pty->path();
    ASSERT_EQ(::chmod(port.c_str(), 0666), 0);

    CPL_Close();
    EXPECT_EQ(user.run({tool, "--port", port, "version"}), 0) << "after a close";

    // a holder killed with the port open
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const char opened = CPL_Open(port.c_str()) == RCPL_Ok ? 'y' : 'n';
        (void)!::write(ready[1], &opened, 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char opened = 0;
    ASSERT_EQ(::read(ready[0], &opened, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(opened, 'y');
    EXPECT_EQ(user.run({tool, "--port", port, "version"}), 1) << "busy while the holder lives";
    ::kill(holder, SIGKILL);
    ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
    EXPECT_EQ(user.run({tool, "--port", port, "version"}), 0) << "after a kill -9";

    // while this process has it, the other user is refused
    ASSERT_EQ(CPL_Open(port.c_str()), RCPL_Ok);
    EXPECT_EQ(user.run({tool, "--port", port, "version"}), 1);
}

// Descriptors this process has open.
size_t open_descriptors() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

struct Replug : CouplerTest {};

TEST_F(Replug, AHundredUnplugsDuringACall) {
    const std::string link = testenv::dir() + "/coupler";
    pty->set_link(link);
    CPL_Close();
    ASSERT_EQ(CPL_Open(link.c_str()), RCPL_Ok);
    const int32_t timeout = 300;
    ASSERT_EQ(CPL_SetTimings(timeout, timeout, 0), RCPL_Ok);
    const std::string text = "SIM COUPLER V1.00 ON A LINE THAT COMES AND GOES";
    const Bytes version(text.begin(), text.end());
    const size_t wire = version.size() + 7;  // 01 LEN 01 01 text 00 CRC
    char got[CPL_VERSION_SIZE];
    // one round first, so that whatever is made once is made before counting
    ASSERT_EQ(CPL_VersionCPL(got), RCPL_Ok);
    const size_t descriptors = open_descriptors();

    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // a few calls that go through, then one during which the cable goes
        script.clear();
        script.on(0x01, 0x01).reply(version).times(3);
        for (int k = 0; k < 3; ++k) ASSERT_EQ(CPL_VersionCPL(got), RCPL_Ok);
        EXPECT_EQ(std::string(got), text);

        const size_t cut = static_cast<size_t>(round) % wire;  // every position of the reply
        script.on(0x01, 0x01).reply(version).unplug_after(cut);
        std::memset(got, 0, sizeof got);
        auto start = std::chrono::steady_clock::now();
        const ResultCode rc = CPL_VersionCPL(got);
        const auto spent = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(rc, RCPL_Timeout) << "cut after " << cut << " bytes";
        EXPECT_STREQ(got, "") << "no output from a reply that did not arrive";
        EXPECT_LT(spent, std::chrono::milliseconds(timeout)) << "the call ended at once";
        for (int i = 0; i < 100 && pty->plugged(); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_FALSE(pty->plugged());

        // unplugged: nothing can be written, and no call waits
        start = std::chrono::steady_clock::now();
        EXPECT_EQ(CPL_VersionCPL(got), RCPL_TXError);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(timeout));

        // plugged in again: a new terminal, which the library opens by the
        // name that follows it
        pty->replug();
        CPL_Close();
        ASSERT_EQ(CPL_Open(link.c_str()), RCPL_Ok);
        ASSERT_EQ(CPL_SetTimings(timeout, timeout, 0), RCPL_Ok);
        pty->clear_received();
        script.clear();
        ASSERT_EQ(CPL_VersionCPL(got), RCPL_Ok);
        EXPECT_FALSE(pty->received().empty()) << "the frame went to the new device";
    }
    // every old terminal was let go
    EXPECT_EQ(open_descriptors(), descriptors);
}

}  // namespace
