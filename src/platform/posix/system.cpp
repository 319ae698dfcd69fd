// Process, clock, local time, log file and dynamic libraries on POSIX.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/lifetime.h"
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

namespace {

// Every byte, in one write unless the system takes fewer at a time.
bool write_all(int fd, const char* p, size_t left) {
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// The log is a regular file the library appends to and never truncates.
// Made readable by its owner alone (a log shows the cards and frames a host
// handled); one that exists keeps its mode. A symlink at the path is not
// followed, and a FIFO or a device in the file's place is let go at once:
// the open does not wait for a reader, and no line is written to it.
int open_for_append(const std::string& path, struct stat& st) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                          0600);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The log file, kept open from one line to the next. It behaves as if it
// were opened for every line: before each line the file at the path is
// compared with the open one, and a file removed, renamed or replaced in
// between is let go and the path opened again (created when absent). A
// child of fork() shares the parent's open file, and with it the lock that
// keeps lines apart: it opens its own.
struct LogFile {
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    pid_t owner = 0;  // the process that opened it

    LogFile() = default;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile() { close(); }

    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    // The open file is still the one at path, and this process's own.
    bool current(const std::string& path) const {
        if (fd < 0 || owner != ::getpid()) return false;
#if defined(__linux__) && defined(STATX_INO)
        // only the identity: a full stat of a file just written costs as
        // much again
        struct statx sx;
        return ::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_INO, &sx) == 0 &&
               makedev(sx.stx_dev_major, sx.stx_dev_minor) == dev && sx.stx_ino == ino;
#else
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino;
#endif
    }

    bool open(const std::string& path) {
        struct stat st;
        fd = open_for_append(path, st);
        if (fd < 0) return false;
        dev = st.st_dev;
        ino = st.st_ino;
        owner = ::getpid();
        return true;
    }
};

// The open logs, the default coupler's and each other coupler's.
struct Logs {
    std::mutex mutex;
    std::map<unsigned, LogFile> files;
};

constinit Lasting<Logs> g_log;

}  // namespace

void close_log() { g_log.destroy(); }

void release_log(unsigned which) {
    Logs& logs = g_log.get();
    std::lock_guard<std::mutex> guard(logs.mutex);
    logs.files.erase(which);
}

std::string log_path(unsigned log) {
    const std::string& path = locations().log;
    if (log == 0) return path;
    // "…/TAVCPL.LOG" → "…/TAVCPL-2.LOG"
    return path.substr(0, path.size() - 4) + "-" + std::to_string(log) + ".LOG";
}

bool append_to_file(const std::string& path, const std::string& text) {
    struct stat st;
    int fd = open_for_append(path, st);
    if (fd < 0) return false;
    // held exclusively for the moment of one write, like the Windows file
    ::flock(fd, LOCK_EX);
    const bool ok = write_all(fd, text.data(), text.size());
    ::close(fd);
    return ok;
}

bool append_log_line(unsigned which, const char* text, size_t size) {
    Logs& logs = g_log.get();
    std::lock_guard<std::mutex> guard(logs.mutex);
    LogFile& log = logs.files[which];
    const std::string path = log_path(which);
    if (!log.current(path)) {
        // a child's close leaves the parent's file and lock as they are
        log.close();
        if (!log.open(path)) return false;
    }
    // held exclusively for the moment of one write, like the Windows file;
    // O_APPEND puts every line at the end, whoever wrote last
    ::flock(log.fd, LOCK_EX);
    const bool ok = write_all(log.fd, text, size);
    ::flock(log.fd, LOCK_UN);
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
