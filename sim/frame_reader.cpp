#include "frame_reader.h"

#include "crc.h"
#include "protocol.h"

namespace sim {
namespace {

bool is_start(std::uint8_t b) { return b == wire::kCommandStart || b == wire::kCommandStartLong; }

// The request that turns CRC off always comes in plain form, even to a
// coupler that is still in CRC mode: 80 03 01 01 FF.
bool is_plain_crc_off(const Bytes& f) {
    return f.size() == 5 && f[0] == wire::kCommandStart && f[1] == 3 &&
           f[2] == wire::kClassGeneric && f[3] == wire::kCmdVersion && f[4] == wire::kVersionCrcOff;
}

}  // namespace

void FrameReader::clear() {
    buf_.clear();
    addressed_ = false;
    trailer_armed_ = false;
    trailer_left_ = 0;
}

std::optional<FrameReader::Event> FrameReader::start(std::uint8_t byte, const LineMode& mode) {
    if (mode.crc && mode.address) {
        // On a bus every frame is addressed; a bare start byte begins a frame
        // sent to all couplers, which only the CRC-off request can be.
        addressed_ = !is_start(byte);
        buf_.push_back(byte);
        return std::nullopt;
    }
    addressed_ = false;
    if (is_start(byte)) {
        buf_.push_back(byte);
        return std::nullopt;
    }
    if (byte == wire::kResetRequest) return Event{Event::Kind::ResetByte, {}};
    if (byte == wire::kStopSearch) return Event{Event::Kind::StopByte, {}};
    return std::nullopt;  // line noise between frames
}

std::optional<FrameReader::Event> FrameReader::push(std::uint8_t byte, const LineMode& mode,
                                                    Clock::time_point now) {
    if (!buf_.empty() && now - last_ > gap_) buf_.clear();
    last_ = now;

    if (trailer_armed_) {
        trailer_armed_ = false;
        if (byte == wire::kTrailer) {
            trailer_left_ = 2;
            return std::nullopt;
        }
    }
    if (trailer_left_ > 0) {
        --trailer_left_;
        return std::nullopt;
    }

    if (buf_.empty()) return start(byte, mode);

    buf_.push_back(byte);
    std::size_t at = addressed_ ? 1 : 0;  // where the start byte sits
    if (addressed_ && buf_.size() == 2 && !is_start(byte)) {
        // What looked like an address had no frame behind it.
        buf_.clear();
        return start(byte, mode);
    }

    bool crc_form = mode.crc;
    if (crc_form && !addressed_ && is_plain_crc_off(buf_))
        return complete(false, /*header=*/2, /*body=*/3);

    if (buf_.size() < at + 2) return std::nullopt;
    std::uint8_t start_byte = buf_[at];
    std::uint8_t len = buf_[at + 1];
    std::size_t header = at + 2;
    std::size_t body = len;
    if (start_byte == wire::kCommandStartLong || len == wire::kLenExtended) {
        if (buf_.size() < at + 3) return std::nullopt;
        header = at + 3;
        if (start_byte == wire::kCommandStartLong)
            body = len | (static_cast<std::size_t>(buf_[at + 2]) << 8);
        else
            body = 256 + buf_[at + 2] - 1;  // the count includes E itself
    }
    if (body < 2) {  // no room for class and command: not a frame
        buf_.clear();
        return std::nullopt;
    }
    std::size_t total = header + body + (crc_form ? 3 : 0);
    if (buf_.size() < total) return std::nullopt;
    return complete(crc_form, header, body);
}

std::optional<FrameReader::Event> FrameReader::complete(bool crc_form, std::size_t header,
                                                        std::size_t body) {
    Command c;
    c.cls = buf_[header];
    c.cmd = buf_[header + 1];
    c.payload.assign(buf_.begin() + static_cast<long>(header) + 2,
                     buf_.begin() + static_cast<long>(header + body));
    if (addressed_) c.address = buf_[0];
    c.crc_form = crc_form;
    c.frame = std::move(buf_);
    buf_.clear();
    addressed_ = false;

    Event::Kind kind = Event::Kind::Frame;
    if (crc_form) {
        std::size_t n = c.frame.size();
        std::uint16_t sent = static_cast<std::uint16_t>(c.frame[n - 2] | (c.frame[n - 1] << 8));
        bool trailer_ok = c.frame[n - 3] == wire::kTrailer;
        if (!trailer_ok || crc16(std::span(c.frame).first(n - 2)) != sent)
            kind = Event::Kind::BadFrame;
    }
    return Event{kind, std::move(c)};
}

}  // namespace sim
