/*
 * Converts between hex text and bytes, and drives a serial device from the host's side. The
 * descriptor is non-blocking, so both reads do their waiting in poll. A failed open shows only in
 * is_open, while a failed write throws. A read that times out or fails returns what it has so far.
 */
#include "host.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace simtest {

using Clock = std::chrono::steady_clock;

// Skips whatever is not a hex digit, even inside a pair: "8 0" gives 8 << 4 | 0 = 0x80. An odd
// last digit is dropped.
Bytes hex(std::string_view text) {
    Bytes out;
    int nibble = -1;
    for (char ch : text) {
        int v = (ch >= '0' && ch <= '9') ? ch - '0'
              : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10
              : (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10 : -1;
        if (v < 0) continue;
        if (nibble < 0) {
            nibble = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(nibble << 4 | v));
            nibble = -1;
        }
    }
    return out;
}

std::string to_hex(const Bytes& bytes) {
    std::string s;
    char b[4];
    for (std::uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X ", v);
        s += b;
    }
    if (!s.empty()) s.pop_back();
    return s;
}

Host::Host(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return;
    termios t{};
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, B115200);
    tcsetattr(fd_, TCSANOW, &t);
    // Flushed after the raw settings apply, to drop bytes queued under the old ones.
    tcflush(fd_, TCIOFLUSH);
}

Host::~Host() { close(); }

void Host::close() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second close, such as the destructor's, do nothing.
    fd_ = -1;
}

void Host::send(const Bytes& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + at, bytes.size() - at);
        if (n < 0) throw std::runtime_error("host write failed");
        at += static_cast<std::size_t>(n);
    }
}

Bytes Host::read(std::size_t count, Millis timeout) {
    Bytes out;
    // One deadline covers all chunks; arriving bytes do not extend it.
    auto end = Clock::now() + timeout;
    while (out.size() < count) {
        auto left = std::chrono::duration_cast<Millis>(end - Clock::now()).count();
        if (left < 0) break;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
        std::uint8_t buf[512];
        // Capped at what is still wanted, so later bytes stay queued for the next read.
        ssize_t n = ::read(fd_, buf, std::min(sizeof buf, count - out.size()));
        if (n <= 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

Bytes Host::read_until_quiet(Millis quiet) {
    Bytes out;
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        // The wait starts anew after each chunk, so there is no limit in all.
        if (poll(&p, 1, static_cast<int>(quiet.count())) <= 0) return out;
        std::uint8_t buf[512];
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) return out;
        out.insert(out.end(), buf, buf + n);
    }
}

}  // namespace simtest
