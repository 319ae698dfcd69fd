// Card hunt of class 0x01: synchronous search, asynchronous search with its
// later report, the bus-mode status query, card end, antenna off, card config.
#pragma once

#include "coupler.h"

namespace sim {

void install_hunt(Coupler& coupler);

// A card has come into the field: if a search has been waiting for it, the
// report the coupler now sends on its own (class, command and answer).
struct SearchReport {
    std::uint8_t cls, cmd;
    Answer answer;
};
std::optional<SearchReport> card_arrived(CouplerState& state, Card& card);

}  // namespace sim
