// CRC-16/X-25, the check the coupler puts behind every frame in CRC mode:
// reflected polynomial 0x8408, register preset to 0xFFFF, complemented at the
// end, sent low byte first.
#pragma once

#include <cstdint>
#include <span>

namespace sim {

std::uint16_t crc16(std::span<const std::uint8_t> bytes);

// What crc16() gives over a frame followed by its own CRC, low byte first.
inline constexpr std::uint16_t kCrcResidue = 0x0F47;

}  // namespace sim
