// The byte work every command function of the coupler does: fields read out
// of a payload, numbers laid out in an answer, an answer's data put behind
// the status and length bytes that describe it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "../bytes.h"

namespace sim {

// Fields of a payload starting at byte `at`; the caller has checked that
// they lie inside it.
inline std::uint16_t be16(std::span<const std::uint8_t> p, std::size_t at) {
    return static_cast<std::uint16_t>(p[at] << 8 | p[at + 1]);
}
inline std::uint16_t le16(std::span<const std::uint8_t> p, std::size_t at) {
    return static_cast<std::uint16_t>(p[at] | p[at + 1] << 8);
}
inline std::uint32_t le24(std::span<const std::uint8_t> p, std::size_t at) {
    return std::uint32_t(p[at]) | std::uint32_t(p[at + 1]) << 8 | std::uint32_t(p[at + 2]) << 16;
}
inline std::uint32_t le32(std::span<const std::uint8_t> p, std::size_t at) {
    return le24(p, at) | std::uint32_t(p[at + 3]) << 24;
}

// The low and the high byte of a 16-bit number (a one-byte count is its low byte).
inline std::uint8_t lo(std::size_t v) { return static_cast<std::uint8_t>(v & 0xFF); }
inline std::uint8_t hi(std::size_t v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); }

// The `n` low bytes of v, least significant first, added to out.
inline void put_le(Bytes& out, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The data of an answer: the bytes that describe it (a status, a length),
// then what they describe.
inline Bytes joined(Bytes head, std::span<const std::uint8_t> tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

}  // namespace sim
