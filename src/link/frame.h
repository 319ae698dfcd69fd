// The outgoing command frame, its builders and the CRC append.
//
//   short  80 LEN CLA CMD payload… [00 CRC-lo CRC-hi]     LEN = 2 + payload
//   long   C0 LEN-lo LEN-hi CLA CMD payload… [00 CRC…]    for APDUs over 250 bytes
//
// In CRC mode with RS-485 framing the coupler's address goes first and the
// CRC covers it too. A builder returns the frame; nothing is kept between
// calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "tavcpl.h"

namespace tavcpl {

constexpr size_t kFrameSize = CPL_FRAME_SIZE;
constexpr uint8_t kShortStart = 0x80;
constexpr uint8_t kLongStart = 0xC0;
// LEN 0xFF announces a long frame, so a short frame's LEN stops at 254.
constexpr size_t kShortPayloadMax = 254 - 2;
// 5 header bytes, 3 trailer bytes and the address byte must fit the buffer.
constexpr size_t kLongPayloadMax = kFrameSize - 5 - 3 - 1;

// A frame as it goes on the wire.
struct WireFrame {
    std::array<uint8_t, kFrameSize> bytes{};
    uint32_t length = 0;
    // false: the payload did not fit the form, and nothing was built
    bool built = false;
};

// Adds the RS-485 prefix (when rs485 is set) and the CRC to the frame,
// which ends with the 0x00 byte.
void crc_append(WireFrame& f, bool rs485, uint8_t address);

// Builders in the session's CRC mode and RS-485 framing.
WireFrame build_short(uint8_t cls, uint8_t cmd, const uint8_t* payload, size_t count);
WireFrame build_long(uint8_t cls, uint8_t cmd, const uint8_t* payload, size_t count);
// The reset and download frames carry the trailer whatever the CRC mode.
WireFrame build_short_with_crc(uint8_t cls, uint8_t cmd, const uint8_t* payload, size_t count);

}  // namespace tavcpl
