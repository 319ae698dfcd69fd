#include "hex.h"

#include <cctype>
#include <cstdlib>

std::optional<unsigned long> parse_number(const std::string& text, size_t maxLength, unsigned long high) {
    if (text.empty() || text.size() > maxLength) return std::nullopt;
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (*end || v > high) return std::nullopt;
    return v;
}

std::optional<Bytes> parse_hex(const std::string& text) {
    Bytes out;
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
