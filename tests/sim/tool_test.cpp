// tavcpl-sim run as a user runs it: a process that prints its port, serves a
// version request sent through that port, and stops on SIGTERM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <sstream>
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

// The ISO B hunt in plain form; the card's identifier follows the type byte.
Bytes hunt_b(Host& host) {
    host.send(hex("80 0A 01 03 00 00 01 00 00 01 00 00"));
    return host.read_until_quiet(milliseconds(100));
}

std::string temp_path(const std::string& name) {
    return (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()))).string();
}

TEST(Tool, ServesSeveralCouplersEachWithItsOwnCard) {
    Process sim({SIM_TOOL, "--couplers", "3", "--card", "b", "--plain"});
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) paths.push_back(sim.line(milliseconds(5000)));
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), 3u);
    // coupler k's card: identifier 5A 11 22 33 with its last byte under k
    const char* const identifiers[] = {"5A 11 22 33", "5A 11 22 32", "5A 11 22 31"};
    for (int i = 0; i < 3; ++i) {
        Host host(paths[i]);
        ASSERT_TRUE(host.is_open()) << paths[i];
        const std::string r = to_hex(hunt_b(host));
        EXPECT_EQ(r.rfind("01 10 01 03 01 03 ", 0), 0u) << i << ": " << r;
        EXPECT_NE(r.find(identifiers[i]), std::string::npos) << i << ": " << r;
        for (int j = 0; j < 3; ++j) {
            if (j != i) {
                EXPECT_EQ(r.find(identifiers[j]), std::string::npos) << i << ": " << r;
            }
        }
    }
    kill(sim.pid, SIGTERM);
    int status = sim.wait(milliseconds(5000));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Tool, OneCouplerAskedForIsTheSingleOne) {
    // the same port line and the same card as a run without the option
    Process one({SIM_TOOL, "--couplers", "1", "--card", "b", "--plain"});
    Process plain({SIM_TOOL, "--card", "b", "--plain"});
    Host a(one.line(milliseconds(5000))), b(plain.line(milliseconds(5000)));
    ASSERT_TRUE(a.is_open());
    ASSERT_TRUE(b.is_open());
    EXPECT_EQ(to_hex(hunt_b(a)), to_hex(hunt_b(b)));
    EXPECT_EQ(one.line(milliseconds(200)), "") << "one port line only";
}

TEST(Tool, LinksEachCouplerAndTakesItsLinksAway) {
    const std::string link = temp_path("simtest-links");
    Process sim({SIM_TOOL, "--couplers", "2", "--link", link});
    const std::string first = sim.line(milliseconds(5000)), second = sim.line(milliseconds(5000));
    EXPECT_EQ(std::filesystem::read_symlink(link + "1").string(), first);
    EXPECT_EQ(std::filesystem::read_symlink(link + "2").string(), second);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    kill(sim.pid, SIGTERM);
    int status = sim.wait(milliseconds(5000));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_FALSE(std::filesystem::is_symlink(link + "1"));
    EXPECT_FALSE(std::filesystem::is_symlink(link + "2"));
}

// Whatever is at a link's path already stays as it was, and a link that
// cannot be made at all is no link a host could open: either way the tool
// ends with 1 before it prints a port, and the links it had made for the
// couplers before go with it.
TEST(Tool, NeverReplacesWhatIsAtTheLinkPathNorServesWithoutTheLink) {
    namespace fs = std::filesystem;
    const std::string link = temp_path("simtest-taken");
    const std::string elsewhere = temp_path("simtest-elsewhere");
    auto contents = [](const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string taken;  // the path the case's link would take
        std::function<void()> put;    // what is there before
        std::function<bool()> still;  // it is still there, as it was
    } const cases[] = {
        {"a file", {"--link", link}, link,
         [&] { std::ofstream(link) << "not the simulator's"; },
         [&] { return !fs::is_symlink(link) && contents(link) == "not the simulator's"; }},
        {"the second coupler's file", {"--couplers", "3", "--link", link}, link + "2",
         [&] { std::ofstream(link + "2") << "not the simulator's"; },
         [&] { return !fs::is_symlink(link + "2") && contents(link + "2") == "not the simulator's"; }},
        {"a folder", {"--link", link}, link,
         [&] { fs::create_directory(link); },
         [&] { return fs::is_directory(fs::symlink_status(link)) && fs::is_empty(link); }},
        {"a dangling link", {"--link", link}, link,
         [&] { fs::create_symlink(elsewhere, link); },
         [&] { return fs::is_symlink(link) && fs::read_symlink(link) == elsewhere; }},
        {"a missing folder", {"--link", link + "/no-folder/coupler"}, link + "/no-folder/coupler",
         [] {},
         [&] { return !fs::exists(fs::symlink_status(link)); }},
    };
    for (const Case& c : cases) {
        c.put();
        std::vector<std::string> args{SIM_TOOL};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Process sim(args);
        EXPECT_EQ(sim.line(milliseconds(5000)), "") << c.name << ": no port printed";
        int status = sim.wait(milliseconds(5000));
        ASSERT_TRUE(WIFEXITED(status)) << c.name;
        EXPECT_EQ(WEXITSTATUS(status), 1) << c.name;
        EXPECT_TRUE(c.still()) << c.name;
        for (const char* n : {"", "1", "2", "3"}) {
            if (link + n != c.taken) {
                EXPECT_FALSE(fs::is_symlink(link + n)) << c.name << ": " << link + n;
            }
        }
        std::error_code ignored;
        fs::remove_all(link, ignored);
        fs::remove(link + "2", ignored);
    }
}

