#include "link/trace.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "link/results.h"
#include "platform/platform.h"

namespace tavcpl::trace {

namespace {

// Lines up to this size are formatted and put together on the stack; the
// longer ones (dumps of long frames) in a heap text of their own size.
constexpr size_t kStackText = 2048;
// What a stamp and a name add to a text: six numbers of at most eleven
// characters, their separators, the brackets and the longest name.
constexpr size_t kStampRoom = 128;

// "XX " of every byte value.
constexpr std::array<char, 256 * 3> kHexPairs = [] {
    constexpr char digits[] = "0123456789ABCDEF";
    std::array<char, 256 * 3> t{};
    for (size_t b = 0; b < 256; ++b) {
        t[b * 3] = digits[b >> 4];
        t[b * 3 + 1] = digits[b & 0x0F];
        t[b * 3 + 2] = ' ';
    }
    return t;
}();

// The log names the codes of the first table of results and writes every
// other one, the SAM slot refusal and the out-of-range argument included, as
// "Unknown Error = XXXX", as the logs users keep have always read.
const char* known_name(uint32_t code) {
    if (code == RCPL_SAMNotSelected || code == RCPL_InvalidParameter) return nullptr;
    return results::name(code);
}

// Writes code's name at p (room: at least 32 bytes); returns its end.
char* put_name(char* p, uint32_t code) {
    if (const char* name = known_name(code)) {
        const size_t n = std::strlen(name);
        std::memcpy(p, name, n);
        return p + n;
    }
    const int n = std::snprintf(p, 32, "Unknown Error = %04X", code);
    return p + (n < 0 ? 0 : n);
}

// "%0*d" of value at p (room: at least 12 bytes); returns its end. The
// numbers of a clock are written digit by digit, anything else by printf.
char* put_number(char* p, int value, int width) {
    int limit = 1;
    for (int i = 0; i < width; ++i) limit *= 10;
    if (value < 0 || value >= limit) {
        const int n = std::snprintf(p, 12, "%0*d", width, value);
        return p + (n < 0 ? 0 : n);
    }
    for (int i = width - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return p + width;
}

// "%02d/%02d/%04d %02d:%02d:%02d" of the local time at p; returns its end.
char* put_stamp(char* p) {
    const platform::LocalTime t = platform::local_time();
    p = put_number(p, t.day, 2);
    *p++ = '/';
    p = put_number(p, t.month, 2);
    *p++ = '/';
    p = put_number(p, t.year, 4);
    *p++ = ' ';
    p = put_number(p, t.hour, 2);
    *p++ = ':';
    p = put_number(p, t.minute, 2);
    *p++ = ':';
    return put_number(p, t.second, 2);
}

}  // namespace

namespace {
constinit std::atomic<uint8_t> g_flag{0};
}  // namespace

uint8_t flag() { return g_flag.load(std::memory_order_relaxed); }
void set_flag(uint8_t value) { g_flag.store(value, std::memory_order_relaxed); }

std::string vformat(const char* fmt, va_list args) {
    char buf[kStackText];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, copy);
    va_end(copy);
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
    // too long for the stack: formatted again into a text of its own size
    std::string out(static_cast<size_t>(n), '\0');
    std::vsnprintf(out.data(), out.size() + 1, fmt, args);
    return out;
}

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string out = vformat(fmt, args);
    va_end(args);
    return out;
}

void hex_append(std::string& out, const uint8_t* data, size_t count) {
    if (!data || count == 0) return;
    const size_t at = out.size();
    out.resize(at + count * 3);
    char* p = out.data() + at;
    for (size_t i = 0; i < count; ++i, p += 3) std::memcpy(p, &kHexPairs[size_t(data[i]) * 3], 3);
}

std::string hex(const uint8_t* data, size_t count) {
    std::string out;
    hex_append(out, data, count);
    return out;
}

std::string result_name(uint32_t code) {
    char buf[32];
    return std::string(buf, put_name(buf, code));
}

ResultCode log_text(std::string_view text, ResultCode code) { return log_text(0, text, code); }

namespace {

// A line break inside a text (a port name, a path the host gave) is written
// as the two characters \r or \n, so that no text can end its line and
// forge the next one.
bool breaks_line(char c) { return c == '\r' || c == '\n'; }

char* put_escaped(char* p, std::string_view text) {
    for (const char c : text) {
        if (breaks_line(c)) {
            *p++ = '\\';
            *p++ = c == '\r' ? 'r' : 'n';
        } else {
            *p++ = c;
        }
    }
    return p;
}

}  // namespace

ResultCode log_text(unsigned log, std::string_view text, ResultCode code) {
    if (!on()) return code;
    const bool escape = std::find_if(text.begin(), text.end(), breaks_line) != text.end();
    // the whole line in one buffer, handed to one write
    char stack[kStackText];
    std::string heap;
    char* line = stack;
    const size_t need = (escape ? 2 : 1) * text.size() + kStampRoom;
    if (need > sizeof stack) {
        heap.resize(need);
        line = heap.data();
    }
    char* p = line;
    if (code != 0) {
        p = put_stamp(p);
        *p++ = ' ';
        *p++ = '[';
        p = put_name(p, code);
        *p++ = ']';
        *p++ = ' ';
    }
    if (escape) {
        p = put_escaped(p, text);
    } else {
        if (!text.empty()) std::memcpy(p, text.data(), text.size());
        p += text.size();
    }
    *p++ = '\r';
    *p++ = '\n';
    platform::append_log_line(log, line, static_cast<size_t>(p - line));
    return code;
}

ResultCode log_text(const std::string& text, ResultCode code) { return log_text(std::string_view(text), code); }

ResultCode log_text(const char* text, ResultCode code) {
    return log_text(text ? std::string_view(text) : std::string_view(), code);
}

}  // namespace tavcpl::trace
