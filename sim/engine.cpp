/*
 * Runs the coupler's side of the line. Bytes pass through the frame reader to on_frame or
 * on_single, answer_for asks the handler before the built-in answers, and send frames the result
 * and plans its writes; replies the handler posts join at send and wait in posted_. One recursive
 * mutex guards the state these paths share, so a handler can post from inside a call. A restart
 * comes after its own reply is framed, since it resets the mode that framing uses.
 */
#include "engine.h"

#include <utility>

#include "protocol.h"

namespace sim {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

bool is(const Command& c, std::uint8_t cls, std::uint8_t cmd) { return c.cls == cls && c.cmd == cmd; }
bool is_repeat(const Command& c) { return is(c, wire::kClassRepeat, wire::kCmdRepeat); }
bool is_version(const Command& c) { return is(c, wire::kClassGeneric, wire::kCmdVersion); }
bool is_restart(const Command& c) {
    return is(c, wire::kClassGeneric, wire::kCmdReset) || is(c, wire::kClassCoupler, wire::kCmdSoftReset);
}

}  // namespace

Engine::Engine(Handler& handler) : handler_(handler) {
    handler_.attach([this](std::uint8_t cls, std::uint8_t cmd, Answer a) { post(cls, cmd, std::move(a)); });
}

// Replaces the outbox, whose lambda holds this, with an empty one. The handler must outlive the
// engine.
Engine::~Engine() { handler_.attach(nullptr); }

std::vector<Write> Engine::feed(std::span<const std::uint8_t> bytes, Clock::time_point now) {
    Lock lock(mutex_);
    handler_.received(bytes);
    std::vector<Write> out;
    auto add = [&out](std::vector<Write> w) { out.insert(out.end(), w.begin(), w.end()); };
    for (std::uint8_t b : bytes) {
        // mode_ is read afresh for each byte, so a frame that switches CRC mode governs the bytes
        // behind it in the same call.
        auto ev = reader_.push(b, mode_, now);
        if (!ev) continue;
        switch (ev->kind) {
        case FrameReader::Event::Kind::Frame:
            add(on_frame(ev->command));
            break;
        case FrameReader::Event::Kind::BadFrame:
            // A damaged frame addressed to another coupler leaves the kept reply alone.
            if (!ev->command.address || ev->command.address == mode_.address) last_reply_.clear();
            break;
        case FrameReader::Event::Kind::ResetByte: {
            Answer a = handler_.reset_byte();
            add(on_single(a, wire::kRestarted));
            if (a.kind != Answer::Kind::Silent) restart_locked();
            break;
        }
        case FrameReader::Event::Kind::StopByte:
            add(on_single(handler_.stop_byte(), wire::kSearchStopped));
            break;
        }
    }
    return out;
}

std::vector<Write> Engine::on_frame(const Command& c) {
    bool on_bus = mode_.crc && mode_.address;
    if (c.address && c.address != mode_.address) return {};  // for another coupler on the bus

    if (is_version(c)) {
        // On a bus, the plain CRC-off request is the one frame accepted without an address.
        bool to_all = !c.crc_form && c.payload.size() == 1 && c.payload[0] == wire::kVersionCrcOff;
        if (on_bus && !c.address && !to_all) return {};
        if (c.payload.empty() || c.payload[0] == wire::kVersionCrcOn) mode_.crc = true;
        else if (c.payload[0] == wire::kVersionCrcOff) mode_.crc = false;
        if (!c.crc_form) reader_.expect_trailer();
    } else if (on_bus && !c.address) {
        return {};
    }

    // Answered before last_cls_ and last_cmd_ are set, and sent without keeping, so several
    // repeats in a row still refer to the real command.
    if (is_repeat(c)) {
        Answer a = handler_.repeat_request();
        if (a.kind != Answer::Kind::Default) return send(a, last_cls_, last_cmd_, false);
        return last_reply_.empty() ? std::vector<Write>{} : plan(last_reply_, last_delivery_);
    }

    last_cls_ = c.cls;
    last_cmd_ = c.cmd;
    Answer a = answer_for(c);
    auto writes = send(a, c.cls, c.cmd, true);
    if (is_restart(c) && a.kind != Answer::Kind::Silent) restart_locked();
    return writes;
}

std::vector<Write> Engine::on_single(const Answer& given, std::uint8_t fallback) {
    Answer a = given;
    if (a.kind == Answer::Kind::Default) {
        a.kind = Answer::Kind::Status;
        a.bytes = {fallback};
    }
    a.held = false;  // nothing repeats a single byte
    return send(a, 0, 0, false);
}