// A host that cannot learn the port has nothing to open: standard output
// that takes no line ends the tool with 1 rather than serving unseen.
TEST(Tool, EndsWhenThePortCannotBeWritten) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/full", O_WRONLY, 0);
    std::string tool = SIM_TOOL;
    char* argv[] = {tool.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    auto ended = std::async(std::launch::async, [pid] {
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    });
    if (ended.wait_for(milliseconds(5000)) != std::future_status::ready) {
        kill(pid, SIGKILL);
        ended.wait();
        FAIL() << "still serving with nowhere to print its port";
    }
    int status = ended.get();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// Counts are checked whole, before they are narrowed: anything outside 1 to
// 256 is refused with the usage status, never wrapped.
TEST(Tool, RefusesCouplerCountsOutOfRange) {
    const char* const counts[] = {"0", "257", "65537", "4294967297", "99999999999", "-1", "+2", "2x", "", " 2"};
    for (const char* n : counts) {
        Process sim({SIM_TOOL, "--couplers", n});
        int status = sim.wait(milliseconds(5000));
        ASSERT_TRUE(WIFEXITED(status)) << n;
        EXPECT_EQ(WEXITSTATUS(status), 2) << "--couplers '" << n << "'";
        EXPECT_EQ(sim.line(milliseconds(100)), "") << n;
    }
}

// The hunt a PC/SC reader driver makes, in plain form: ISO B, ISO A and
// MIFARE at once.
Bytes hunt_all(Host& host) {
    host.send(hex("80 0A 01 03 00 00 01 11 00 01 00 00"));
    return host.read_until_quiet(milliseconds(100));
}

// A chosen field holds only the cards named: a hunt of every kind finds the
// first of them, whatever the default field would have put ahead of it.
TEST(Tool, AChosenFieldHoldsOnlyTheCardsNamed) {
    struct Case {
        std::string field;
        std::string hunt;  // the whole answer
    } const cases[] = {
        // Calypso: type 03, serial 5A CA 11 50, bit rate and frame size, its ATR
        {"calypso", "01 17 01 03 01 03 12 5A CA 11 50 00 81 3B 8F 80 01 80 5A 0A 01 03 20 03 11"},
        // MIFARE Classic 1K: SAK 08 and its serial
        {"mifare", "01 09 01 03 01 08 04 C1 4D 1F 2A"},
        // Ultralight EV1: SAK 00 and its serial
        {"ultralight", "01 0C 01 03 01 00 07 04 E1 5C 7A 21 3B 80"},
        {"ultralight-plain", "01 0C 01 03 01 00 07 04 E1 5C 7A 21 3B 80"},
        {"ultralight-c", "01 0C 01 03 01 00 07 04 E1 5C 7A 21 3B 80"},
        {"isoa", "01 0A 01 03 01 04 05 3B 80 80 01 01"},
        // in the order given
        {"mifare,calypso", "01 09 01 03 01 08 04 C1 4D 1F 2A"},
        {"calypso,mifare", "01 17 01 03 01 03 12 5A CA 11 50 00 81 3B 8F 80 01 80 5A 0A 01 03 20 03 11"},
        // the default field: the ISO A card first
        {"", "01 0A 01 03 01 04 05 3B 80 80 01 01"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{SIM_TOOL, "--plain"};
        if (!c.field.empty()) args.insert(args.end(), {"--field", c.field});
        Process sim(args);
        Host host(sim.line(milliseconds(5000)));
        ASSERT_TRUE(host.is_open()) << c.field;
        EXPECT_EQ(to_hex(hunt_all(host)), c.hunt) << c.field;
    }
}

TEST(Tool, RefusesAFieldOfUnknownCardsOrWithCard) {
    const std::vector<std::string> bad[] = {
        {"--field", "calypsoo"}, {"--field", ""}, {"--field", "calypso,"}, {"--field", "calypso,,mifare"},
        {"--field", "calypso", "--card", "a"}, {"--card", "none", "--field", "mifare"},
    };
    for (const auto& args : bad) {
        std::vector<std::string> all{SIM_TOOL};
        all.insert(all.end(), args.begin(), args.end());
        Process sim(all);
        int status = sim.wait(milliseconds(5000));
        ASSERT_TRUE(WIFEXITED(status)) << args[1];
        EXPECT_EQ(WEXITSTATUS(status), 2) << args[0] << " " << args[1];
        EXPECT_EQ(sim.line(milliseconds(100)), "") << args[1];
    }
}

}  // namespace
