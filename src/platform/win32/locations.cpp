// Where the library finds its INI file and writes its log on Windows: beside
// the host executable, and in the Windows directory. Both are fixed when the
// library loads.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/lifetime.h"
#include "platform/platform.h"

namespace tavcpl::platform {

namespace {

// Built on first use: DllMain fills them before other files' globals may
// have been constructed.
struct Locations {
    std::string ini;
    std::string log;
};

constinit Lasting<Locations> g_locations;

Locations& stored() { return g_locations.get(); }

// Drive and directory of a path, with the separator that ends them.
std::string directory_of(const std::string& path) {
    size_t sep = path.find_last_of("\\/:");
    return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

std::string windows_directory() {
    char buf[MAX_PATH + 1];
    UINT n = GetWindowsDirectoryA(buf, sizeof buf);
    if (n == 0 || n >= sizeof buf) return "";
    return std::string(buf, n);
}

}  // namespace

std::string executable_path() {
    // paths may exceed MAX_PATH on systems with long path support
    std::string buf(MAX_PATH, '\0');
    for (;;) {
        DWORD n = GetModuleFileNameA(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return "";
        if (n < buf.size()) {
            buf.resize(n);
            return buf;
        }
        if (buf.size() >= 32768) return "";
        buf.resize(buf.size() * 2);
    }
}

void unload_locations() { g_locations.destroy(); }

void load_locations() {
    stored().ini = directory_of(executable_path()) + "TavCpl.ini";
    std::string dir = windows_directory();
    // a root directory ("C:\") already ends in the separator
    if (!dir.empty() && dir.back() == '\\') dir.pop_back();
    stored().log = dir + "\\TAVCPL.LOG";
}

std::string ini_path() { return stored().ini; }

std::string log_path(unsigned log) {
    const std::string& path = stored().log;
    if (log == 0) return path;
    // "…\TAVCPL.LOG" → "…\TAVCPL-2.LOG"
    return path.substr(0, path.size() - 4) + "-" + std::to_string(log) + ".LOG";
}

}  // namespace tavcpl::platform
