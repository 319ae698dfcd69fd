// Process, clock, local time, log file and dynamic libraries on POSIX.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/posix/locations.h"

namespace tavcpl::platform {

std::string executable_path() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    return std::string(buf, static_cast<size_t>(n));
}

int platform_family() { return 0; }

// ------------------------------------------------------------- the log

std::string log_path() { return locations().logDir + "/TAVCPL.LOG"; }

bool append_to_file(const std::string& path, const std::string& text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // held exclusively for the moment of one write, like the Windows file
    ::flock(fd, LOCK_EX);
    const char* p = text.data();
    size_t left = text.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    ::close(fd);
    return ok;
}

LocalTime local_time() {
    time_t now = ::time(nullptr);
    struct tm t {};
    ::localtime_r(&now, &t);
    return LocalTime{t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec};
}

// --------------------------------------------------------------- clocks

namespace {
std::atomic<uint32_t (*)()> g_tick_source{nullptr};

uint32_t system_ticks() {
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}
}  // namespace

uint32_t tick_ms() {
    uint32_t (*source)() = g_tick_source.load();
    return source ? source() : system_ticks();
}

void set_tick_source(uint32_t (*source)()) { g_tick_source.store(source); }

void sleep_ms(uint32_t ms) {
    struct timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void pump_messages() {}

// ----------------------------------------------------- dynamic libraries

void* library_open(const char* name) { return ::dlopen(name, RTLD_NOW | RTLD_LOCAL); }
void* library_symbol(void* library, const char* name) { return library ? ::dlsym(library, name) : nullptr; }
void* library_entry(void* library, const char* name, int /*ordinal*/) { return library_symbol(library, name); }
void library_close(void* library) {
    if (library) ::dlclose(library);
}

}  // namespace tavcpl::platform
