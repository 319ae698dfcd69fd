// What a handler tells the coupler to answer, and how the answer reaches the
// line. Faults that are about the line (a delay, a cut, a flipped byte, a
// reply in pieces) live in Delivery; they spoil one transmission, never the
// reply the coupler keeps for a repeat request.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "bytes.h"

namespace sim {

using Millis = std::chrono::milliseconds;

enum class ReplyForm {
    Auto,      // short when the data fit a one-byte LEN, else long
    Short,     // 01 LEN class command data
    Long,      // 41 N-low N-high class command data 00 CRC (the trailer in both modes)
    Extended,  // 01 FF E class command data, for 253 to 508 data bytes
};

struct Delivery {
    Millis delay{0};                       // silence before the first byte
    std::optional<std::size_t> stall_after; // only this many bytes ever go out
    std::optional<std::size_t> corrupt_at;  // this byte goes out complemented
    std::optional<std::size_t> unplug_after; // this many bytes go out, then the cable is pulled
    std::function<void(Bytes&)> mangle;     // any other change to the bytes as they go out
    std::vector<std::size_t> pieces;        // sizes of the first pieces; the rest follows last
    Millis piece_gap{0};                    // silence between two pieces

    bool clean() const {
        return delay == Millis{0} && !stall_after && !corrupt_at && !unplug_after && !mangle &&
               pieces.empty();
    }
};

struct Answer {
    enum class Kind {
        Default,  // the coupler's own answer: built-in command or "unknown" 0x80
        Silent,   // nothing at all; the command is lost, nothing is kept to repeat
        Data,     // a reply frame around `bytes`
        Status,   // the single byte bytes[0] (behind the address in RS-485 mode)
        Raw,      // `bytes` exactly as they are, no framing, no address
    };

    Kind kind = Kind::Default;
    Bytes bytes;
    ReplyForm form = ReplyForm::Auto;
    std::optional<std::uint8_t> echo_cmd;  // a command byte other than the one received
    Delivery delivery;
    bool held = false;                     // kept for the repeat request, not sent now
    std::optional<Delivery> repeat_delivery;  // how a repeat of it goes out (clean if unset)

    static Answer none() { return with(Kind::Silent, {}); }
    static Answer data(Bytes d, ReplyForm f = ReplyForm::Auto) {
        Answer a = with(Kind::Data, std::move(d));
        a.form = f;
        return a;
    }
    static Answer status(std::uint8_t s) { return with(Kind::Status, {s}); }
    static Answer raw(Bytes wire) { return with(Kind::Raw, std::move(wire)); }

private:
    static Answer with(Kind k, Bytes b) {
        Answer a;
        a.kind = k;
        a.bytes = std::move(b);
        return a;
    }
};

// One write to the line: wait `delay` after the previous write, then send.
// `unplug`: then the line goes as an unplugged cable's would (the
// pseudo-terminal's unplug(); lines that cannot be pulled ignore it).
struct Write {
    Millis delay{0};
    Bytes bytes;
    bool unplug = false;
};

// Cuts, spoils and spaces out a transmission as its Delivery says.
std::vector<Write> plan(const Bytes& wire, const Delivery& delivery);

}  // namespace sim
