// The calls for hosts that build frames and read bytes themselves: a frame
// through the exchange engine, raw bytes out and a reply frame in, and the
// CRC of a frame the host built.
#include <cstring>

#include "link/exchange.h"
#include "link/session.h"
#include "link/transports/transport.h"

namespace tavcpl {

int32_t receive_frame(CouplerSession& s, int32_t timeout, uint32_t maxLength, uint8_t* buffer) {
    if (!buffer) return 0;
    buffer[0] = 0;
    if (maxLength > kFrameSize || !s.hasLink() || !s.link.stream()) return 0;
    uint8_t rx[kFrameSize];
    FrameRead got = read_frame(s, static_cast<uint32_t>(timeout < 0 ? 0 : timeout), rx);
    switch (got.kind) {
    case FrameRead::Timeout:
    case FrameRead::Gone: return -1;
    case FrameRead::Refused:
    case FrameRead::Overflow: return 0;
    default: break;
    }
    // the caller's buffer holds maxLength bytes: a longer frame is refused
    if (got.length > maxLength) return 0;
    std::memcpy(buffer, rx, got.length);
    return got.kind == FrameRead::Single ? 1 : static_cast<int32_t>(got.length);
}

}  // namespace tavcpl

using namespace tavcpl;

extern "C" CPL_EXPORT ResultCode CPL_API CPL_SendReceive(int32_t timeout, const uint8_t* frame, uint32_t length,
                                                         uint8_t* reply, uint32_t* replyLength) {
    SessionLock lock;
    CouplerSession& s = lock.coupler();
    if (!s.open) return RCPL_OpenCOMError;
    if (!frame || !reply || !replyLength) return RCPL_Fail;
    if (length > kFrameSize) return RCPL_Overflow;
    Reply r = exchange(s, WireFrame::of(frame, length, s.form()), timeout, false, true);
    if (!r) return r.code();
    *replyLength = r.size();
    std::memcpy(reply, r.raw(), r.size());
    return RCPL_Ok;
}

extern "C" CPL_EXPORT int32_t CPL_API CPL_SendCOM(const uint8_t* data, uint32_t count) {
    SessionLock lock;
    if (!data && count) return 0;
    return link::write(lock.coupler().link, data, count) ? 1 : 0;
}

extern "C" CPL_EXPORT int32_t CPL_API CPL_ReceiveCOM(int32_t timeout, uint32_t maxLength, uint8_t* buffer) {
    SessionLock lock;
    return receive_frame(lock.coupler(), timeout, maxLength, buffer);
}

// Host applications that build frames themselves get the trailer added here.
extern "C" CPL_EXPORT ResultCode CPL_API CPL_AddCRC(uint8_t* frame, uint32_t* length) {
    SessionLock lock;
    const CouplerSession& s = lock.coupler();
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
