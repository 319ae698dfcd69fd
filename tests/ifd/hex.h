// Bytes written out as text in the ifd tables: "3B 80 80 01 01". A text
// that is not pairs of hex digits fails the test that wrote it.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace ifdtest {

using Bytes = std::vector<std::uint8_t>;

// Whitespace is dropped before the digits are paired, so "3B80 01" and "3 B 80 01" both give 3B 80
// 01. Bad text records a non-fatal failure and gives an empty vector, the same value an empty text
// gives.
inline Bytes hex(const std::string& text) {
    Bytes bytes;
    std::string digits;
    for (char c : text) {
        // isspace takes an unsigned char value or EOF, so a negative char has to be cast first.
        if (std::isspace(static_cast<unsigned char>(c))) {
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            ADD_FAILURE() << "not a hex digit in \"" << text << "\"";
            return {};
        }
        digits.push_back(c);
    }
    if (digits.size() % 2 != 0) {
        ADD_FAILURE() << "an odd number of hex digits in \"" << text << "\"";
        return {};
    }
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        // Two checked hex digits make at most FF, so stoul cannot throw here and the cast loses
        // nothing.
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

inline std::string text(const Bytes& bytes) {
    std::ostringstream out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // setw lasts for one output, so it is set again for each byte.
        out << (i ? " " : "") << std::uppercase << std::hex << std::setw(2) << std::setfill('0')
            << static_cast<unsigned>(bytes[i]);
    }
    return out.str();
}

// Bytes 00 01 02 … of count.
inline Bytes counting(std::size_t count, std::uint8_t first = 0) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Wraps past FF: counting(257) ends in 00.
        bytes[i] = static_cast<std::uint8_t>(first + i);
    }
    return bytes;
}

inline Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace ifdtest
