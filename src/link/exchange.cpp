// The exchange engine: one built frame out, one checked reply back, with one
// repeat request on the serial link when the reply timed out or arrived
// damaged.
#include <algorithm>
#include <cstring>
#include <string>

#include "link/crc16.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "link/session.h"
#include "link/frame_header.h"
#include "link/trace.h"
#include "link/transport.h"
#include "platform/platform.h"

namespace tavcpl {

size_t address_bytes() { return session().rs485Framing() ? 1 : 0; }

namespace {

constexpr uint8_t kUnknownClassCommand = 0x80;
// After start byte and LEN a frame that stalls is given up this soon.
constexpr uint32_t kInterByteTimeout = 100;

// The repeat request (80 02 55 AA, and 00 85 94 in CRC mode) asks the
// coupler for its last reply again.
constexpr uint8_t kClassRepeat = 0x55;
constexpr uint8_t kCmdRepeat = 0xAA;

// The version request's class and command, and the payload bytes that
// switch the coupler's CRC off and on.
constexpr uint8_t kClassCoupler = 0x01;
constexpr uint8_t kCmdVersion = 0x01;
constexpr uint8_t kVersionPlain = 0xFF;
constexpr uint8_t kVersionCrc = 0x00;

bool crc_mode() { return session().crcMode == 1; }

bool elapsed_over(uint32_t start, uint32_t timeout) { return platform::tick_ms() - start > timeout; }

// The version request switches the coupler's CRC mode: follow it, also for
// frames the host built itself, in any form and behind a bus address. The
// byte after class and command is the plain form's 0xFF payload or the CRC
// form's 00 ahead of its CRC.
void watch_crc_mode(const uint8_t* frame, size_t length) {
    frame::Header h = frame::parse(frame, length, address_bytes(), crc_mode());
    if (!h.known || h.dataAt >= length) return;
    if (frame[h.classAt] != kClassCoupler || frame[h.commandAt] != kCmdVersion) return;
    if (frame[h.dataAt] == kVersionPlain) session().crcMode = 0;
    else if (frame[h.dataAt] == kVersionCrc) session().crcMode = 1;
}

bool echo_matches(const uint8_t* frame, size_t frameLength, const uint8_t* reply, size_t replyLength) {
    const size_t a = address_bytes();
    if (a && (reply[1] & frame::kBusForbiddenStartBits)) return false;
    frame::Header sent = frame::parse(frame, frameLength, a, crc_mode());
    frame::Header got = frame::parse(reply, replyLength, a, crc_mode());
    if (!sent.known || !got.known) return false;
    // compared bytes must be part of what was sent and received
    if (sent.commandAt >= frameLength || got.commandAt >= replyLength) return false;
    return reply[got.classAt] == frame[sent.classAt] && reply[got.commandAt] == frame[sent.commandAt];
}



// "%02X " of a frame, appended to out, with the payload bytes of a
// secret-bearing command as asterisks; the header and the trailer's 00 stay
// readable. The CRC goes too: over a four-digit PIN it would single the PIN
// out among the 10 000.
void dump_to(std::string& out, const uint8_t* f, size_t n, bool command, bool secret) {
    if (!secret) return trace::hex_append(out, f, n);
    // a reply comes here without its bus address
    const size_t a = command ? address_bytes() : 0;
    frame::Header h = frame::parse(f, n, a, crc_mode());
    size_t head = h.known && h.isLong ? a + 5 : a + 4;
    const size_t tail = crc_mode() ? frame::kTrailerSize : 0;
    if (!command && n == 1) head = 1;
    for (size_t i = 0; i < n; ++i) {
        const bool trailerZero = tail && i + tail == n;
        if (i >= head && !trailerZero) out += "** ";
        else trace::hex_append(out, f + i, 1);
    }
}

}  // namespace

bool crc_ok(const uint8_t* reply, size_t r) {
    if (r < 2) return false;
    const size_t a = address_bytes();
    frame::Header h = frame::parse(reply, r, a, true);
    if (!h.known) return false;
    size_t checked = r;
    if (reply[a] != frame::kLongReplyStart) {
        if (r < h.frameLength) return false;
        checked = h.frameLength;
    }
    return crc16(reply, checked) == kCrcResidue;
}

FrameRead frame_read(uint32_t timeout, uint8_t* buffer) {
    CouplerSession& s = session();
    const size_t a = address_bytes();
    std::memset(buffer, 0, a + 2);
    buffer[a] = frame::kReplyStart;
    uint32_t start = platform::tick_ms();
    uint32_t limit = timeout;
    const Transport* t = s.link.transport;
    if (s.preserveCpuUsage == 1 && t && t->setReadTimeout && s.hasLink()) t->setReadTimeout(s.link, timeout);

    auto is_start = [](uint8_t b) { return b == frame::kReplyStart || b == frame::kLongReplyStart; };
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
        if (!is_start(buffer[a])) {
            complete = true;
            break;
        }
        if (i >= a + 1) {
            // the long forms need a third byte for their count
            frame::Header h = frame::parse(buffer, std::min(i + 1, kFrameSize), a, crc_mode());
            if (!h.known) continue;
            expected = h.frameLength;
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
    if (!is_start(buffer[a])) return {FrameRead::Single, static_cast<uint32_t>(a + 1)};
    if (buffer[a + 1] == 0 && buffer[a] == frame::kReplyStart) return {FrameRead::Single, static_cast<uint32_t>(a + 1)};
    return {FrameRead::Frame, static_cast<uint32_t>(expected)};
}

bool read_lone_byte(uint32_t timeout, uint8_t& byte) {
    uint8_t rx[kFrameSize];
    FrameRead got = frame_read(timeout, rx);
    const size_t a = address_bytes();
    if (got.kind != FrameRead::Single || got.length != a + 1) return false;
    byte = rx[a];
    return true;
}

Reply link::exchange(const uint8_t* frame, uint32_t length, int32_t timeout, bool secret) {
    CouplerSession& s = session();
    Reply out;
    if (!s.open) return Reply(RCPL_OpenCOMError);
    if (!frame) return Reply(RCPL_Fail);
    if (length > kFrameSize) return Reply(RCPL_Overflow);

    // What was sent stays aside for the echo check of the repeat request's answer.
    uint8_t sent[kFrameSize] = {};
    std::memcpy(sent, frame, length);

    const bool tracing = trace::on();
    // The dump of a secret-bearing frame is made now: what it masks follows
    // the framing, which the exchange may change. Any other frame is dumped
    // only into the line that is written, after a successful exchange.
    std::string secretDump;
    if (tracing && secret) dump_to(secretDump, sent, length, true, true);

    const Transport* t = s.link.transport;
    if (!s.hasLink() || !t) return Reply(RCPL_TXError);
    const uint32_t wait = static_cast<uint32_t>(timeout < 0 ? 0 : timeout);
    if (t->exchange && !t->checksReply) {
        FrameReply fr{out.bytes_.data(), 0};
        out.code_ = t->exchange(s.link, sent, length, wait, address_bytes(), fr);
        out.setSize(out.code_ == RCPL_Ok ? fr.length : 0);
        return out;
    }

    uint8_t rx[kFrameSize];
    uint32_t r = 0;
    for (int attempt = 1;; ++attempt) {
        if (t->exchange) {
            // a reader that carries whole frames: its reply is checked as a
            // line's is, and never asked for again
            FrameReply fr{rx, 0};
            ResultCode rc = t->exchange(s.link, sent, length, wait, address_bytes(), fr);
            if (rc != RCPL_Ok) return Reply(rc);
            r = std::min<uint32_t>(fr.length, kFrameSize);
            if (r == 1) break;
        } else {
            const uint8_t* w = sent;
            size_t wLength = length;
            WireFrame repeat;
            if (attempt == 2) {
                // What is left of a damaged or late reply would be read as
                // the answer to the repeat request: drop it first.
                link::purge();
                // built as any command is, so on a bus it carries the
                // address: a frame without it is nobody's
                repeat = build_short(kClassRepeat, kCmdRepeat, nullptr, 0);
                w = repeat.bytes.data();
                wLength = repeat.length;
            }
            if (!link::write(w, wLength)) return Reply(RCPL_TXError);
            watch_crc_mode(w, wLength);

            FrameRead got = frame_read(wait, rx);
            if (got.kind == FrameRead::Refused) return Reply(RCPL_NoAnswer);
            if (got.kind == FrameRead::Overflow) return Reply(RCPL_Overflow);
            if (got.kind == FrameRead::Gone) return Reply(RCPL_Timeout);
            if (got.kind == FrameRead::Timeout) {
                if (s.noRetryOnHostTimeout || attempt == 2 || !t->repeatsOnFailure) return Reply(RCPL_Timeout);
                continue;
            }
            r = got.length;
            if (got.kind == FrameRead::Single) break;
        }
        if (r == 0 || !echo_matches(sent, length, rx, r)) return Reply(RCPL_DataWrong);
        if (crc_mode() && !crc_ok(rx, r)) {
            if (attempt == 1 && t->repeatsOnFailure) continue;
            return Reply(RCPL_CheckSum);
        }
        break;
    }

    const uint8_t* data = rx;
    if (address_bytes() && r > 1) {
        data = rx + 1;
        r -= 1;
    }
    if (data[0] == kUnknownClassCommand) return Reply(RCPL_UnknowClassCommand);
    std::memcpy(out.bytes_.data(), data, r);
    out.setSize(r);
    out.code_ = RCPL_Ok;
    if (tracing) {
        // A line of its own: the calling command's line names the command.
        // " CPL_SendReceive(<frame> , <length>...) CPL_SendReceive(... <reply> , <length>)"
        std::string line;
        line.reserve(64 + 3 * (size_t(length) + r));
        line += " CPL_SendReceive(";
        if (secret) line += secretDump;
        else trace::hex_append(line, sent, length);
        line += " , ";
        line += std::to_string(length);
        line += "...) CPL_SendReceive(... ";
        dump_to(line, data, r, false, secret);
        line += " , ";
        line += std::to_string(r);
        line += ')';
        trace::log_text(line, RCPL_Ok);
    }
    return out;
}

}  // namespace tavcpl

using namespace tavcpl;

extern "C" CPL_EXPORT ResultCode CPL_API CPL_SendReceive(int32_t timeout, const uint8_t* frame, uint32_t length,
                                                         uint8_t* reply, uint32_t* replyLength) {
    SessionLock lock;
    if (!session().open) return RCPL_OpenCOMError;
    if (!frame || !reply || !replyLength) return RCPL_Fail;
    Reply r = link::exchange(frame, length, timeout, false);
    if (!r) return r.code();
    *replyLength = r.size();
    std::memcpy(reply, r.raw(), r.size());
    return RCPL_Ok;
}

extern "C" CPL_EXPORT int32_t CPL_API CPL_SendCOM(const uint8_t* data, uint32_t count) {
    SessionLock lock;
    if (!data && count) return 0;
    return link::write(data, count) ? 1 : 0;
}

extern "C" CPL_EXPORT int32_t CPL_API CPL_ReceiveCOM(int32_t timeout, uint32_t maxLength, uint8_t* buffer) {
    SessionLock lock;
    if (!buffer) return 0;
    buffer[0] = 0;
    const Link& l = session().link;
    if (maxLength > kFrameSize || !session().hasLink() || !l.transport->read) return 0;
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
