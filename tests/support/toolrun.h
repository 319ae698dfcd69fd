// A program run as a user runs it from a shell: what it wrote on standard
// output and how it ended. The tool's tests name the tool by TAVCPL_TOOL.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

namespace testenv {

struct ShellRun {
    int status;       // the exit status, -1 when it did not exit by itself
    std::string out;  // standard output (with 2>&1 in the command, stderr too)
};

inline ShellRun run_shell(const std::string& command) {
    ShellRun r{-1, ""};
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

#ifdef TAVCPL_TOOL
// The tool with its standard output and standard error together, behind a
// wrapper command such as "timeout 5 " when one is given.
inline ShellRun run_tool(const std::string& args, const std::string& wrapper = "") {
    return run_shell(wrapper + std::string(TAVCPL_TOOL) + " " + args + " 2>&1");
}

// A command line of the tool, its exit status, the lines it shows and a
// text it never shows, standard output and standard error together.
struct ToolCase {
    const char* args;
    int status;
    std::vector<std::string> shows;
    const char* never = nullptr;
    const char* input = nullptr;  // a line on standard input: a key
};

inline void expect_tool_case(const ToolCase& c) {
    ShellRun r = c.input ? run_tool(c.args, std::string("printf '") + c.input + "\\n' | ") : run_tool(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
    for (const std::string& line : c.shows) EXPECT_NE(r.out.find(line), std::string::npos) << c.args << "\n" << r.out;
    if (c.never) {
        EXPECT_EQ(r.out.find(c.never), std::string::npos) << c.args << "\n" << r.out;
    }
}
#endif

}  // namespace testenv
