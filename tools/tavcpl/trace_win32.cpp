// No --trace on Windows: the library's trace switch is "DEBUG Log" in its
// registry key, read when it loads, and its log goes to the Windows folder.
// Changing the machine's settings for one run of the tool would change them
// for every program that loads the library meanwhile.
#include "trace.h"

int restart_traced(const std::string&, char**, const std::function<int(const std::string&)>& usage_error) {
    return usage_error(
        "--trace is not available on Windows: the library traces every program that loads it when the DWORD "
        "\"DEBUG Log\" under HKEY_LOCAL_MACHINE\\SOFTWARE\\TAV\\TAVCPL.DLL\\SETUP is 1, to TAVCPL.LOG in the "
        "Windows folder");
}

const char* traced_restart() { return nullptr; }

void traced_restart_done(const char*) {}
