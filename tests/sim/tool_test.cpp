// tavcpl-sim run as a user runs it: a process that prints its port, serves a
// version request sent through that port, and stops on SIGTERM.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>

#include "host.h"

extern char** environ;

using sim::Bytes;
using simtest::hex;
using simtest::Host;
using simtest::to_hex;
using std::chrono::milliseconds;

namespace {

struct Process {
    pid_t pid = -1;
    int out = -1;  // its standard output

    explicit Process(std::vector<std::string> args) {
        int pipefd[2];
        if (pipe(pipefd) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
        posix_spawn_file_actions_addclose(&fa, pipefd[0]);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(pipefd[1]);
        out = pipefd[0];
    }
    ~Process() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) ::close(out);
    }

    std::string line(milliseconds timeout) {
        std::string s;
        char c;
        for (;;) {
            pollfd p{out, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return s;
            if (read(out, &c, 1) != 1 || c == '\n') return s;
            s += c;
        }
    }

    // The exit status, or -1 if it has not ended within `timeout`.
    int wait(milliseconds timeout) {
        auto ended = std::async(std::launch::async, [p = pid] {
            int status = 0;
            waitpid(p, &status, 0);
            return status;
        });
        if (ended.wait_for(timeout) != std::future_status::ready) {
            kill(pid, SIGKILL);
            ended.wait();
            pid = -1;
            return -1;
        }
        pid = -1;
        return ended.get();
    }
};

TEST(Tool, ServesOnItsPortAndStopsOnSigterm) {
    std::string link = (std::filesystem::temp_directory_path() /
                        ("simtest-tool-" + std::to_string(getpid()))).string();
    Process sim({SIM_TOOL, "--link", link, "--version", "A"});
    ASSERT_GT(sim.pid, 0);
    std::string path = sim.line(milliseconds(5000));
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), path);

    Host host(path);
    ASSERT_TRUE(host.is_open());
    host.send(hex("80 02 01 01 00 50 3F"));
    EXPECT_EQ(to_hex(host.read(8, milliseconds(2000))), "01 03 01 01 41 00 B1 F7");

    pid_t pid = sim.pid;
    kill(pid, SIGTERM);
    int status = sim.wait(milliseconds(5000));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(link)) << "the link is taken away on the way out";
}

TEST(Tool, StartsWithTheCardAndModesAskedFor) {
    Process sim({SIM_TOOL, "--card", "b", "--plain"});
    std::string path = sim.line(milliseconds(5000));
    Host host(path);
    ASSERT_TRUE(host.is_open()) << path;
    // ISOB 1 hunt in plain form.
    host.send(hex("80 0A 01 03 00 00 01 00 00 01 00 00"));
    Bytes r = host.read(5, milliseconds(2000));
    EXPECT_EQ(to_hex(r), "01 10 01 03 01");
    EXPECT_EQ(to_hex(host.read(1, milliseconds(2000))), "03") << "type B";
}

}  // namespace
