// A handler that answers what a test tells it to, and remembers what it got.
//
//   sim::ScriptedHandler script;
//   script.on(0x01, 0x01).reply({'A'});                   // data; the engine frames it
//   script.on(0x01, 0x12, {0x06, 0x06}).reply_raw({0x80}); // payload prefix; exact wire bytes
//   script.on_frame({0x80, 0x02, 0x01, 0x00, 0x00, 0x88, 0x26}).no_answer();
//   script.on(0x01, 0x01).corrupt_byte(4).times(1);       // the core's own reply, spoilt once
//   script.on(0x01, 0x01).reply_raw({0x41, 0xFF, 0xFF});  // a header announcing 65535 bytes
//   script.on_reset_byte().reply_raw({0x05, 0x10});
//
// Rules are tried in the order they were added; the first one that matches and
// has answers left wins. A command no rule matches gets the coupler core's own
// answer (version text, reset, 0x80 for anything unknown). A rule with faults
// but no reply spoils the core's own answer.
//
// Fault injections and what the host sees:
//   no_answer()       nothing; nothing kept, so a repeat request gets nothing either
//   stall_after(n)    the first n bytes of the reply, then silence
//   unplug_after(n)   the first n bytes of the reply, then the cable is pulled
//                     (a PtyCoupler unplugs; replug() brings it back)
//   corrupt_byte(i)   byte i of the reply complemented (the kept reply is intact,
//                     so a repeat request gets the good one)
//   mangle(f)         f changes the reply's bytes as they go out (a byte
//                     dropped, one inserted, a bit flipped); the kept reply
//                     is intact
//   wrong_echo()      a reply echoing command + 1
//   split({3,4}, gap) the reply in pieces of 3, 4 and the rest, gap apart
//   only_on_repeat()  nothing now; the reply comes in answer to the repeat request
//   delay(ms)         silence before the first byte
//   faults_on_repeat() the repeat request's answer suffers the same line faults
//
// on_repeat() rules answer the repeat request in place of the reply the
// coupler kept (a Data reply then echoes the command answered last).
//
// Thread-safe; set the rules before the host sends what they are for.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "handler.h"

namespace sim {

class ScriptedHandler;

class Rule {
public:
    Rule& reply(Bytes data);
    Rule& reply_raw(Bytes wire);
    Rule& reply_status(std::uint8_t status);
    Rule& form(ReplyForm form);
    Rule& no_answer();
    Rule& stall_after(std::size_t bytes);
    Rule& unplug_after(std::size_t bytes);
    Rule& mangle(std::function<void(Bytes&)> change);
    Rule& corrupt_byte(std::size_t index);
    Rule& wrong_echo();
    Rule& split(std::vector<std::size_t> pieces, Millis gap);
    Rule& only_on_repeat();
    Rule& delay(Millis silence);
    Rule& faults_on_repeat();
    Rule& times(int count);  // answers this many matching commands, then steps aside

    int used() const;  // how many commands it has answered

private:
    friend class ScriptedHandler;
    enum class Match { Command, Frame, ResetByte, StopByte, Repeat };

    Rule(std::recursive_mutex& m, Match match) : mutex_(&m), match_(match) {}
    bool matches(const Command& c) const;
    bool live() const { return !left_ || *left_ > 0; }
    Answer take(const Command* c);

    std::recursive_mutex* mutex_;
    Match match_;
    std::uint8_t cls_ = 0, cmd_ = 0;
    std::optional<Bytes> payload_;  // a prefix of the payload
    Bytes frame_;
    Answer answer_;
    bool faults_on_repeat_ = false;
    bool wrong_echo_ = false;
    std::optional<int> left_;
    int used_ = 0;
};

class ScriptedHandler : public Handler {
public:
    Rule& on(std::uint8_t cls, std::uint8_t cmd);
    Rule& on(std::uint8_t cls, std::uint8_t cmd, Bytes payload_prefix);
    Rule& on_frame(Bytes whole_frame);  // every byte as received, address and CRC included
    Rule& on_reset_byte();
    Rule& on_stop_byte();
    Rule& on_repeat();  // instead of the kept reply

    Bytes received() const;               // every byte, in order
    std::vector<Command> commands() const; // every frame handed to the handler
    int restarts() const;
    void clear();                          // forgets rules and records

    Answer handle(const Command& command) override;
    Answer reset_byte() override;
    Answer stop_byte() override;
    Answer repeat_request() override;
    void restarted() override;
    void received(std::span<const std::uint8_t> bytes) override;

private:
    Rule& add(Rule::Match match);
    Answer first_match(Rule::Match match, const Command* c);

    mutable std::recursive_mutex mutex_;
    std::deque<Rule> rules_;
    Bytes received_;
    std::vector<Command> commands_;
    int restarts_ = 0;
};

}  // namespace sim
