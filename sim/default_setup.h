// The coupler that tavcpl-sim, the stub library and the demo mode serve:
// one ISO/IEC 14443-A card in the field, default ATR 3B 80 80 01 01.
#pragma once

#include <memory>

#include "model/coupler.h"

namespace sim {

void add_default_cards(Coupler& coupler);
std::unique_ptr<Coupler> make_default_coupler();

}  // namespace sim
