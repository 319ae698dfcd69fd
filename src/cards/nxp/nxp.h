// Command classes of the coupler's NXP card families, and the checks their
// commands share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/command.h"
#include "link/unpack.h"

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

// MIFARE Classic, whichever store holds the keys: a key is A or B, blocks
// 0-127 form sectors of 4 and blocks 128-255 sectors of 16, the last block
// of each its trailer, and values live in data blocks (not the
// manufacturer block 0, not a trailer).
constexpr uint8_t kMifareKeyA = 0x0A;
constexpr uint8_t kMifareKeyB = 0x0B;
constexpr uint8_t kFirstLargeSectorBlock = 128;

inline bool mifare_key_type_ok(uint8_t k) { return k == kMifareKeyA || k == kMifareKeyB; }

inline bool mifare_trailer(uint8_t block) {
    return block < kFirstLargeSectorBlock ? (block + 1) % 4 == 0 : (block + 1) % 16 == 0;
}

inline bool mifare_value_block(uint8_t block) { return block != 0 && !mifare_trailer(block); }

// The replies of the commands the coupler runs with the NXP SAM (MIFARE Plus,
// MIFARE Classic with SAM keys) read [5] the card status and [6-7] the SAM
// status. Their tail: both statuses, then whatever fields takes from the
// reply, then the result line. Only cardDone with kSamDone promises the
// fields; the families differ in what their card status says when done.
constexpr size_t kSamReplyCardAt = 5;
constexpr size_t kSamReplySamAt = 6;

template <class Fields>
ResultCode statuses_reply(Command& cmd, const Reply& r, uint8_t cardDone, uint8_t* StatusCard, uint16_t* StatusSam,
                          const char* name, Fields fields) {
    const ResultCode rc = unpack_status_reply(r, kMinLen, [&](Unpack& u) {
        const uint8_t card = u.status8(kSamReplyCardAt, StatusCard);
        const uint16_t sam = u.status16(kSamReplySamAt, StatusSam);
        fields(u);
        return card == cardDone && sam == kSamDone;
    });
    if (rc != RCPL_Ok) return cmd.finish(rc);
    cmd.trace("%s(StatusCard: %02X, StatusSam: %02X)", name, *StatusCard, *StatusSam);
    return cmd.finish(RCPL_Ok);
}

}  // namespace tavcpl::nxp
