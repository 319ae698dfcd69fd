// Byte by byte recognition of what the host sends: command frames in the
// short (0x80) and long (0xC0, or LEN 0xFF) forms, with or without 00 and CRC,
// behind an RS-485 address or not, and the single request bytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "answer.h"
#include "command.h"
#include "reply.h"

namespace sim {

using Clock = std::chrono::steady_clock;

class FrameReader {
public:
    struct Event {
        enum class Kind {
            Frame,      // a whole frame, CRC good (or plain)
            BadFrame,   // a whole frame whose 00 or CRC is wrong
            ResetByte,  // the single byte 0x01 outside a frame
            StopByte,   // the single byte 0x02 outside a frame
        };
        Kind kind;
        Command command;
    };

    std::optional<Event> push(std::uint8_t byte, const LineMode& mode, Clock::time_point now);

    // A frame that stops for longer than this is dropped: the next byte starts afresh.
    void set_gap(Millis gap) { gap_ = gap; }
    // After a plain frame that turned CRC mode on: the host may well have sent
    // it in CRC form, so a 00 and two CRC bytes right behind it are not a new frame.
    void expect_trailer() { trailer_armed_ = true; }
    void clear();

private:
    std::optional<Event> start(std::uint8_t byte, const LineMode& mode);
    std::optional<Event> complete(bool crc_form, std::size_t header, std::size_t body);

    Bytes buf_;
    bool addressed_ = false;
    Clock::time_point last_{};
    Millis gap_{100};
    bool trailer_armed_ = false;
    int trailer_left_ = 0;
};

}  // namespace sim
