// SAM slots and the contact slot of class 0x01: SAM selection, answer to
// reset, APDUs to a SAM or the contact card, PPS; and the SAM number of
// class 0x00.
#pragma once

#include "coupler.h"

namespace sim {

void install_sam_slots(Coupler& coupler);

}  // namespace sim
