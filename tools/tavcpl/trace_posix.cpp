// The trace through a settings file of the run's own ("DEBUG Log=1",
// TAVCPL_REGISTRY), the log folder (TAVCPL_LOG_DIR), and the tool started
// again by exec.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "commands.h"
#include "trace.h"

namespace {

// The folder the trace goes to: made 0700 when missing (the trace holds
// every frame); a file is refused.
std::string trace_folder_problem(const std::string& dir) {
    std::error_code ec;
    if (std::filesystem::exists(dir, ec) && !std::filesystem::is_directory(dir, ec))
        return "the trace folder " + dir + " is a file; name a folder";
    if (!std::filesystem::exists(dir, ec)) {
        const mode_t before = ::umask(077);
        std::filesystem::create_directories(dir, ec);
        ::umask(before);
        if (ec) return "cannot create the trace folder " + dir + ": " + ec.message();
    }
    if (access(dir.c_str(), W_OK) != 0) return "cannot write to the trace folder " + dir;
    return "";
}

}  // namespace

int restart_traced(const std::string& dir, char** argv, const std::function<int(const std::string&)>& usage_error) {
    std::string problem = trace_folder_problem(dir);
    if (!problem.empty()) return usage_error(problem);
    char tmpl[] = "/tmp/tavcpl-trace-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) return usage_error("cannot create a settings file");
    const char line[] = "DEBUG Log=1\n";
    bool ok = write(fd, line, sizeof line - 1) == static_cast<ssize_t>(sizeof line - 1);
    close(fd);
    if (!ok) return usage_error("cannot write a settings file");
    setenv("TAVCPL_REGISTRY", tmpl, 1);
    setenv("TAVCPL_LOG_DIR", dir.c_str(), 1);
    setenv("TAVCPL_TOOL_TRACED", tmpl, 1);
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "tavcpl: cannot restart with tracing: %s\n", std::strerror(errno));
    unlink(tmpl);
    return kExitCoupler;
}

const char* traced_restart() { return std::getenv("TAVCPL_TOOL_TRACED"); }

void traced_restart_done(const char* settings) { unlink(settings); }
