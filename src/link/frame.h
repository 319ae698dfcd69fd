// The coupler's frames: the command a builder makes, the form it is made in,
// where the fields of any frame sit, and what a frame read hands back.
//
// Commands and replies share one layout with four forms, told apart by the
// start byte and LEN:
//
//   short         80|01  LEN  CLA CMD data…          LEN counts CLA to the end of the data
//   16-bit count  C0|41  N-lo N-hi CLA CMD data…     bit 6 of the start byte; N counts CLA…
//   LEN 0xFF      80|01  FF   E CLA CMD data…        256 + E counts E, CLA… (replies only)
//
// followed in CRC mode by 00 and the CRC-16 (the long command form is for
// APDUs over 250 bytes). A 0x41 reply always ends with those three bytes,
// whatever the mode. On an RS-485 bus the coupler's address comes first,
// every offset moves up by one and the CRC covers the address too.
//
// A frame is parsed once: the builder records its form and header, the
// frame read returns the bytes with their header, and the echo and CRC
// checks, the reply's reads and the trace dump all use that one header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "tavcpl.h"

namespace tavcpl {

constexpr size_t kFrameSize = CPL_FRAME_SIZE;

namespace frame {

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

    // The same fields counted from `by` bytes further on (a reply handed
    // over without its bus address).
    Header without(size_t by) const;
};

// Places the fields of the n bytes at f. address: 1 when an RS-485 address
// byte comes first; crc: the frame carries the trailer.
Header parse(const uint8_t* f, size_t n, size_t address, bool crc);

}  // namespace frame

// How frames are made on the link: the trailer, and the coupler's address
// ahead of the frame on an RS-485 bus.
struct FrameForm {
    bool crc = true;        // 00 and the CRC-16 close every frame
    bool bus = false;       // RS-485 mode
    uint8_t address = 0;

    // The bytes ahead of the start byte: the bus address goes only ahead of
    // frames that carry the CRC.
    size_t addressBytes() const { return crc && bus ? 1 : 0; }
};

constexpr uint8_t kShortStart = frame::kCommandStart;
constexpr uint8_t kLongStart = frame::kLongCommandStart;
// LEN 0xFF announces a long frame, so a short frame's LEN stops at 254.
constexpr size_t kShortPayloadMax = 254 - 2;
// 5 header bytes, 3 trailer bytes and the address byte must fit the buffer.
constexpr size_t kLongPayloadMax = kFrameSize - 5 - 3 - 1;

// Multi-byte payload fields, named by their byte order on the wire.
struct be16 { uint32_t v; explicit be16(uint32_t x) : v(x) {} };
struct le16 { uint32_t v; explicit le16(uint32_t x) : v(x) {} };
struct be24 { uint32_t v; explicit be24(uint32_t x) : v(x) {} };
struct le24 { uint32_t v; explicit le24(uint32_t x) : v(x) {} };
struct be32 { uint32_t v; explicit be32(uint32_t x) : v(x) {} };
struct le32 { uint32_t v; explicit le32(uint32_t x) : v(x) {} };
struct bytes {
    const uint8_t* p;
    size_t n;
    bytes(const void* data, size_t count) : p(static_cast<const uint8_t*>(data)), n(count) {}
};

// Class, command and payload of one command, before framing.
class Frame {
public:
    Frame(uint8_t cls, uint8_t cmd) : cls_(cls), cmd_(cmd) {}

    Frame& operator<<(uint8_t b);
    Frame& operator<<(be16 x);
    Frame& operator<<(le16 x);
    Frame& operator<<(be24 x);
    Frame& operator<<(le24 x);
    Frame& operator<<(be32 x);
    Frame& operator<<(le32 x);
    Frame& operator<<(bytes b);

    // The long (0xC0) form, for payloads that a one-byte LEN cannot count.
    Frame& longForm() { long_ = true; return *this; }

    uint8_t cls() const { return cls_; }
    uint8_t cmd() const { return cmd_; }
    const uint8_t* payload() const { return payload_.data(); }
    size_t size() const { return size_; }
    bool isLong() const { return long_; }
    // More bytes were added than any frame can carry.
    bool overflowed() const { return overflow_; }

private:
    uint8_t cls_, cmd_;
    std::array<uint8_t, kFrameSize> payload_{};
    size_t size_ = 0;
    bool long_ = false;
    bool overflow_ = false;
};

// A frame as it goes on the wire, with the form it was made in and its
// header, placed once.
struct WireFrame {
    std::array<uint8_t, kFrameSize> bytes{};
    uint32_t length = 0;
    // false: the payload did not fit the form, and nothing was built
    bool built = false;
    FrameForm form;
    frame::Header header;

    // Bytes a host built itself, read in the link's form.
    static WireFrame of(const uint8_t* data, uint32_t length, const FrameForm& form);
};

// Adds the RS-485 prefix (when bus is set) and the CRC to the frame, which
// ends with the 0x00 byte.
void crc_append(WireFrame& f, bool bus, uint8_t address);

// Builders in the form given; a long frame is one that cannot be short.
WireFrame build(const FrameForm& form, const Frame& f);
WireFrame build_short(const FrameForm& form, uint8_t cls, uint8_t cmd, const uint8_t* payload, size_t count);
WireFrame build_long(const FrameForm& form, uint8_t cls, uint8_t cmd, const uint8_t* payload, size_t count);
// The reset and download frames carry the trailer whatever the CRC mode.
WireFrame build_short_with_crc(const FrameForm& form, uint8_t cls, uint8_t cmd, const uint8_t* payload,
                               size_t count);

// What one read of a reply brought: the bytes (with the bus address, when
// there is one) and, for a whole frame, their header.
struct FrameRead {
    enum Kind {
        Frame,     // a whole reply frame of length bytes
        Single,    // a one-byte reply (0x10, 0x80…), or a frame with LEN 0
        Timeout,   // nothing complete within the timeout
        Gone,      // the device vanished during the read
        Overflow,  // the reply announced more than the 600-byte buffer; drained
        Refused,
    };
    FrameRead(Kind k, uint32_t n = 0, const frame::Header& h = {}) : kind(k), length(n), header(h) {}

    Kind kind;
    uint32_t length;
    frame::Header header;  // known for Frame
};

// The coupler's lone byte after a restart.
constexpr uint8_t kRestartedByte = 0x10;

}  // namespace tavcpl
