// The coupler that tavcpl-sim, the stub library and the demo mode serve:
// one ISO/IEC 14443-A card in the field, default ATR 3B 80 80 01 01, and
// behind it a Calypso card (ISO/IEC 14443-B, cards/calypso.h) with the
// coupler's Calypso commands, then a MIFARE Classic 1K card and a DESFire
// card with sample contents (cards/mifare_classic.h, cards/desfire.h) and the
// coupler's commands for them; a SAM (cards/sam.h) sits in slot 1. Memory
// tickets (a listed one, serial 12 34, and a single one) and an SRx ticket
// of 128 blocks follow, with the ticket commands and the EMVCo terminal
// (cards/memory_tickets.h, cards/srx.h, cards/emvco.h).
#pragma once

#include <memory>

#include "model/coupler.h"

namespace sim {

void add_default_cards(Coupler& coupler);
std::unique_ptr<Coupler> make_default_coupler();

}  // namespace sim
