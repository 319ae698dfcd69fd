/*
 * Builds table-driven IsoCard objects and hands ownership to the caller. The numbered SAM starts
 * from make_sam and then registers a second GET CHALLENGE answer, so it needs the later
 * registration to win.
 */
#include "sam.h"

namespace sim {
namespace {

// Slots are not hunted: the type byte is never reported.
constexpr std::uint8_t kNoType = 0x00;

}  // namespace

Bytes default_sam_atr() { return {0x3B, 0x16, 0x96, 0x53, 0x49, 0x4D, 0x53, 0x41, 0x4D}; }  // "SIMSAM"

std::unique_ptr<IsoCard> make_sam(Bytes atr) {
    auto sam = std::make_unique<IsoCard>(Protocol::IsoA, kNoType, std::move(atr));
    sam->on_apdu({0x00, 0x84, 0x00, 0x00},  // GET CHALLENGE
                 {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0x90, 0x00});
    return sam;
}

std::unique_ptr<IsoCard> make_numbered_sam(std::uint8_t number) {
    if (number == 0) return make_sam();
    Bytes atr = default_sam_atr();
    // The low digit of this byte counts the historical bytes, so it must grow from 6 to 7 with the
    // push_back below.
    atr[1] = 0x17;  // seven historical bytes
    atr.push_back(number);
    auto sam = make_sam(std::move(atr));
    // Number 3 ends the challenge with A8 ^ 03 = AB.
    sam->on_apdu({0x00, 0x84, 0x00, 0x00},
                 {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, static_cast<std::uint8_t>(0xA8 ^ number), 0x90, 0x00});
    return sam;
}

std::unique_ptr<IsoCard> make_contact_card(Bytes atr) {
    auto card = std::make_unique<IsoCard>(Protocol::IsoA, kNoType, std::move(atr));
    card->on_apdu({0x00, 0xA4}, {0x90, 0x00});  // SELECT
    return card;
}

}  // namespace sim
