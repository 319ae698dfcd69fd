// Command classes of the coupler's NXP card families, and the checks their
// commands share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/command.h"

namespace tavcpl::nxp {

constexpr uint8_t kClassMifare = 0x10;   // MIFARE Classic with keys in the coupler's store
constexpr uint8_t kClassDesfire = 0x11;  // DESFire card commands, and the DESFire SAM commands
constexpr uint8_t kClassMifarePlus = 0x13;   // MIFARE Plus in security level 3
constexpr uint8_t kClassMifareSam = 0x14;    // MIFARE Classic with keys in the NXP SAM
constexpr uint8_t kClassUltralight = 0x16;   // MIFARE Ultralight, Ultralight C and EV1

// What the NXP SAM answers when it did the work.
constexpr uint16_t kSamDone = 0x9000;

// The shortest LEN either family takes as an answer.
constexpr uint8_t kMinLen = 3;

inline bool answered(const Reply& r) { return r.len() >= kMinLen; }

// A byte of a caller's buffer for a trace line, which must not fail on a null one.
inline uint8_t byte_or_zero(const uint8_t* p, size_t i) { return p ? p[i] : 0; }

}  // namespace tavcpl::nxp
