// The outgoing command frame: the one 600-byte buffer, its builders and the
// CRC append.
//
//   short  80 LEN CLA CMD payload… [00 CRC-lo CRC-hi]     LEN = 2 + payload
//   long   C0 LEN-lo LEN-hi CLA CMD payload… [00 CRC…]    for APDUs over 250 bytes
//
// In CRC mode with RS-485 framing the coupler's address goes first and the
// CRC covers it too.
#pragma once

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

struct CommandFrame {
    uint8_t bytes[kFrameSize];
    uint32_t length;
};

// After an exchange it holds the last reply; every command builds anew.
CommandFrame& command_frame();

// Adds the RS-485 prefix (in RS-485 mode) and the CRC to the length bytes of
// the frame, which end with the 0x00 byte.
void crc_append();

// Builders in the session's CRC mode. False, with nothing built, when the
// payload does not fit the form.
bool build_short(uint8_t cls, uint8_t cmd, const uint8_t* payload, size_t count);
bool build_long(uint8_t cls, uint8_t cmd, const uint8_t* payload, size_t count);
// The reset and download frames carry the trailer whatever the CRC mode.
bool build_short_with_crc(uint8_t cls, uint8_t cmd, const uint8_t* payload, size_t count);

}  // namespace tavcpl
