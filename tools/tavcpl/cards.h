// Card hunts as the tool shows them: one hunt and the watch of cards
// arriving and leaving.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "output.h"

// The hunt's protocols, by the flags the commands take.
struct HuntChoice {
    const char* flag;  // "--iso-b"
    uint32_t mask;     // its bit of the search mask
    size_t field;      // its offset in SearchExtRecord
    const char* help;
};
extern const HuntChoice kHuntChoices[10];

// What one hunt found; com CPL_COM_NO_CARD when nothing.
struct Card {
    uint8_t com = 0x6F;
    uint8_t atr[256] = {};
    uint32_t atrLength = 0;
};

// One hunt with the protocols named by their flags (none: ISO A, ISO B and
// MIFARE), reported as the step "hunt".
ResultCode hunt(const std::vector<std::string>& flags, Report& report, Card& card);
ResultCode hunt_card(const std::vector<std::string>& flags, Report& report);

// watch: hunts again and again with the protocols named (none: every
// contactless one) and reports each card that arrives and each that leaves,
// pausing pauseMs between hunts, until stop is set.
ResultCode watch_cards(const std::vector<std::string>& flags, Report& report, const volatile std::sig_atomic_t& stop,
                       int pauseMs);
