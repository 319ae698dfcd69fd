// The exchange engine: one built frame out, one checked reply back, with one
// repeat request on the serial link when the reply timed out or arrived
// damaged. A byte stream is written and read here; a frame link carries the
// frame whole and its reply is checked as a line's is (PC/SC) or handed back
// as it came (the stub, which the library frames itself).
#include "link/exchange.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "link/crc16.h"
#include "link/trace.h"
#include "link/transports/transport.h"
#include "platform/platform.h"

namespace tavcpl {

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

bool elapsed_over(uint32_t start, uint32_t timeout) { return platform::tick_ms() - start > timeout; }

bool is_start(uint8_t b) { return b == frame::kReplyStart || b == frame::kLongReplyStart; }

// The version request switches the coupler's CRC mode: follow it, also for
// frames the host built itself, in any form and behind a bus address. The
// byte after class and command is the plain form's 0xFF payload or the CRC
// form's 00 ahead of its CRC.
void watch_crc_mode(CouplerSession& s, const WireFrame& f) {
    const frame::Header& h = f.header;
    if (!h.known || h.dataAt >= f.length) return;
    if (f.bytes[h.classAt] != kClassCoupler || f.bytes[h.commandAt] != kCmdVersion) return;
    if (f.bytes[h.dataAt] == kVersionPlain) s.crcMode = 0;
    else if (f.bytes[h.dataAt] == kVersionCrc) s.crcMode = 1;
}

// The reply echoes the class and command sent; on the bus its start byte
// cannot carry the bits the bus forbids.
bool echo_matches(const WireFrame& sent, const uint8_t* reply, size_t replyLength, const frame::Header& got,
                  size_t address) {
    if (address && (reply[1] & frame::kBusForbiddenStartBits)) return false;
    const frame::Header& h = sent.header;
    if (!h.known || !got.known) return false;
    // compared bytes must be part of what was sent and received
    if (h.commandAt >= sent.length || got.commandAt >= replyLength) return false;
    return reply[got.classAt] == sent.bytes[h.classAt] && reply[got.commandAt] == sent.bytes[h.commandAt];
}

// "%02X " of a frame, with the payload bytes of a secret-bearing command as
// asterisks; the header and the trailer's 00 stay readable. The CRC goes
// too: over a four-digit PIN it would single the PIN out among the 10 000.
// address: the bytes ahead of the start byte (a reply comes here without
// them).
void dump(std::string& out, const uint8_t* f, size_t n, const frame::Header& h, size_t address, bool crc,
          bool command, bool secret) {
    if (!secret) {
        trace::hex_append(out, f, n);
        return;
    }
    size_t head = h.known && h.isLong ? address + 5 : address + 4;
    const size_t tail = crc ? frame::kTrailerSize : 0;
    if (!command && n == 1) head = 1;
    for (size_t i = 0; i < n; ++i) {
        const bool trailerZero = tail && i + tail == n;
        if (i >= head && !trailerZero) out += "** ";
        else trace::hex_append(out, f + i, 1);
    }
}

// Waits for bytes of the reply: the count read, or 0 once the wait ran out
// (gone: the device vanished).
int read_some(Link& l, uint8_t* into, size_t want, uint32_t start, uint32_t limit, bool& gone) {
    const ByteStream& t = *l.stream();
    for (;;) {
        const uint32_t spent = platform::tick_ms() - start;
        const int n = t.read(l.state(), into, want, spent >= limit ? 1 : limit - spent + 1);
        if (n > 0) return n;
        if (n == platform::kReadDeviceGone) {
            gone = true;
            return 0;
        }
        if (elapsed_over(start, limit)) return 0;
        platform::pump_messages();
    }
}

// A line of its own for an exchange that brought its reply: the calling
// command's line names the command.
void trace_exchange(const CouplerSession& s, const WireFrame& sent, const uint8_t* data, uint32_t r,
                    const frame::Header& dataHeader, bool secret) {
    if (!trace::on()) return;
    std::string line;
    line.reserve(64 + 3 * (sent.length + r));
    line += " CPL_SendReceive(";
    dump(line, sent.bytes.data(), sent.length, sent.header, sent.form.addressBytes(), sent.form.crc, true, secret);
    line += " , ";
    line += std::to_string(sent.length);
    line += "...) CPL_SendReceive(... ";
    dump(line, data, r, dataHeader, 0, s.crcMode == 1, false, secret);
    line += " , ";
    line += std::to_string(r);
    line += ")";
    trace::log_text(s.log, line, RCPL_Ok);
}

}  // namespace

bool crc_ok(const uint8_t* reply, size_t r, const frame::Header& h, size_t address) {
    if (r < 2 || !h.known) return false;
    size_t checked = r;
    if (reply[address] != frame::kLongReplyStart) {
        if (r < h.frameLength) return false;
        checked = h.frameLength;
    }
    return crc16(reply, checked) == kCrcResidue;
}

