// What the tool finds out about a port the library could not open, and what
// it says when there is no PC/SC service; the system's own part of it:
// open_failure_posix.cpp, open_failure_win32.cpp.
#pragma once

#include <string>

#include "tavcpl.h"

struct Finding {
    const char* cause;  // "missing", "permission", "busy", "not a serial port", "no answer", "not opened"
    std::string message, hint;
};

// Looks at the port itself: which of the causes it is, and what to do.
Finding examine_open_failure(const std::string& port, ResultCode rc);

// No PC/SC service to ask: what is said, and what to do about it.
struct ServiceAdvice {
    const char* message;
    const char* hint;
};
ServiceAdvice pcsc_service_missing();
