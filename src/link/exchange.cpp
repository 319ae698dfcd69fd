// The exchange engine: one built frame out, one checked reply back, with one
// repeat request on the serial link when the reply timed out or arrived
// damaged.
#include <cstring>
#include <string>

#include "link/crc16.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "link/session.h"
#include "link/stub.h"
#include "link/trace.h"
#include "link/transport.h"
#include "platform/platform.h"

namespace tavcpl {

namespace {

constexpr uint8_t kReplyStart = 0x01;
constexpr uint8_t kLongReplyStart = 0x41;
constexpr uint8_t kUnknownClassCommand = 0x80;
// After start byte and LEN a frame that stalls is given up this soon.
constexpr uint32_t kInterByteTimeout = 100;

const uint8_t kRepeatRequestCrc[] = {0x80, 0x02, 0x55, 0xAA, 0x00, 0x85, 0x94};
const uint8_t kRepeatRequestPlain[] = {0x80, 0x02, 0x55, 0xAA};

// Frames on the wire carry the RS-485 address only in CRC mode.
bool rs485_framing() { return session().rs485Mode == 1 && session().crcMode == 1; }

bool elapsed_over(uint32_t start, uint32_t timeout) { return platform::tick_ms() - start > timeout; }

// Bytes from the class byte to the end of the payload, as announced.
size_t expected_length(const uint8_t* f, size_t trailer) {
    if (f[0] == kLongReplyStart) return (f[1] | size_t(f[2]) << 8) + 6;
    if (f[1] == 0xFF) return size_t(f[2]) + 256 + trailer;
    return size_t(f[1]) + trailer;
}

// The version request switches the coupler's CRC mode: follow it, also for
// frames the host built itself.
void watch_crc_mode(const uint8_t* frame, size_t length) {
    if (length < 5 || frame[2] != 0x01 || frame[3] != 0x01) return;
    if (frame[4] == 0xFF) session().crcMode = 0;
    else if (frame[4] == 0x00) session().crcMode = 1;
}

// Class and command offsets of a frame (a = 1 with the RS-485 address ahead).
size_t class_offset_of_command(const uint8_t* f, size_t a) {
    bool isLong = f[a + 1] == 0xFF || (f[a] & 0x40);
    return a + (isLong ? 3 : 2);
}

bool echo_matches(const uint8_t* frame, size_t frameLength, const uint8_t* reply, size_t replyLength) {
    const size_t a = rs485_framing() ? 1 : 0;
    if (a && (reply[1] & 0xEA)) return false;  // a long 0x41 reply cannot travel on the bus
    if (frameLength < a + 2 || replyLength < a + 2) return false;
    size_t fc = class_offset_of_command(frame, a);
    // in RS-485 mode only LEN 0xFF marks a long reply
    bool replyLong = reply[a + 1] == 0xFF || (!a && (reply[0] & 0x40));
    size_t rc = a + (replyLong ? 3 : 2);
    // compared bytes must be part of what was sent and received
    if (fc + 2 > frameLength || rc + 2 > replyLength) return false;
    return reply[rc] == frame[fc] && reply[rc + 1] == frame[fc + 1];
}

bool crc_ok(const uint8_t* reply, size_t r) {
    if (r < 2) return false;
    const size_t a = rs485_framing() ? 1 : 0;
    size_t checked = r;
    if (reply[a] != kLongReplyStart) {
        if (r < a + 3) return false;
        uint8_t len = reply[a + 1];
        size_t expected = len == 0xFF ? size_t(reply[a + 2]) + 261 + a : size_t(len) + 5 + a;
        if (r < expected) return false;
        checked = expected;
    }
    return crc16(reply, checked) == kCrcResidue;
}

// "%02X " of a frame, with the payload bytes of a secret-bearing command as
// asterisks; the header and the trailer stay readable.
std::string dump(const uint8_t* f, size_t n, bool command) {
    if (!trace::secret()) return trace::hex(f, n);
    const size_t a = rs485_framing() ? 1 : 0;
    size_t head = a + 4;
    if (n > a + 1 && (f[a + 1] == 0xFF || (f[a] & 0x40))) head = a + 5;
    size_t tail = session().crcMode == 1 ? 3 : 0;
    if (!command && n == 1) head = 1;
    std::string out;
    for (size_t i = 0; i < n; ++i) out += (i >= head && i + tail < n) ? "** " : trace::hex(f + i, 1);
    return out;
}

ResultCode stub_exchange(const uint8_t* frame, uint32_t length, uint8_t* reply, uint32_t* replyLength) {
    uint8_t cls = length > 2 ? frame[2] : 0;
    uint8_t cmd = length > 3 ? frame[3] : 0;
    uint8_t len = length > 1 ? frame[1] : 0;
    static uint8_t empty[kFrameSize];
    uint8_t out[kFrameSize + 256] = {};  // room for a stub that writes more than it should
    uint32_t n = stub::exchange(cls, cmd, length > 4 ? frame + 4 : empty, out, len);
    if (n + 5 > kFrameSize) return RCPL_Overflow;
    std::memcpy(reply + 4, out, n);
    reply[0] = kReplyStart;
    reply[1] = static_cast<uint8_t>(n + 5);
    reply[2] = cls;
    reply[3] = cmd;
    *replyLength = n + 5;
    return RCPL_Ok;
}

}  // namespace

FrameRead frame_read(uint32_t timeout, uint8_t* buffer) {
    CouplerSession& s = session();
    const size_t a = rs485_framing() ? 1 : 0;
    size_t trailer = s.crcMode == 1 ? 5 : 2;
    std::memset(buffer, 0, a + 2);
    buffer[a] = kReplyStart;
    uint32_t start = platform::tick_ms();
    uint32_t limit = timeout;
    if (s.linkKind == LinkSerial && s.preserveCpuUsage == 1)
        platform::serial_set_read_timeout(reinterpret_cast<platform::SerialPort*>(s.linkHandle), timeout);

    size_t expected = 0;
    bool overflow = false;
    bool complete = false;
    for (size_t i = 0;; ++i) {
        // Once start byte and LEN are in, the rest of the frame gets 100 ms. A
        // poll that does not wait (timeout 0) and has caught a start byte gets
        // them from there, rather than cut the frame in two and leave its tail
        // to be misread as the next reply.
        if (i == a + 2 || (i == a + 1 && limit < kInterByteTimeout)) {
            start = platform::tick_ms();
            limit = kInterByteTimeout;
        }
        uint8_t b = 0;
        for (;;) {
            uint32_t spent = platform::tick_ms() - start;
            int n = link::read(&b, 1, spent >= limit ? 1 : limit - spent + 1);
            if (n == 1) break;
            if (n == platform::kReadDeviceGone) return {FrameRead::Gone, 0};
            if (elapsed_over(start, limit)) return {overflow ? FrameRead::Overflow : FrameRead::Timeout, 0};
            platform::pump_messages();
        }
        // a reply announcing more than the buffer is drained, never stored past it
        if (i < kFrameSize) buffer[i] = b;
        if (i < a) continue;  // the RS-485 address
        if (buffer[a] != kReplyStart && buffer[a] != kLongReplyStart) {
            complete = true;
            break;
        }
        if (i >= a + 1) {
            if (buffer[a] == kLongReplyStart && i < a + 2) continue;  // its count needs two bytes
            if (buffer[a + 1] == 0xFF && buffer[a] != kLongReplyStart && i < a + 2) continue;
            expected = a + expected_length(buffer + a, trailer);
            if (expected > kFrameSize) overflow = true;
            if (i + 1 >= expected) {
                complete = true;
                break;
            }
        }
        // a start byte that has come is not dropped for time: the rest of its
        // frame gets the wait above
        if (i > a && elapsed_over(start, limit)) break;
    }
    if (!complete) return {overflow ? FrameRead::Overflow : FrameRead::Timeout, 0};
    if (overflow) return {FrameRead::Overflow, 0};
    if (buffer[a] != kReplyStart && buffer[a] != kLongReplyStart) return {FrameRead::Single, static_cast<uint32_t>(a + 1)};
    if (buffer[a + 1] == 0 && buffer[a] == kReplyStart) return {FrameRead::Single, static_cast<uint32_t>(a + 1)};
    return {FrameRead::Frame, static_cast<uint32_t>(expected)};
}

}  // namespace tavcpl

