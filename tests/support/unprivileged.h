// A user without privileges, made by the test for its own runs and removed
// when it goes: the cases that must hold for every user, not only root's.
// Only root can make one; without root the user is empty and the test says
// it is skipped.
//
//   UnprivilegedUser user;
//   if (!user) GTEST_SKIP() << user.why();
//   EXPECT_EQ(user.run({"/bin/true"}), 0);
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class UnprivilegedUser {
public:
    UnprivilegedUser() {
        if (::geteuid() != 0) {
            why_ = "not root: no unprivileged user can be made to run the case as";
            return;
        }
        const std::string name = "tavcpl-t" + std::to_string(::getpid());
        // useradd waits for nobody: another test process may hold the lock
        // on the user database for a moment
        for (int attempt = 0; attempt < 20 && name_.empty(); ++attempt) {
            const std::string cmd =
                "useradd --system --no-create-home --shell /usr/sbin/nologin " + name + " >/dev/null 2>&1";
            if (std::system(cmd.c_str()) == 0) name_ = name;
            else std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const struct passwd* pw = name_.empty() ? nullptr : ::getpwnam(name_.c_str());
        if (!pw) {
            why_ = "useradd could not make an unprivileged user";
            name_.clear();
            return;
        }
        uid_ = pw->pw_uid;
        gid_ = pw->pw_gid;
    }
    ~UnprivilegedUser() {
        for (int attempt = 0; attempt < 20 && !name_.empty(); ++attempt) {
            if (std::system(("userdel " + name_ + " >/dev/null 2>&1").c_str()) == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    UnprivilegedUser(const UnprivilegedUser&) = delete;
    UnprivilegedUser& operator=(const UnprivilegedUser&) = delete;

    explicit operator bool() const { return !name_.empty(); }
    const std::string& why() const { return why_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }

    // Runs the program as the user, its output dropped; its exit status, -1
    // when it did not run or did not exit.
    int run(std::vector<std::string> args) const {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid < 0) return -1;
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) {
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0) ::_exit(126);
            ::execve(argv[0], argv.data(), environ);
            ::_exit(127);
        }
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

private:
    std::string name_, why_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};
