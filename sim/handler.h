// The seam between the coupler's protocol core and what it does with commands.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "answer.h"
#include "command.h"

namespace sim {

// Lets a handler send a reply frame nobody asked for just now, such as the
// answer to a card search that finds its card later. Any thread may post,
// the handler's own included.
using Outbox = std::function<void(std::uint8_t cls, std::uint8_t cmd, Answer answer)>;

class Handler {
public:
    virtual ~Handler() = default;

    // A recognised command frame (the repeat request never comes here).
    // Answer::Kind::Default leaves it to the coupler's own core.
    virtual Answer handle(const Command& command) = 0;

    // The single reset byte 0x01; the core answers Default with 0x10.
    virtual Answer reset_byte() { return {}; }
    // The single stop-search byte 0x02; the core answers Default with 0x04.
    virtual Answer stop_byte() { return {}; }
    // The repeat request 55 AA; the core answers Default with the reply it kept.
    // A Data answer is framed as a reply to the command answered last.
    virtual Answer repeat_request() { return {}; }
    // The coupler has restarted (reset byte, reset or soft-reset command).
    virtual void restarted() {}
    // Every byte the coupler receives, in order, before it is interpreted.
    virtual void received(std::span<const std::uint8_t>) {}
    // Where unsolicited replies go; set by the engine that owns the handler.
    virtual void attach(Outbox) {}
};

}  // namespace sim
