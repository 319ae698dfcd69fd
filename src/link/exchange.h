// The exchange engine: one built frame out, one checked reply back, with one
// repeat request on links that have it when the reply timed out or arrived
// damaged. Commands and CPL_SendReceive both go through link::exchange
// (declared in reply.h, since it is the one writer of a Reply).
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/reply.h"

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

// A reply frame's CRC, over what the frame announces (all of which must
// have arrived; a 0x41 reply over every byte received), the bus address
// included.
bool crc_ok(const uint8_t* reply, size_t length);

// The coupler's lone byte after a restart.
constexpr uint8_t kRestartedByte = 0x10;

// The bytes ahead of a reply's start byte: the coupler's address in RS-485
// framing, none otherwise.
size_t address_bytes();

// One read of a lone byte, behind the bus address: true with it when that
// is what came.
bool read_lone_byte(uint32_t timeout, uint8_t& byte);

}  // namespace tavcpl
