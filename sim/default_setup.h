// The coupler that tavcpl-sim, the stub library and the demo mode serve:
// one ISO/IEC 14443-A card in the field, default ATR 3B 80 80 01 01, and
// behind it a Calypso card (ISO/IEC 14443-B, cards/calypso.h) with the
// coupler's Calypso commands, then a MIFARE Classic 1K card and a DESFire
// card with sample contents (cards/mifare_classic.h, cards/desfire.h) and the
// coupler's commands for them; a SAM (cards/sam.h) sits in slot 1. Memory
// tickets (a listed one, serial 12 34, and a single one) and an SRx ticket
// of 128 blocks follow, with the ticket commands and the EMVCo terminal
// (cards/memory_tickets.h, cards/srx.h, cards/emvco.h).
//
// A host driving several couplers tells them apart by their cards: coupler
// number n (1 to 255; 0 is the coupler above) holds the same cards, each
// with its identifier's last byte under n (numbered() in cards/card.h) and
// n in its contents: the ISO A card's ATR 3B 81 80 01 n and check byte, the
// Calypso serial 5A CA 11 50^n, its ATR ending in 11^n (what an ISO B hunt
// gives) and n as the third byte of every record,
// "tavcpl sample n" in the MIFARE Classic and DESFire samples, the SAM's ATR
// ending in n (cards/iso14443.h, cards/calypso.h, cards/sam.h…).
//
// A hunt finds the first card of the field it can: the ISO A card hides the
// others from a host that hunts every kind at once. A field of chosen cards
// (make_coupler_with_field) puts only those in it, in the order given, each
// the default coupler's card of that name, on the same coupler otherwise
// (its commands, its SAM).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/coupler.h"

namespace sim {

void add_default_cards(Coupler& coupler, std::uint8_t number = 0);
std::unique_ptr<Coupler> make_default_coupler(std::uint8_t number = 0);

// The names of the default coupler's cards, in the order of its field:
// isoa, calypso, mifare, desfire, plus, ultralight (the Ultralight EV1),
// listed-ticket, single-ticket, srx; then ultralight-plain, an Ultralight
// (not EV1) of the same serial, which only a chosen field holds.
const std::vector<std::string>& field_card_names();
// Adds the card of that name, numbered; false (nothing added) for a name
// that is none of them.
bool add_field_card(Coupler& coupler, const std::string& name, std::uint8_t number = 0);
// The default coupler with only the cards named in its field, in that
// order (none: an empty field); its SAM in slot 1 all the same. Nothing
// when a name is none of field_card_names().
std::unique_ptr<Coupler> make_coupler_with_field(const std::vector<std::string>& names, std::uint8_t number = 0);

}  // namespace sim
