// Virtual SAMs and contact cards: what the coupler's SAM slots and contact
// slot hold. They answer APDUs from a table like an ISO card; kept in a slot,
// they never meet a card hunt.
#pragma once

#include <memory>

#include "iso14443.h"

namespace sim {

// The default answer to reset of the virtual SAM: 3B 16 96 53 49 4D 53 41 4D.
Bytes default_sam_atr();

// A SAM answering GET CHALLENGE with eight bytes and 90 00, anything else 6D 00.
std::unique_ptr<IsoCard> make_sam(Bytes atr = default_sam_atr());
// The SAM of the n-th of several couplers: ATR 3B 17 96 53 49 4D 53 41 4D n
// ("SIMSAM" and n) and a challenge whose last byte is A8 under n; number 0
// is make_sam().
std::unique_ptr<IsoCard> make_numbered_sam(std::uint8_t number);
// A contact card answering SELECT with 90 00.
std::unique_ptr<IsoCard> make_contact_card(Bytes atr = default_sam_atr());

}  // namespace sim
