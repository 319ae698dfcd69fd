// ISO/IEC 14443-4 exchange of class 0x01: APDUs in short and long frames,
// transparent mode and its options, CID and DIV selection, polling parameters.
#pragma once

#include "coupler.h"

namespace sim {

void install_iso_exchange(Coupler& coupler);

}  // namespace sim
