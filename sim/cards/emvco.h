// The coupler's EMVCo contactless terminal (class 0x01, commands 0x40 and
// 0x41), as far as the host sees it.
//
// An operation (0x41) answers [status] [answer length] [answer]: operations
// 0x00 to 0x06 are known and answer status 0x00 with the operation byte and
// the parameter bytes they took (none; one for 0x02 to 0x05; six for 0x06),
// so a host sees what arrived; a payload of the wrong length answers 0x02,
// any other operation 0x01, both without answer bytes. A user-interface
// code (0x40) answers its status alone: 0x00 for the codes 0x00 to 0x1F the
// terminal can show, 0x01 for the others.
//
//   sim::install_emvco(coupler);
#pragma once

#include <cstdint>

namespace sim {

class Coupler;

namespace emvco_status {
inline constexpr std::uint8_t kOk = 0x00;
inline constexpr std::uint8_t kUnknown = 0x01;     // an operation or code the terminal does not know
inline constexpr std::uint8_t kBadPayload = 0x02;  // parameters of the wrong length
}  // namespace emvco_status

void install_emvco(Coupler& coupler);

}  // namespace sim
