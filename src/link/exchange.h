// The frame read the exchange engine and CPL_ReceiveCOM share.
#pragma once

#include <cstdint>

namespace tavcpl {

struct FrameRead {
    enum Kind {
        Frame,     // a whole reply frame of length bytes
        Single,    // a one-byte reply (0x10, 0x80…), or a frame with LEN 0
        Timeout,   // nothing complete within the timeout
        Gone,      // the device vanished during the read
        Overflow,  // the reply announced more than the 600-byte buffer; drained
        Refused,
    } kind;
    uint32_t length;
};

// Reads one reply into buffer (600 bytes): byte by byte, so its length is
// known from its first bytes; 100 ms for the rest once start byte and LEN
// are in. In RS-485 framing the coupler's address byte comes first.
FrameRead frame_read(uint32_t timeout, uint8_t* buffer);

}  // namespace tavcpl
