// Where the fields of a frame sit. Commands and replies share one layout
// with four forms, told apart by the start byte and LEN:
//
//   short         80|01  LEN  CLA CMD data…          LEN counts CLA to the end of the data
//   16-bit count  C0|41  N-lo N-hi CLA CMD data…     bit 6 of the start byte; N counts CLA…
//   LEN 0xFF      80|01  FF   E CLA CMD data…        256 + E counts E, CLA… (replies only)
//
// followed in CRC mode by 00 and the CRC-16. A 0x41 reply always ends with
// those three bytes, whatever the mode. On an RS-485 bus the coupler's
// address comes first and every offset moves up by one.
//
// Every reader of a frame's header (the frame read, the echo and CRC
// checks, the trace dump, the reply's data end, the stub link and the
// CRC-mode watch) asks here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavcpl::frame {

constexpr uint8_t kCommandStart = 0x80;
constexpr uint8_t kLongCommandStart = 0xC0;
constexpr uint8_t kReplyStart = 0x01;
constexpr uint8_t kLongReplyStart = 0x41;
// Bit 6 of a start byte marks the forms with a 16-bit count.
constexpr uint8_t kCountedStartBit = 0x40;
// A LEN of 0xFF announces 256 + the byte after it.
constexpr uint8_t kLenExtended = 0xFF;
// A reply start byte with any of these bits cannot come over the RS-485 bus
// (the 0x41 long reply among them).
constexpr uint8_t kBusForbiddenStartBits = 0xEA;
// 00, CRC low byte, CRC high byte.
constexpr size_t kTrailerSize = 3;

struct Header {
    bool known = false;       // enough bytes are in to place the fields
    bool isLong = false;      // class and command one byte further on
    size_t classAt = 0;
    size_t commandAt = 0;
    size_t dataAt = 0;        // payload of a command, data of a reply
    size_t dataEnd = 0;       // one past the last data byte, as announced
    size_t frameLength = 0;   // every byte the frame announces, trailer included
};

// Places the fields of the n bytes at f. address: 1 when an RS-485 address
// byte comes first; crc: the frame carries the trailer.
Header parse(const uint8_t* f, size_t n, size_t address, bool crc);

}  // namespace tavcpl::frame
