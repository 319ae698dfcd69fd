// The host's end of a simulated coupler in the tests: a serial port opened
// with plain POSIX calls, as any host application would, and byte strings
// written the way the protocol's examples are.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "sim/bytes.h"

namespace simtest {

using sim::Bytes;
using Millis = std::chrono::milliseconds;

// "80 02 01 01 00 50 3F" -> bytes.
Bytes hex(std::string_view text);
std::string to_hex(const Bytes& bytes);

class Host {
public:
    explicit Host(const std::string& path);  // raw 8N1, both queues flushed
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void send(const Bytes& bytes);
    // Up to `count` bytes, waiting at most `timeout` in all.
    Bytes read(std::size_t count, Millis timeout);
    // Everything that comes until the line has been quiet for `quiet`.
    Bytes read_until_quiet(Millis quiet);
    void close();

private:
    int fd_ = -1;
};

}  // namespace simtest