using namespace tavcpl;

extern "C" CPL_EXPORT ResultCode CPL_API CPL_SendReceive(int32_t timeout, const uint8_t* frame, uint32_t length,
                                                         uint8_t* reply, uint32_t* replyLength) {
    CouplerSession& s = session();
    if (!s.open) return RCPL_OpenCOMError;
    if (!frame || !reply || !replyLength) return RCPL_Fail;
    if (length > kFrameSize) return RCPL_Overflow;

    // The frame may sit in the command buffer, which receives the last reply:
    // keep what was sent for the echo check of the repeat request's answer.
    uint8_t sent[kFrameSize] = {};
    std::memcpy(sent, frame, length);

    if (trace::on()) trace::format_exchange("CPL_SendReceive(%s , %d...)", dump(sent, length, true).c_str(), length);

    if (s.linkKind == LinkStub) return stub_exchange(sent, length, reply, replyLength);

    uint8_t rx[kFrameSize];
    uint32_t r = 0;
    bool single = false;
    for (int attempt = 1;; ++attempt) {
        const uint8_t* out = sent;
        size_t outLength = length;
        if (attempt == 2) {
            out = s.crcMode == 1 ? kRepeatRequestCrc : kRepeatRequestPlain;
            outLength = s.crcMode == 1 ? sizeof kRepeatRequestCrc : sizeof kRepeatRequestPlain;
        }
        if (!link::write(out, outLength)) return RCPL_TXError;
        watch_crc_mode(out, outLength);

        FrameRead got = frame_read(static_cast<uint32_t>(timeout < 0 ? 0 : timeout), rx);
        if (got.kind == FrameRead::Refused) return RCPL_NoAnswer;
        if (got.kind == FrameRead::Overflow) return RCPL_Overflow;
        if (got.kind == FrameRead::Gone) return RCPL_Timeout;
        if (got.kind == FrameRead::Timeout) {
            if (s.noRetryOnHostTimeout || attempt == 2 || s.linkKind != LinkSerial) return RCPL_Timeout;
            continue;
        }
        r = got.length;
        single = got.kind == FrameRead::Single;
        if (single) break;
        if (!echo_matches(sent, length, rx, r)) return RCPL_DataWrong;
        CommandFrame& last = command_frame();
        std::memcpy(last.bytes, rx, r);
        last.length = r;
        if (s.crcMode == 1 && !crc_ok(last.bytes, r)) {
            if (attempt == 1 && s.linkKind == LinkSerial) continue;
            return RCPL_CheckSum;
        }
        break;
    }

    const uint8_t* data = rx;
    if (rs485_framing() && r > 1) {
        data = rx + 1;
        r -= 1;
    }
    if (data[0] == kUnknownClassCommand) return RCPL_UnknowClassCommand;
    *replyLength = r;
    std::memcpy(reply, data, r);
    if (trace::on()) {
        // Written from a line of its own: the trace buffer keeps the calling
        // command's text, so the command's line names the command, not the
        // exchange a second time.
        std::string line = " " + trace::exchange_text() + " CPL_SendReceive(... " + dump(data, r, false) + " , " +
                           std::to_string(r) + ")";
        trace::log_text(line, RCPL_Ok);
    }
    return RCPL_Ok;
}

extern "C" CPL_EXPORT int32_t CPL_API CPL_SendCOM(const uint8_t* data, uint32_t count) {
    if (!data && count) return 0;
    return link::write(data, count) ? 1 : 0;
}

extern "C" CPL_EXPORT int32_t CPL_API CPL_ReceiveCOM(int32_t timeout, uint32_t maxLength, uint8_t* buffer) {
    if (!buffer) return 0;
    buffer[0] = 0;
    if (maxLength > kFrameSize || session().linkKind == LinkStub || !session().hasLink()) return 0;
    uint8_t rx[kFrameSize];
    FrameRead got = frame_read(static_cast<uint32_t>(timeout < 0 ? 0 : timeout), rx);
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