FrameRead read_frame(CouplerSession& s, uint32_t timeout, uint8_t* buffer) {
    Link& l = s.link;
    const FrameForm form = s.form();
    const size_t a = form.addressBytes();
    std::memset(buffer, 0, a + 2);
    buffer[a] = frame::kReplyStart;
    if (!l.isOpen() || !l.stream()) return {FrameRead::Timeout};
    uint32_t start = platform::tick_ms();
    uint32_t limit = timeout;
    const ByteStream& t = *l.stream();
    if (s.preserveCpuUsage == 1 && t.setReadTimeout) t.setReadTimeout(l.state(), timeout);

    frame::Header h;
    size_t got = 0;  // bytes of the reply read, those drained past the buffer included
    bool overflow = false;
    uint8_t drained[256];
    for (;;) {
        // Up to the header one byte at a time, so that a lone byte is never
        // read together with what follows it; then the rest of what the
        // header announces, and never a byte more.
        size_t want = 1;
        uint8_t* into = buffer + got;
        if (h.known) {
            const size_t kept = std::min(h.frameLength, kFrameSize);
            if (got < kept) {
                want = kept - got;
            } else {
                // a reply announcing more than the buffer is drained, never stored past it
                want = std::min(h.frameLength - got, sizeof drained);
                into = drained;
            }
        }
        bool gone = false;
        const int n = read_some(l, into, want, start, limit, gone);
        if (gone) return {FrameRead::Gone};
        if (n == 0) return {overflow ? FrameRead::Overflow : FrameRead::Timeout};
        got += static_cast<size_t>(n);
        if (got <= a) continue;  // the RS-485 address
        if (!is_start(buffer[a])) return {FrameRead::Single, static_cast<uint32_t>(a + 1)};
        if (!h.known && got >= a + 2) {
            // the long forms need a third byte for their count
            h = frame::parse(buffer, got, a, form.crc);
            if (h.known && h.frameLength > kFrameSize) overflow = true;
        }
        if (h.known && got >= h.frameLength) break;
        // a start byte that has come is not dropped for time: the rest of its
        // frame gets the wait below
        if (got > a + 1 && elapsed_over(start, limit)) return {overflow ? FrameRead::Overflow : FrameRead::Timeout};
        // Once start byte and LEN are in, the rest of the frame gets 100 ms.
        // A poll that does not wait (timeout 0) and has caught a start byte
        // gets them from there, rather than cut the frame in two and leave
        // its tail to be misread as the next reply.
        if (got == a + 2 || (got == a + 1 && limit < kInterByteTimeout)) {
            start = platform::tick_ms();
            limit = kInterByteTimeout;
        }
    }
    if (overflow) return {FrameRead::Overflow};
    if (buffer[a + 1] == 0 && buffer[a] == frame::kReplyStart) return {FrameRead::Single, static_cast<uint32_t>(a + 1)};
    return {FrameRead::Frame, static_cast<uint32_t>(h.frameLength), h};
}

bool read_lone_byte(CouplerSession& s, uint32_t timeout, uint8_t& byte) {
    uint8_t rx[kFrameSize];
    FrameRead got = read_frame(s, timeout, rx);
    const size_t a = s.form().addressBytes();
    if (got.kind != FrameRead::Single || got.length != a + 1) return false;
    byte = rx[a];
    return true;
}

namespace {

// A reply as a transport brought it: its bytes in rx from the bus address
// on, their header, and the address's length; or the failure.
struct Received {
    Received(ResultCode c = RCPL_Ok) : code(c) {}

