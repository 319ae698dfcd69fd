// CRC-16/X-25 (reflected polynomial 0x8408, initial 0xFFFF, final complement).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavcpl {

// Over a frame followed by its own CRC (low byte first) this gives kCrcResidue.
uint16_t crc16(const uint8_t* data, size_t count);
constexpr uint16_t kCrcResidue = 0x0F47;

}  // namespace tavcpl
