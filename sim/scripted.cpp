/*
 * Keeps an ordered list of rules and turns each incoming command, reset byte, stop byte or repeat
 * request into the Answer of the first live rule that fits. The chained setters only fill in a
 * rule's stored answer, flags and count; nothing is decided until a match copies that answer out.
 * Every rule holds a pointer to its handler's mutex, so setting up a rule and answering from it
 * exclude each other. The handler also records bytes, commands and restarts under that lock and
 * returns them as copies.
 */
#include "scripted.h"

#include <algorithm>

namespace sim {

using Lock = std::lock_guard<std::recursive_mutex>;

// The reply setters and no_answer() all overwrite the same kind, so the last one called wins.
// Delivery faults are stored apart from it and can be chained before or after.
Rule& Rule::reply(Bytes data) {
    Lock l(*mutex_);
    answer_.kind = Answer::Kind::Data;
    answer_.bytes = std::move(data);
    return *this;
}

Rule& Rule::reply_raw(Bytes wire) {
    Lock l(*mutex_);
    answer_.kind = Answer::Kind::Raw;
    answer_.bytes = std::move(wire);
    return *this;
}

Rule& Rule::reply_status(std::uint8_t status) {
    Lock l(*mutex_);
    answer_.kind = Answer::Kind::Status;
    answer_.bytes = {status};
    return *this;
}

Rule& Rule::form(ReplyForm f) {
    Lock l(*mutex_);
    answer_.form = f;
    return *this;
}

Rule& Rule::no_answer() {
    Lock l(*mutex_);
    answer_.kind = Answer::Kind::Silent;
    return *this;
}

Rule& Rule::stall_after(std::size_t bytes) {
    Lock l(*mutex_);
    answer_.delivery.stall_after = bytes;
    return *this;
}

Rule& Rule::unplug_after(std::size_t bytes) {
    Lock l(*mutex_);
    answer_.delivery.unplug_after = bytes;
    return *this;
}

Rule& Rule::mangle(std::function<void(Bytes&)> change) {
    Lock l(*mutex_);
    answer_.delivery.mangle = std::move(change);
    return *this;
}

Rule& Rule::corrupt_byte(std::size_t index) {
    Lock l(*mutex_);
    answer_.delivery.corrupt_at = index;
    return *this;
}

Rule& Rule::wrong_echo() {
    Lock l(*mutex_);
    wrong_echo_ = true;
    return *this;
}

Rule& Rule::split(std::vector<std::size_t> pieces, Millis gap) {
    Lock l(*mutex_);
    answer_.delivery.pieces = std::move(pieces);
    answer_.delivery.piece_gap = gap;
    return *this;
}

Rule& Rule::only_on_repeat() {
    Lock l(*mutex_);
    answer_.held = true;
    return *this;
}

Rule& Rule::delay(Millis silence) {
    Lock l(*mutex_);
    answer_.delivery.delay = silence;
    return *this;
}

Rule& Rule::faults_on_repeat() {
    Lock l(*mutex_);
    faults_on_repeat_ = true;
    return *this;
}

// With times(1) the first match lowers the count to 0, live() turns false and later commands fall
// through to the next rule. A rule without times() has no count and never runs out.
Rule& Rule::times(int count) {
    Lock l(*mutex_);
    left_ = count;
    return *this;
}

int Rule::used() const {
    Lock l(*mutex_);
    return used_;
}

bool Rule::matches(const Command& c) const {
    switch (match_) {
    case Match::Frame:
        return c.frame == frame_;
    case Match::Command:
        if (c.cls != cls_ || c.cmd != cmd_) return false;
        // The size test comes first so that std::equal never reads past a short payload. The
        // prefix 06 06 accepts 06 06 01 but not 06 alone; an empty prefix accepts any payload.
        return !payload_ || (c.payload.size() >= payload_->size() &&
                             std::equal(payload_->begin(), payload_->end(), c.payload.begin()));
    default:
        return false;
    }
}

// Runs with the caller's lock held and works on a copy, so the stored answer stays as scripted for
// the next match.
Answer Rule::take(const Command* c) {
    ++used_;
    if (left_) --*left_;
    Answer a = answer_;
    // Command 0x01 is echoed as 0x02, and the cast wraps 0xFF to 0x00. Single-byte requests pass
    // no command, so they have nothing to alter.
    if (wrong_echo_ && c) a.echo_cmd = static_cast<std::uint8_t>(c->cmd + 1);
    if (faults_on_repeat_) a.repeat_delivery = a.delivery;
    return a;
}

// The returned reference must survive later additions; push_back on a deque leaves references to
// its elements valid, which a vector would not. They end with clear().
Rule& ScriptedHandler::add(Rule::Match match) {
    Lock l(mutex_);
    rules_.push_back(Rule(mutex_, match));
    return rules_.back();
}

Rule& ScriptedHandler::on(std::uint8_t cls, std::uint8_t cmd) {
    Rule& r = add(Rule::Match::Command);
    r.cls_ = cls;
    r.cmd_ = cmd;
    return r;
}

Rule& ScriptedHandler::on(std::uint8_t cls, std::uint8_t cmd, Bytes payload_prefix) {
    Rule& r = on(cls, cmd);
    r.payload_ = std::move(payload_prefix);
    return r;
}

Rule& ScriptedHandler::on_frame(Bytes whole_frame) {
    Rule& r = add(Rule::Match::Frame);
    r.frame_ = std::move(whole_frame);
    return r;
}

Rule& ScriptedHandler::on_reset_byte() { return add(Rule::Match::ResetByte); }
Rule& ScriptedHandler::on_stop_byte() { return add(Rule::Match::StopByte); }
Rule& ScriptedHandler::on_repeat() { return add(Rule::Match::Repeat); }

Answer ScriptedHandler::first_match(Rule::Match match, const Command* c) {
    for (Rule& r : rules_) {
        if (!r.live()) continue;
        // With a command, the match argument plays no part: frame and command rules compete purely
        // by the order they were added.
        bool hit = c ? r.matches(*c) : r.match_ == match;
        if (hit) return r.take(c);
    }
    return {};
}

Answer ScriptedHandler::handle(const Command& command) {
    Lock l(mutex_);
    // Recorded before the search, so commands that no rule matches are listed too.
    commands_.push_back(command);
    return first_match(Rule::Match::Command, &command);
}

Answer ScriptedHandler::reset_byte() {
    Lock l(mutex_);
    return first_match(Rule::Match::ResetByte, nullptr);
}

Answer ScriptedHandler::stop_byte() {
    Lock l(mutex_);
    return first_match(Rule::Match::StopByte, nullptr);
}

Answer ScriptedHandler::repeat_request() {
    Lock l(mutex_);
    return first_match(Rule::Match::Repeat, nullptr);
}

void ScriptedHandler::restarted() {
    Lock l(mutex_);
    ++restarts_;
}

void ScriptedHandler::received(std::span<const std::uint8_t> bytes) {
    Lock l(mutex_);
    received_.insert(received_.end(), bytes.begin(), bytes.end());
}

Bytes ScriptedHandler::received() const {
    Lock l(mutex_);
    return received_;
}

std::vector<Command> ScriptedHandler::commands() const {
    Lock l(mutex_);
    return commands_;
}

int ScriptedHandler::restarts() const {
    Lock l(mutex_);
    return restarts_;
}

void ScriptedHandler::clear() {
    Lock l(mutex_);
    rules_.clear();
    received_.clear();
    commands_.clear();
    restarts_ = 0;
}

}  // namespace sim