    ResultCode code;
    uint32_t length = 0;
    frame::Header header;
    size_t address = 0;
};

// The checks a reply of the coupler's own must pass: it echoes the class and
// command sent and, in CRC mode, its CRC holds. A lone byte carries neither.
ResultCode checked(const CouplerSession& s, const WireFrame& sent, const uint8_t* rx, const Received& got) {
    if (got.length == 1) return RCPL_Ok;
    if (got.length == 0 || !echo_matches(sent, rx, got.length, got.header, got.address)) return RCPL_DataWrong;
    if (s.crcMode == 1 && !crc_ok(rx, got.length, got.header, got.address)) return RCPL_CheckSum;
    return RCPL_Ok;
}

// The exchange once the line is in step: the frame written, its reply read.
Received over_stream_synchronised(CouplerSession& s, const WireFrame& sent, uint32_t wait, bool mayRepeat,
                                  uint8_t* rx) {
    const bool repeats = mayRepeat && s.link.stream()->repeatsOnFailure;
    for (int attempt = 1;; ++attempt) {
        const WireFrame* w = &sent;
        WireFrame repeat;
        if (attempt == 2) {
            // What is left of a damaged or late reply would be read as the
            // answer to the repeat request: drop it first.
            link::purge(s.link);
            // built as any command is, so on a bus it carries the address:
            // a frame without it is nobody's
            repeat = build_short(s.form(), kClassRepeat, kCmdRepeat, nullptr, 0);
            w = &repeat;
        }
        const bool last = attempt == 2 || !repeats;
        if (!link::write(s.link, w->bytes.data(), w->length)) return {RCPL_TXError};
        watch_crc_mode(s, *w);

        FrameRead read = read_frame(s, wait, rx);
        switch (read.kind) {
        case FrameRead::Refused: return {RCPL_NoAnswer};
        case FrameRead::Overflow: return {RCPL_Overflow};
        case FrameRead::Gone: return {RCPL_Timeout};
        case FrameRead::Timeout:
            if (s.noRetryOnHostTimeout || last) return {RCPL_Timeout};
            continue;
        default: break;
        }
        Received got;
        got.length = read.length;
        got.header = read.header;
        got.address = s.form().addressBytes();
        if (read.kind == FrameRead::Single) return got;
        got.code = checked(s, sent, rx, got);
        if (got.code == RCPL_CheckSum && !last) continue;
        return got;
    }
}

bool asks_version(const WireFrame& f) {
    const frame::Header& h = f.header;
    return h.known && h.commandAt < f.length && f.bytes[h.classAt] == kClassCoupler &&
           f.bytes[h.commandAt] == kCmdVersion;
}

// A command no coupler knows, answered with the lone byte 0x80: class 0x55
// is the link's own, where the coupler knows the repeat request alone.
constexpr uint8_t kCmdNothing = 0x55;

// How long a second look-alike answer may trail the first.
constexpr uint32_t kTrailingAnswerWait = kInterByteTimeout;

// Resynchronisation after a call that ended without its reply. The coupler
// answers one frame at a time, so an answer it still owes the old call, late
// or never, comes ahead of the answer to any frame sent now; yet it may echo
// the same class and command as the next call (every ISO APDU does), and
// nothing in it tells the two apart. So a probe goes first, and everything
// the line brings before the probe's answer is dropped: what already waits
// on the line, late answers, damaged frames, lone bytes. Only then does the
// call's own frame go out.
//
// The probe is the version request, in the session's CRC mode (which it
// keeps as it is); when a version answer is owed itself, a command the
// coupler does not know, whose answer is the lone 0x80 (or a frame echoing
// it). Were both owed, the version request goes again, and a second
// look-alike answer that trails the first within kTrailingAnswerWait is
// dropped as well. The wait is bounded by the call's timeout, and at least
// the command timeout; a coupler that does not answer in that time fails the
// call with RCPL_Timeout before its frame is sent, owing the probe's answer
// too, and the next call tries again.
ResultCode resynchronise(CouplerSession& s, uint32_t wait, uint8_t* rx) {
    link::purge(s.link);
    const FrameForm form = s.form();
    const bool versionOwed = (s.owedAnswers & owed::kVersion) != 0;
    const bool askNothing = versionOwed && (s.owedAnswers & owed::kUnknown) == 0;
    const bool lookalikeOwed = versionOwed && !askNothing;
    const uint8_t plain = kVersionPlain;
    const WireFrame probe = askNothing ? build_short(form, kClassRepeat, kCmdNothing, nullptr, 0)
                            : form.crc ? build_short(form, kClassCoupler, kCmdVersion, nullptr, 0)
                                       : build_short(form, kClassCoupler, kCmdVersion, &plain, 1);
    if (!link::write(s.link, probe.bytes.data(), probe.length)) return RCPL_TXError;
    s.owedAnswers |= askNothing ? owed::kUnknown : owed::kVersion;

    const uint32_t bound = std::max<uint32_t>(wait, s.commandTimeout > 0 ? uint32_t(s.commandTimeout) : 0);
    const uint32_t start = platform::tick_ms();
    const size_t a = form.addressBytes();
    bool answered = false;
    for (;;) {
        const uint32_t spent = platform::tick_ms() - start;
        if (spent > bound) return RCPL_Timeout;
        const FrameRead read = read_frame(s, answered ? kTrailingAnswerWait : bound - spent, rx);
        if (read.kind == FrameRead::Gone) return RCPL_Timeout;
        if (read.kind == FrameRead::Timeout) {
            if (answered) break;
            return RCPL_Timeout;
        }
        if (answered) break;  // the trailing look-alike, dropped
        bool isAnswer = false;
        if (read.kind == FrameRead::Single) {
            isAnswer = askNothing && read.length == a + 1 && rx[a] == kUnknownClassCommand;
        } else if (read.kind == FrameRead::Frame) {
            Received got;
            got.length = read.length;
            got.header = read.header;
            got.address = a;
            isAnswer = checked(s, probe, rx, got) == RCPL_Ok;
        }
        if (!isAnswer) continue;  // the old call's, or damaged
        if (!lookalikeOwed) break;
        answered = true;
    }
    s.owedAnswers = 0;
    return RCPL_Ok;
}

// A byte stream: the frame written, its reply read; a reply that timed out
// or arrived damaged is asked for once more where the link repeats. A call
// that ends without taking its reply leaves the session owing it, except
// the start of a search, whose answer is read later as a report.
Received over_stream(CouplerSession& s, const WireFrame& sent, uint32_t wait, bool mayRepeat, uint8_t* rx) {
    if (s.owedAnswers) {
        const ResultCode rc = resynchronise(s, wait, rx);
        if (rc != RCPL_Ok) return {rc};
    }
    Received got = over_stream_synchronised(s, sent, wait, mayRepeat, rx);
    if (got.code != RCPL_Ok && mayRepeat) s.owedAnswers = owed::kAnswer | (asks_version(sent) ? owed::kVersion : 0);
    return got;
}

// A reader that carries whole frames: its reply is checked as a line's is,
// and never asked for again.
Received over_frames(CouplerSession& s, const FrameLink& frames, const WireFrame& sent, uint32_t wait,
                     uint8_t* rx) {
    FrameReply fr{rx, 0};
    const ResultCode rc = frames.exchange(s.link.state(), sent, wait, fr);
    if (rc != RCPL_Ok) return {rc};
    Received got;
    got.length = std::min<uint32_t>(fr.length, kFrameSize);
    got.address = s.form().addressBytes();
    if (got.length > 1) got.header = frame::parse(rx, got.length, got.address, s.crcMode == 1);
    got.code = checked(s, sent, rx, got);
    return got;
}

}  // namespace

