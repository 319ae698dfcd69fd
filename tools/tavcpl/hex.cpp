/*
 * Turns hex text into bytes and back, and reads the bounded numbers given as arguments. The two
 * parsers work character by character and return nullopt at the first one they can't accept, so a
 * caller gets a whole value or none. The two formatters share one digit table and differ only in
 * their separators.
 */
#include "hex.h"

#include <cctype>

std::optional<unsigned long> parse_number(const std::string& text, unsigned long high) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const size_t first = hex ? 2 : 0;
    const unsigned base = hex ? 16 : 10;
    if (text.size() <= first) return std::nullopt;
    unsigned long long v = 0;
    for (size_t i = first; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (hex && std::isxdigit(c)) digit = static_cast<unsigned>(std::toupper(c) - 'A' + 10);
        else return std::nullopt;
        // Tests v * base + digit against the 64-bit limit before computing it, so the sum cannot
        // wrap and slip under high.
        if (v > (~0ULL - digit) / base) return std::nullopt;
        v = v * base + digit;
        if (v > high) return std::nullopt;  // before it can grow past any width
    }
    return static_cast<unsigned long>(v);
}

std::optional<Bytes> parse_hex(const std::string& text) {
    Bytes out;
    // Holds the first digit of a pair, or -1 between pairs; "A4" stores 10, then pushes 10 << 4 |
    // 4 = 0xA4. Separators are skipped even inside a pair.
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == ':' || c == '-' || c == '_') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) return std::nullopt;
    return out;
}

namespace {
const char kDigits[] = "0123456789ABCDEF";
}

std::string hex_text(const uint8_t* data, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (i) out += (i % 16 == 0) ? "\n" : " ";
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 0x0F];
    }
    return out;
}

std::string hex_compact(const uint8_t* data, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 0x0F];
    }
    return out;
}
