// Hex text in and out, and the numbers of the commands' arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// "00A4040000", "00 A4 04 00 00" or "00:a4:…" → bytes; nullopt when the
// text holds anything but hex digits and separators, or an odd count.
std::optional<Bytes> parse_hex(const std::string& text);

// "00 A4 04 00 00", 16 bytes a line.
std::string hex_text(const uint8_t* data, size_t count);
inline std::string hex_text(const Bytes& b) { return hex_text(b.data(), b.size()); }
// "00A4040000", for JSON.
std::string hex_compact(const uint8_t* data, size_t count);
inline std::string hex_compact(const Bytes& b) { return hex_compact(b.data(), b.size()); }

// A number in decimal ("12", "010" is ten) or in hex after 0x ("0x0C"), at
// most high; nullopt for anything else: a sign, a space, another base, a
// value past high (checked before anything is narrowed).
std::optional<unsigned long> parse_number(const std::string& text, unsigned long high);
