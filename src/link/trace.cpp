#include "link/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"

namespace tavcpl::trace {

namespace {
constinit std::atomic<uint8_t> g_flag{0};
}  // namespace

uint8_t flag() { return g_flag.load(std::memory_order_relaxed); }
void set_flag(uint8_t value) { g_flag.store(value, std::memory_order_relaxed); }

std::string vformat(const char* fmt, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n < 0) return std::string();
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), fmt, args);
    out.resize(static_cast<size_t>(n));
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
    static const char digits[] = "0123456789ABCDEF";
    if (!data || count == 0) return;
    const size_t at = out.size();
    out.resize(at + count * 3);
    char* p = out.data() + at;
    for (size_t i = 0; i < count; ++i) {
        *p++ = digits[data[i] >> 4];
        *p++ = digits[data[i] & 0x0F];
        *p++ = ' ';
    }
}

std::string hex(const uint8_t* data, size_t count) {
    std::string out;
    hex_append(out, data, count);
    return out;
}

std::string result_name(uint32_t code) {
    switch (code) {
    case RCPL_Ok: return "RCPL_Ok";
    case RCPL_OpenCOMError: return "RCPL_OpenCOMError";
    case RCPL_NoAnswer: return "RCPL_NoAnswer";
    case RCPL_CheckSum: return "RCPL_CheckSum";
    case RCPL_Fail: return "RCPL_Fail";
    case RCPL_CardNotFound: return "RCPL_CardNotFound";
    case RCPL_Timeout: return "RCPL_Timeout";
    case RCPL_DataWrong: return "RCPL_DataWrong";
    case RCPL_Overflow: return "RCPL_Overflow";
    case RCPL_ErrorSAM: return "RCPL_ErrorSAM";
    case RCPL_CPLNotFound: return "RCPL_CPLNotFound";
    case RCPL_BadATR: return "RCPL_BadATR";
    case RCPL_TXError: return "RCPL_TXError";
    case RCPL_UnknowClassCommand: return "RCPL_UnknowClassCommand";
    default: break;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "Unknown Error = %04X", code);
    return buf;
}

ResultCode log_text(const std::string& text, ResultCode code) {
    if (!on()) return code;
    std::string line;
    if (code == 0) {
        line = text + "\r\n";
    } else {
        platform::LocalTime t = platform::local_time();
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "%02d/%02d/%04d %02d:%02d:%02d", t.day, t.month, t.year, t.hour,
                      t.minute, t.second);
        line = std::string(stamp) + " [" + result_name(code) + "] " + text + "\r\n";
    }
    platform::append_to_file(platform::log_path(), line);
    return code;
}

}  // namespace tavcpl::trace