Reply exchange(CouplerSession& s, const WireFrame& sent, int32_t timeout, bool secret, bool mayRepeat) {
    Reply out;
    if (!s.open) return Reply(RCPL_OpenCOMError);
    if (!sent.built) return Reply(RCPL_Fail);
    if (!s.hasLink()) return Reply(RCPL_TXError);
    const uint32_t wait = static_cast<uint32_t>(timeout < 0 ? 0 : timeout);
    const FrameLink* frames = s.link.frames();
    if (frames && !frames->checksReply) {
        // the stub's answer, which the link framed itself, goes back as it is
        FrameReply fr{out.bytes_.data(), 0};
        out.code_ = frames->exchange(s.link.state(), sent, wait, fr);
        const uint32_t n = out.code_ == RCPL_Ok ? std::min<uint32_t>(fr.length, kFrameSize) : 0;
        out.set(out.bytes_.data(), n, frame::parse(out.bytes_.data(), n, 0, false));
        return out;
    }

    uint8_t rx[kFrameSize];
    const Received got = frames ? over_frames(s, *frames, sent, wait, rx) : over_stream(s, sent, wait, mayRepeat, rx);
    if (got.code != RCPL_Ok) return Reply(got.code);
    // the command sees the reply from its start byte on
    const uint8_t* data = rx;
    uint32_t r = got.length;
    frame::Header dataHeader = got.header;
    if (got.address && r > 1) {
        data = rx + got.address;
        r -= static_cast<uint32_t>(got.address);
        dataHeader = got.header.without(got.address);
    }
    if (data[0] == kUnknownClassCommand) return Reply(RCPL_UnknowClassCommand);
    out.set(data, r, dataHeader);
    out.code_ = RCPL_Ok;
    trace_exchange(s, sent, data, r, dataHeader, secret);
    return out;
}

Reply exchange_as_delivered(CouplerSession& s, const WireFrame& sent, int32_t timeout) {
    const FrameLink* frames = s.link.frames();
    if (!s.open || !s.hasLink() || !frames) return exchange(s, sent, timeout, false, true);
    if (!sent.built) return Reply(RCPL_Fail);
    Reply out;
    FrameReply fr{out.bytes_.data(), 0};
    out.code_ = frames->exchange(s.link.state(), sent, static_cast<uint32_t>(timeout < 0 ? 0 : timeout), fr);
    const uint32_t n = out.code_ == RCPL_Ok ? std::min<uint32_t>(fr.length, kFrameSize) : 0;
    const frame::Header h = frame::parse(out.bytes_.data(), n, 0, s.crcMode == 1);
    out.set(out.bytes_.data(), n, h);
    if (out) trace_exchange(s, sent, out.raw(), n, h, false);
    return out;
}

}  // namespace tavcpl
