// --trace DIR: the library reads its settings when it loads, so tracing is
// arranged before that and the tool started again with it. trace_posix.cpp
// holds the way (a settings file and the log folder through the
// environment); on Windows the settings are the registry's, which the tool
// does not change for one run, so --trace is refused there (trace_win32.cpp).
#pragma once

#include <functional>
#include <string>

// Starts the tool again with the trace on, to DIR/TAVCPL.LOG; returns only
// when that failed, with the exit status: a problem of the user's goes to
// usage_error, one of the system's is said here.
int restart_traced(const std::string& dir, char** argv, const std::function<int(const std::string&)>& usage_error);

// In the restarted tool: the settings file made for it (TAVCPL_TOOL_TRACED),
// nullptr when this run is no restart.
const char* traced_restart();
// Removes what the restart made.
void traced_restart_done(const char* settings);
