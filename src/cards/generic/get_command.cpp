// Ready-built frames for hosts that send frames themselves, in the session's
// current CRC and RS-485 modes.
#include <cstring>

#include "cards/generic/generic.h"
#include "link/command.h"
#include "link/frame.h"
#include "link/session.h"

using namespace tavcpl;
using namespace tavcpl::generic;

namespace {

constexpr uint8_t kNumberVersion = 1;
constexpr uint8_t kNumberStartSearch = 3;
constexpr uint8_t kNumberCardEnd = 4;
constexpr uint8_t kNumberFive = 5;
constexpr uint8_t kNumberAntennaOff = 14;

constexpr uint8_t kCmdVersion = 0x01;
// The plain version request carries 0xFF, which keeps the coupler plain.
constexpr uint8_t kVersionPlainMode = 0xFF;
// Handed out without payload; what it asks is the coupler's business.
constexpr uint8_t kCmdFive = 0x05;

// The inno hunt: the frame a host starts a search with.
constexpr uint8_t kInnoSearchConfig = 0;

WireFrame build(const FrameForm& form, uint8_t number) {
    switch (number) {
    case kNumberVersion: {
        if (form.crc) return build_short(form, kClassGeneric, kCmdVersion, nullptr, 0);
        const uint8_t plain = kVersionPlainMode;
        return build_short(form, kClassGeneric, kCmdVersion, &plain, 1);
    }
    case kNumberStartSearch: {
        const StartSearch p = start_search_payload(kInnoSearchConfig);
        return build_short(form, kClassGeneric, kCmdSearch, p.bytes, kStartSearchSize);
    }
    case kNumberCardEnd: return build_short(form, kClassGeneric, kCmdCardEnd, &kCardEndPayload, 1);
    case kNumberFive: return build_short(form, kClassGeneric, kCmdFive, nullptr, 0);
    case kNumberAntennaOff: return build_short(form, kClassGeneric, kCmdAntennaOff, &kAntennaOffPayload, 1);
    default: return WireFrame{};
    }
}

}  // namespace

// Neither traces nor needs an open coupler. frame must hold 13 bytes (the
// start-search frame with the bus address and the CRC).
extern "C" CPL_EXPORT ResultCode CPL_API CPL_GetCommand(uint32_t number, uint8_t* frame, uint32_t* length) {
    if (!frame || !length) return RCPL_Fail;
    SessionLock lock;
    const WireFrame built = build(lock.coupler().form(), static_cast<uint8_t>(number));
    if (!built.built) return RCPL_Fail;
    std::memcpy(frame, built.bytes.data(), built.length);
    *length = built.length;
    return RCPL_Ok;
}
