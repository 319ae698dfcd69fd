// What the tool finds out about a port the library could not open; the
// system's own part of it: open_failure_posix.cpp, open_failure_win32.cpp.
#pragma once

#include <string>

#include "tavcpl.h"

struct Finding {
    const char* cause;  // "missing", "permission", "busy", "not a serial port", "no answer", "not opened"
    std::string message, hint;
};

// Looks at the port itself: which of the causes it is, and what to do.
Finding examine_open_failure(const std::string& port, ResultCode rc);
