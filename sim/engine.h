// The coupler's protocol core: takes the bytes the host sends, recognises
// frames, answers the requests it owns itself and hands every other command
// to its Handler, then frames the answer and keeps it for a repeat request.
//
// Owned by the core:
//  - the repeat request 55 AA: the last reply again, byte for byte;
//  - the version request 01 01: the version text; a payload byte FF turns CRC
//    mode off, no payload or 00 turns it on, and the reply already goes out in
//    the new mode;
//  - the reset request (the byte 0x01, or command 01 00): answered with 0x10,
//    after which CRC mode is on and no reply is kept; the soft reset 00 0B
//    answers an empty reply and restarts the same way;
//  - the stop-search byte 0x02: answered with 0x04;
//  - any class and command nobody handles: the single byte 0x80.
//
// A frame with a wrong CRC, or a trailer byte other than 00, is ignored and
// makes the coupler forget its last reply: it cannot tell which command the
// host meant, so a repeat request after it is not answered either and the host
// runs into its timeout rather than into a reply to an older command.
//
// In RS-485 mode (an address set, CRC mode on) every frame starts with an
// address byte; frames for other addresses are read to their end and ignored,
// replies carry the coupler's address first, and the single request bytes are
// not recognised. Plain-mode frames carry no address. The addresses 0x80 and
// 0xC0 cannot be used: they read as start bytes.
//
// Thread-safe: a pseudo-terminal thread feeds it while a test changes its
// settings. The handler is called with the engine's lock held, so a handler
// must not wait for another thread that is calling into the engine.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "answer.h"
#include "frame_reader.h"
#include "handler.h"
#include "reply.h"

namespace sim {

class Engine {
public:
    explicit Engine(Handler& handler);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Bytes in, timed writes out. `now` is when the bytes arrived.
    std::vector<Write> feed(std::span<const std::uint8_t> bytes, Clock::time_point now = Clock::now());

    // The answer to one command without any line around it, for attachments
    // that carry class, command and payload rather than frames.
    Answer dispatch(const Command& command);

    // Replies the handler sent on its own since the last call.
    std::vector<Write> take_posted();
    // Called (from the posting thread) whenever a reply has been posted.
    void on_posted(std::function<void()> notify);

    void set_crc_mode(bool on);
    bool crc_mode() const;
    void set_rs485_address(std::optional<std::uint8_t> address);
    std::optional<std::uint8_t> rs485_address() const;
    void set_version(std::string text);
    std::string version() const;
    void set_frame_gap(Millis gap);

    // The reply a repeat request would get now (empty when none is kept).
    Bytes last_reply() const;
    // Power-on state: CRC mode on, nothing kept, the handler told.
    void restart();

private:
    std::vector<Write> on_frame(const Command& command);
    std::vector<Write> on_single(const Answer& answer, std::uint8_t fallback);
    Answer answer_for(const Command& command);
    Answer builtin(const Command& command);
    std::vector<Write> send(const Answer& answer, std::uint8_t cls, std::uint8_t cmd, bool keep);
    void post(std::uint8_t cls, std::uint8_t cmd, Answer answer);
    void restart_locked();

    Handler& handler_;
    mutable std::recursive_mutex mutex_;
    FrameReader reader_;
    LineMode mode_;
    std::string version_ = "SIM COUPLER V1.00";
    Bytes last_reply_;
    std::uint8_t last_cls_ = 0, last_cmd_ = 0;  // the command answered last
    Delivery last_delivery_;
    std::vector<Write> posted_;
    std::function<void()> notify_;
};

}  // namespace sim