// A Default answer from the handler can still carry delivery, hold and echo settings. They are
// laid over the built-in answer, so a handler can delay a version reply without supplying its
// text.
Answer Engine::answer_for(const Command& c) {
    Answer given = handler_.handle(c);
    if (given.kind != Answer::Kind::Default) return given;
    Answer a = builtin(c);
    a.echo_cmd = given.echo_cmd;
    a.delivery = given.delivery;
    a.held = given.held;
    a.repeat_delivery = given.repeat_delivery;
    if (given.form != ReplyForm::Auto) a.form = given.form;
    return a;
}

Answer Engine::builtin(const Command& c) {
    if (is_version(c)) return Answer::data(Bytes(version_.begin(), version_.end()));
    if (is(c, wire::kClassGeneric, wire::kCmdReset)) return Answer::status(wire::kRestarted);
    if (is(c, wire::kClassCoupler, wire::kCmdSoftReset)) return Answer::data({});
    return Answer::status(wire::kUnknownCommand);
}

// With keep, the reply is stored before the held check, so a held answer sends nothing now but is
// what a repeat request gets. The delivery kept is repeat_delivery or a plain one, so a fault in
// the first sending does not recur unless asked for. A silent answer clears the kept reply.
std::vector<Write> Engine::send(const Answer& a, std::uint8_t cls, std::uint8_t cmd, bool keep) {
    Bytes wire_bytes;
    switch (a.kind) {
    case Answer::Kind::Default:
    case Answer::Kind::Silent:
        if (keep) last_reply_.clear();
        return {};
    case Answer::Kind::Data:
        wire_bytes = reply_frame(cls, a.echo_cmd.value_or(cmd), a.bytes, a.form, mode_);
        break;
    case Answer::Kind::Status:
        wire_bytes = status_reply(a.bytes.empty() ? wire::kUnknownCommand : a.bytes[0], mode_);
        break;
    case Answer::Kind::Raw:
        wire_bytes = a.bytes;
        break;
    }
    if (keep) {
        last_reply_ = wire_bytes;
        last_delivery_ = a.repeat_delivery.value_or(Delivery{});
    }
    if (a.held) return {};
    return plan(wire_bytes, a.delivery);
}

// Bypasses on_frame and send: a version request changes no CRC mode here, and the answer is not
// kept for a repeat.
Answer Engine::dispatch(const Command& c) {
    Lock lock(mutex_);
    Answer a = answer_for(c);
    if (is_restart(c) && a.kind != Answer::Kind::Silent) restart_locked();
    return a;
}

void Engine::post(std::uint8_t cls, std::uint8_t cmd, Answer a) {
    std::function<void()> notify;
    {
        Lock lock(mutex_);
        auto writes = send(a, cls, cmd, true);
        posted_.insert(posted_.end(), writes.begin(), writes.end());
        // Copied so that it can be called after this lock is released; a callback that waits for a
        // thread in take_posted would otherwise block.
        notify = notify_;
    }
    if (notify) notify();
}

std::vector<Write> Engine::take_posted() {
    Lock lock(mutex_);
    return std::exchange(posted_, {});
}

void Engine::on_posted(std::function<void()> notify) {
    Lock lock(mutex_);
    notify_ = std::move(notify);
}

void Engine::set_crc_mode(bool on) {
    Lock lock(mutex_);
    mode_.crc = on;
}

bool Engine::crc_mode() const {
    Lock lock(mutex_);
    return mode_.crc;
}

void Engine::set_rs485_address(std::optional<std::uint8_t> address) {
    Lock lock(mutex_);
    mode_.address = address;
    // A half-read frame was begun under the old addressing, so it is dropped.
    reader_.clear();
}

std::optional<std::uint8_t> Engine::rs485_address() const {
    Lock lock(mutex_);
    return mode_.address;
}

void Engine::set_version(std::string text) {
    Lock lock(mutex_);
    version_ = std::move(text);
}

std::string Engine::version() const {
    Lock lock(mutex_);
    return version_;
}

void Engine::set_frame_gap(Millis gap) {
    Lock lock(mutex_);
    reader_.set_gap(gap);
}

Bytes Engine::last_reply() const {
    Lock lock(mutex_);
    return last_reply_;
}

void Engine::restart() {
    Lock lock(mutex_);
    restart_locked();
}

// The caller holds the lock. The RS-485 address, the version text and posted writes survive. The
// handler is told last, when the engine's own state is already reset.
void Engine::restart_locked() {
    mode_.crc = true;
    last_reply_.clear();
    last_delivery_ = {};
    reader_.clear();
    handler_.restarted();
}

}  // namespace sim
