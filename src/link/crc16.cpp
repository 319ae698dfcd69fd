#include "link/crc16.h"

#include <array>

namespace tavcpl {

namespace {

// The table has the initial value and the final complement folded in: with
// r' = r ^ 0xFFFF the register starts at 0 and its last value is the CRC.
constexpr std::array<uint16_t, 256> make_table() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t r = static_cast<uint16_t>(i ^ 0xFF);
        for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? static_cast<uint16_t>((r >> 1) ^ 0x8408) : (r >> 1);
        table[i] = static_cast<uint16_t>(r ^ 0xFF00);
    }
    return table;
}

constexpr std::array<uint16_t, 256> kTable = make_table();

}  // namespace

uint16_t crc16(const uint8_t* data, size_t count) {
    uint16_t r = 0;
    for (size_t i = 0; i < count; ++i) r = static_cast<uint16_t>((r >> 8) ^ kTable[(r ^ data[i]) & 0xFF]);
    return r;
}

}  // namespace tavcpl
