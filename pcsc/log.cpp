/*
 * Sends printf-style messages to pcscd's log_msg or, where the process has none, to standard
 * error. log_line first checks the level mask, so a filtered message is not formatted. The mask
 * and the log_msg address are each looked up on first use and then kept, so later changes to the
 * environment or Info.plist have no effect while the driver stays loaded.
 */
#include "log.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace tavcpl::ifd {

namespace {

// pcscd's priorities (debuglog.h)
constexpr int kPriorityDebug = 0, kPriorityInfo = 1, kPriorityCritical = 3;
constexpr unsigned kDefaultLevel = kLogCritical | kLogInfo;

using LogMsg = void (*)(int, const char*, ...);

// ifdLogLevel of the bundle's Info.plist: the driver sits in
// Contents/Linux/, the list two folders up.
unsigned plist_level() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&plist_level), &info) || !info.dli_fname) return kDefaultLevel;
    std::string path = info.dli_fname;
    // The first pass drops the file name, the second "Linux": x/Contents/Linux/a.so becomes
    // x/Contents.
    for (int up = 0; up < 2; ++up) {
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos) return kDefaultLevel;
        path.erase(slash);
    }
    std::ifstream in(path + "/Info.plist");
    if (!in) return kDefaultLevel;
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    const size_t key = s.find("<key>ifdLogLevel</key>");
    if (key == std::string::npos) return kDefaultLevel;
    const size_t open = s.find("<string>", key);
    if (open == std::string::npos) return kDefaultLevel;
    // 8 skips "<string>"; base 0 also takes hex, so 0x0F gives 15. Text without a number gives 0,
    // which silences the log, not the default.
    return static_cast<unsigned>(std::strtoul(s.c_str() + open + 8, nullptr, 0));
}

unsigned level() {
    static const unsigned value = [] {
        // An empty variable counts as unset.
        const char* env = std::getenv("TAVCPL_IFD_LOGLEVEL");
        if (env && *env) return static_cast<unsigned>(std::strtoul(env, nullptr, 0));
        return plist_level();
    }();
    return value;
}

LogMsg pcscd_log() {
    static const LogMsg f = reinterpret_cast<LogMsg>(dlsym(RTLD_DEFAULT, "log_msg"));
    return f;
}

}  // namespace

bool log_enabled(LogLevel l) { return (level() & l) != 0; }

void log_line(LogLevel l, const char* format, ...) {
    if (!log_enabled(l)) return;
    char text[512];
    va_list args;
    va_start(args, format);
    // Cuts the text to 511 characters.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const int priority = l == kLogCritical ? kPriorityCritical : l == kLogInfo ? kPriorityInfo : kPriorityDebug;
    if (LogMsg f = pcscd_log()) f(priority, "tavcpl: %s", text);
    else std::fprintf(stderr, "tavcpl: %s\n", text);
}

}  // namespace tavcpl::ifd
