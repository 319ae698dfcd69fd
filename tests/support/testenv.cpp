/*
 * Gives the test process its own settings, INI and log files, and loads the library again when
 * they change. init() makes the folder and names it in environment variables, so it must run
 * before the library's attach. load_with() writes the files first and then reloads, while
 * reload_in_child() tries a load in a fork that can be killed if it hangs.
 */
#include "testenv.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "link/session.h"
#include "link/trace.h"

namespace testenv {

namespace {
std::string g_dir;
}

void init() {
    char tmpl[] = "/tmp/tavcpl-test-XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    g_dir = tmpl;
    // The final 1 replaces a value inherited from the shell.
    setenv("TAVCPL_REGISTRY", registry_file().c_str(), 1);
    setenv("TAVCPL_INI", ini_file().c_str(), 1);
    setenv("TAVCPL_LOG_DIR", g_dir.c_str(), 1);
}

void cleanup() {
    // Without a folder from init() there is nothing to remove.
    if (g_dir.empty()) return;
    std::string cmd = "rm -rf '" + g_dir + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", g_dir.c_str());
}

const std::string& dir() { return g_dir; }
std::string registry_file() { return g_dir + "/setup"; }
std::string ini_file() { return g_dir + "/TavCpl.ini"; }
std::string log_file() { return g_dir + "/TAVCPL.LOG"; }

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void remove_file(const std::string& path) { ::unlink(path.c_str()); }

void reload() {
    tavcpl::process_detach(false);
    tavcpl::process_attach();
}

int reload_in_child(int limitMs) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        reload();
        ::_exit(tavcpl::trace::flag());
    }
    // Polls every 10 ms so that a hung load cannot block the test. With limitMs 25 it looks at 0,
    // 10, 20 and 30, then kills the child and reaps it.
    for (int waited = 0;; waited += 10) {
        int status = 0;
        // An exit status holds only the flag's low 8 bits.
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (waited >= limitMs) break;
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

void load_with(const std::string& registry, const std::string& ini) {
    if (registry.empty()) remove_file(registry_file());
    else write_file(registry_file(), registry);
    if (ini.empty()) remove_file(ini_file());
    else write_file(ini_file(), ini);
    // Removed before the reload, so whatever the new load logs is kept.
    remove_file(log_file());
    reload();
}

}  // namespace testenv
