/*
 * Puts a test between the library and a simulated coupler, and holds the byte and log helpers that
 * its expectations are written with. SetUp() starts the coupler on a pseudo-terminal and opens the
 * library on its path; TearDown() undoes this in reverse. What the library wrote is read from the
 * coupler's received bytes, and settle() first waits for them to stop arriving.
 */
#include "simcoupler.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <thread>

#include "link/session.h"
#include "testenv.h"

Bytes hexbytes(const std::string& text) {
    Bytes out;
    int high = -1;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        // Digits are not checked, so the text must be hex. "1D" gives 1, then 13, joined as 1 << 4
        // | 13 = 0x1D; a last digit without a partner is dropped.
        int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

std::string hexstring(const Bytes& bytes) {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        out += buf;
    }
    return out;
}

namespace {

// start LEN class command data 00 CRC, the CRC by the simulator's own code.
Bytes framed(uint8_t start, uint8_t cls, uint8_t cmd, const Bytes& data) {
    Bytes f;
    f.reserve(data.size() + 7);
    f.push_back(start);
    // LEN counts class, command and data, but not the 00 or the CRC: two data bytes give 4.
    f.push_back(static_cast<uint8_t>(2 + data.size()));
    f.push_back(cls);
    f.push_back(cmd);
    for (uint8_t b : data) f.push_back(b);
    f.push_back(0x00);
    uint16_t crc = sim::crc16(f);
    f.push_back(static_cast<uint8_t>(crc & 0xFF));
    f.push_back(static_cast<uint8_t>(crc >> 8));
    return f;
}

}  // namespace

Bytes crc_frame(uint8_t cls, uint8_t cmd, const Bytes& payload) { return framed(0x80, cls, cmd, payload); }

Bytes reply_frame(uint8_t cls, uint8_t cmd, const Bytes& data, const Bytes& extra) {
    return cat(framed(0x01, cls, cmd, data), extra);
}

Bytes cat(Bytes a, const Bytes& b) {
    for (uint8_t x : b) a.push_back(x);
    return a;
}

Bytes counting(size_t n, uint8_t first) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
    return b;
}

std::string last_log_entry(const std::string& text) {
    size_t end = text.rfind("\r\n");
    if (end == std::string::npos) return "";
    // With end at 0, end - 1 would wrap round to npos and search the whole text, hence the
    // separate case. Text after the last CR LF is ignored.
    size_t start = end == 0 ? std::string::npos : text.rfind("\r\n", end - 1);
    start = start == std::string::npos ? 0 : start + 2;
    std::string line = text.substr(start, end - start);
    size_t open = line.find(" [");
    return open == std::string::npos ? line : line.substr(open + 1);
}

void SimCouplerTest::SetUp() {
    tavcpl::apply_defaults();
    // Made here and not in the constructor, because handler_ may refer to a derived fixture's
    // member, which is not yet constructed when the base is.
    pty = std::make_unique<sim::PtyCoupler>(handler_);
    ASSERT_EQ(CPL_Open(pty->path().c_str()), RCPL_Ok) << pty->path();
}

void SimCouplerTest::TearDown() {
    // The library lets go of the link while the pseudo-terminal behind it still exists.
    CPL_Close();
    pty.reset();
    tavcpl::apply_defaults();
}

void SimCouplerTest::settle() const {
    // quiet for 15 ms, within a second
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    size_t seen = pty->received().size();
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        size_t now = pty->received().size();
        // An unchanged count over one 15 ms sleep means quiet. A line still busy at the deadline
        // raises no failure; the caller gets what has come so far.
        if (now == seen) break;
        seen = now;
    }
}

Bytes SimCouplerTest::sent() const {
    settle();
    return pty->received();
}

void SimCouplerTest::clear_sent() {
    settle();
    pty->clear_received();
}

void SimCouplerTest::reopen() {
    CPL_Close();
    ASSERT_EQ(CPL_Open(pty->path().c_str()), RCPL_Ok);
}

std::string SimCouplerTest::log() const { return testenv::read_file(testenv::log_file()); }
