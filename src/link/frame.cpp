/*
 * Lays out a class, a command and a payload as the bytes sent to the coupler, and locates those
 * fields again in frames sent or received. Payload bytes gather in a Frame through its <<
 * operators; the build functions hand them to make, which writes the frame, lets crc_append finish
 * it in CRC mode and parses the result, so the header describes the final bytes. A frame that
 * cannot be built comes back without built set, and exchange answers that with RCPL_Fail.
 */
#include "link/frame.h"

#include <cstring>

#include "link/crc16.h"

namespace tavcpl {

// ------------------------------------------------------------- the header

namespace frame {

// Shifts the offsets for a caller that skips the first bytes, as exchange does with the bus
// address. An unknown header has no offsets to shift.
Header Header::without(size_t by) const {
    Header h = *this;
    if (!known) return h;
    h.classAt -= by;
    h.commandAt -= by;
    h.dataAt -= by;
    h.dataEnd -= by;
    h.frameLength -= by;
    return h;
}

// Offsets count from f, the address included. A known header only means the announced lengths
// could be read: frameLength may exceed n, which is how read_frame learns what is still to come.
Header parse(const uint8_t* f, size_t n, size_t a, bool crc) {
    Header h;
    if (!f || n < a + 2) return h;
    const uint8_t start = f[a];
    const size_t trailer = crc ? kTrailerSize : 0;
    if (start & kCountedStartBit) {
        if (n < a + 3) return h;
        const size_t count = f[a + 1] | size_t(f[a + 2]) << 8;
        h.isLong = true;
        h.classAt = a + 3;
        h.dataEnd = h.classAt + count;
        // the long reply carries its trailer in either mode
        h.frameLength = h.dataEnd + (start == kLongReplyStart ? kTrailerSize : trailer);
    } else if (f[a + 1] == kLenExtended) {
        if (n < a + 3) return h;
        h.isLong = true;
        h.classAt = a + 3;
        // With a = 0 and a third byte of 5, dataEnd is 263; classAt is 3, so class, command and
        // payload take 260 bytes.
        h.dataEnd = a + 2 + 256 + f[a + 2];
        h.frameLength = h.dataEnd + trailer;
    } else {
        h.classAt = a + 2;
        // LEN counts class and command: 80 02 55 AA gives classAt 2 and dataEnd 4, the same as
        // dataAt, so the payload is empty.
        h.dataEnd = h.classAt + f[a + 1];
        h.frameLength = h.dataEnd + trailer;
    }
    h.known = true;
    h.commandAt = h.classAt + 1;
    h.dataAt = h.classAt + 2;
    return h;
}

}  // namespace frame

// ---------------------------------------------------------------- payload

Frame& Frame::operator<<(uint8_t b) {
    if (size_ < payload_.size()) payload_[size_++] = b;
    else overflow_ = true;
    return *this;
}

Frame& Frame::operator<<(be16 x) { return *this << uint8_t(x.v >> 8) << uint8_t(x.v); }
Frame& Frame::operator<<(le16 x) { return *this << uint8_t(x.v) << uint8_t(x.v >> 8); }
Frame& Frame::operator<<(be24 x) { return *this << uint8_t(x.v >> 16) << uint8_t(x.v >> 8) << uint8_t(x.v); }
Frame& Frame::operator<<(le24 x) { return *this << uint8_t(x.v) << uint8_t(x.v >> 8) << uint8_t(x.v >> 16); }
Frame& Frame::operator<<(be32 x) { return *this << uint8_t(x.v >> 24) << be24(x.v); }
Frame& Frame::operator<<(le32 x) { return *this << le24(x.v) << uint8_t(x.v >> 24); }

Frame& Frame::operator<<(bytes b) {
    if (b.n == 0) return *this;
    // size_ never passes the capacity, so this subtraction cannot wrap, where size_ + b.n could. A
    // block that does not fit is left out whole.
    if (!b.p || b.n > payload_.size() - size_) {
        overflow_ = true;
        return *this;
    }
    std::memcpy(payload_.data() + size_, b.p, b.n);
    size_ += b.n;
    return *this;
}

// ----------------------------------------------------------- the builders

void crc_append(WireFrame& f, bool bus, uint8_t address) {
    // The address goes in before the CRC is computed, because the CRC covers it.
    if (bus && f.length < kFrameSize) {
        std::memmove(f.bytes.data() + 1, f.bytes.data(), f.length);
        f.bytes[0] = address;
        f.length += 1;
    }
    if (f.length + 2 > kFrameSize) return;  // the builders keep room; never write past the buffer
    uint16_t crc = crc16(f.bytes.data(), f.length);
    // Low byte first, as the residue check in crc_ok needs: 0x9485 goes out as 85 94.
    f.bytes[f.length++] = static_cast<uint8_t>(crc & 0xFF);
    f.bytes[f.length++] = static_cast<uint8_t>(crc >> 8);
}

WireFrame WireFrame::of(const uint8_t* data, uint32_t length, const FrameForm& form) {
    WireFrame f;
    // Takes the host's bytes as they are, adding neither address nor CRC; only the length can
    // refuse them.
    if (length > kFrameSize) return f;
    if (length) std::memcpy(f.bytes.data(), data, length);
    f.length = length;
    f.form = form;
    f.header = frame::parse(f.bytes.data(), length, form.addressBytes(), form.crc);
    f.built = true;
    return f;
}

namespace {

WireFrame make(bool longForm, const FrameForm& form, uint8_t cls, uint8_t cmd, const uint8_t* payload,
               size_t count) {
    WireFrame f;
    if (count > (longForm ? kLongPayloadMax : kShortPayloadMax)) return f;
    if (count > 0 && !payload) return f;
    size_t i = 0;
    const size_t len = 2 + count;  // class, command, payload
    if (longForm) {
        f.bytes[i++] = kLongStart;
        f.bytes[i++] = static_cast<uint8_t>(len & 0xFF);
        f.bytes[i++] = static_cast<uint8_t>(len >> 8);
    } else {
        f.bytes[i++] = kShortStart;
        f.bytes[i++] = static_cast<uint8_t>(len);
    }
    f.bytes[i++] = cls;
    f.bytes[i++] = cmd;
    if (count) std::memcpy(f.bytes.data() + i, payload, count);
    i += count;
    // Written ahead of crc_append so that the CRC covers this byte too.
    if (form.crc) f.bytes[i++] = 0x00;
    f.length = static_cast<uint32_t>(i);
    if (form.crc) crc_append(f, form.bus, form.address);
    f.form = form;
    // Parsed last, since an inserted address moves every field by one.
    f.header = frame::parse(f.bytes.data(), f.length, form.addressBytes(), form.crc);
    f.built = true;
    return f;
}

}  // namespace

WireFrame build(const FrameForm& form, const Frame& f) {
    return make(f.isLong(), form, f.cls(), f.cmd(), f.payload(), f.size());
}

WireFrame build_short(const FrameForm& form, uint8_t cls, uint8_t cmd, const uint8_t* payload, size_t count) {
    return make(false, form, cls, cmd, payload, count);
}

WireFrame build_long(const FrameForm& form, uint8_t cls, uint8_t cmd, const uint8_t* payload, size_t count) {
    return make(true, form, cls, cmd, payload, count);
}

WireFrame build_short_with_crc(const FrameForm& form, uint8_t cls, uint8_t cmd, const uint8_t* payload,
                               size_t count) {
    // Changes a copy, so the caller's form keeps its own CRC mode while the frame's form records
    // the CRC it carries.
    FrameForm withCrc = form;
    withCrc.crc = true;
    return make(false, withCrc, cls, cmd, payload, count);
}

}  // namespace tavcpl
