// One command frame as the coupler recognised it.
#pragma once

#include <cstdint>
#include <optional>

#include "bytes.h"

namespace sim {

struct Command {
    std::uint8_t cls = 0;
    std::uint8_t cmd = 0;
    Bytes payload;
    Bytes frame;                          // every byte of the frame as received
    std::optional<std::uint8_t> address;  // the RS-485 address it carried, if any
    bool crc_form = false;                // it came with 00 and a CRC
};

}  // namespace sim
