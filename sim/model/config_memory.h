// The coupler's configuration memory (class 0x00: one byte written or read
// by index) and its LEDs and buzzer (class 0x01).
#pragma once

#include "coupler.h"

namespace sim {

void install_config_memory(Coupler& coupler);

}  // namespace sim
