#include "link/frame.h"

#include <cstring>

#include "link/crc16.h"
#include "link/session.h"

namespace tavcpl {

void crc_append(WireFrame& f, bool rs485, uint8_t address) {
    if (rs485 && f.length < kFrameSize) {
        std::memmove(f.bytes.data() + 1, f.bytes.data(), f.length);
        f.bytes[0] = address;
        f.length += 1;
    }
    if (f.length + 2 > kFrameSize) return;  // the builders keep room; never write past the buffer
    uint16_t crc = crc16(f.bytes.data(), f.length);
    f.bytes[f.length++] = static_cast<uint8_t>(crc & 0xFF);
    f.bytes[f.length++] = static_cast<uint8_t>(crc >> 8);
}

namespace {

WireFrame build(bool longForm, bool withCrc, uint8_t cls, uint8_t cmd, const uint8_t* payload, size_t count) {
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
    if (withCrc) f.bytes[i++] = 0x00;
    f.length = static_cast<uint32_t>(i);
    if (withCrc) {
        const CouplerSession& s = session();
        crc_append(f, s.rs485Mode == 1, s.rs485Address);
    }
    f.built = true;
    return f;
}

}  // namespace

WireFrame build_short(uint8_t cls, uint8_t cmd, const uint8_t* payload, size_t count) {
    return build(false, session().crcMode == 1, cls, cmd, payload, count);
}

WireFrame build_long(uint8_t cls, uint8_t cmd, const uint8_t* payload, size_t count) {
    return build(true, session().crcMode == 1, cls, cmd, payload, count);
}

WireFrame build_short_with_crc(uint8_t cls, uint8_t cmd, const uint8_t* payload, size_t count) {
    return build(false, true, cls, cmd, payload, count);
}

}  // namespace tavcpl

using namespace tavcpl;

// Host applications that build frames themselves get the trailer added here.
extern "C" CPL_EXPORT ResultCode CPL_API CPL_AddCRC(uint8_t* frame, uint32_t* length) {
    SessionLock lock;
    const CouplerSession& s = session();
    if (s.crcMode != 1) return RCPL_Ok;
    if (!frame || !length) return RCPL_Fail;
    const uint32_t limit = s.rs485Mode == 1 ? kFrameSize - 3 : kFrameSize - 2;
    if (*length > limit) return RCPL_Overflow;
    WireFrame f;
    std::memcpy(f.bytes.data(), frame, *length);
    f.length = *length;
    crc_append(f, s.rs485Mode == 1, s.rs485Address);
    std::memcpy(frame, f.bytes.data(), f.length);
    *length = f.length;
    return RCPL_Ok;
}
