// Command classes of the coupler's NXP card families, and the checks their
// commands share.
#pragma once

#include <cstdint>

namespace tavcpl::nxp {

constexpr uint8_t kClassMifare = 0x10;   // MIFARE Classic with keys in the coupler's store
constexpr uint8_t kClassDesfire = 0x11;  // DESFire card commands, and the DESFire SAM commands

}  // namespace tavcpl::nxp
