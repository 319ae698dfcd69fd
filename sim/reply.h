// Reply frames as the coupler puts them on the line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "answer.h"
#include "bytes.h"

namespace sim {

struct LineMode {
    bool crc = true;                      // 00 and CRC behind every frame
    std::optional<std::uint8_t> address;  // RS-485: this byte goes first, in CRC mode only
};

// 01 LEN class command data [00 CRC], or one of the long forms.
Bytes reply_frame(std::uint8_t cls, std::uint8_t cmd, std::span<const std::uint8_t> data,
                  ReplyForm form, const LineMode& mode);

// A single status byte such as 0x10 or 0x80, behind the address in RS-485 mode.
Bytes status_reply(std::uint8_t status, const LineMode& mode);

}  // namespace sim
