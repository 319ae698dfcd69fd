// The stub library a host may install in place of a coupler.
#pragma once

#include <cstdint>

namespace tavcpl::stub {

// Hands class, command and payload to the stub's exchange entry; n is the
// number of output bytes it stored at out (0 without an entry).
uint32_t exchange(uint8_t cls, uint8_t cmd, const uint8_t* payload, uint8_t* out, uint8_t len);

}  // namespace tavcpl::stub
