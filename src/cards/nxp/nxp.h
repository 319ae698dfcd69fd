// Command classes of the coupler's NXP card families, and the checks their
// commands share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/command.h"

namespace tavcpl::nxp {

constexpr uint8_t kClassMifare = 0x10;   // MIFARE Classic with keys in the coupler's store
constexpr uint8_t kClassDesfire = 0x11;  // DESFire card commands, and the DESFire SAM commands

// The shortest LEN either family takes as an answer.
constexpr uint8_t kMinLen = 3;

inline bool answered(const Reply& r) { return r.len() >= kMinLen; }

// A byte of a caller's buffer for a trace line, which must not fail on a null one.
inline uint8_t byte_or_zero(const uint8_t* p, size_t i) { return p ? p[i] : 0; }

}  // namespace tavcpl::nxp
