#include "crc.h"

namespace sim {

// Bit by bit on purpose: the firmware model must not share a table, or a
// mistake in one, with the host side it is there to check.
std::uint16_t crc16(std::span<const std::uint8_t> bytes) {
    std::uint16_t reg = 0xFFFF;
    for (std::uint8_t byte : bytes) {
        reg ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 1) ? static_cast<std::uint16_t>((reg >> 1) ^ 0x8408)
                            : static_cast<std::uint16_t>(reg >> 1);
    }
    return static_cast<std::uint16_t>(~reg);
}

}  // namespace sim
