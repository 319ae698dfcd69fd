// The calls the many-threads tests make, on whichever coupler the calling
// thread has bound; each gives a text to compare, or "failed".
#pragma once

#include <algorithm>
#include <string>

#include "simcoupler.h"
#include "tavcpl.h"

namespace threads {

constexpr uint8_t kContracts = 0x09;  // 4 records; record r begins 09 r

constexpr AccessRecord bySid(uint8_t sid) { return {0x00, sid, 0x0000, 0x00, 0x00}; }

// The ATR of the card an ISO B hunt finds.
inline std::string hunt() {
    SearchExtRecord r{};
    r.ISOB = 1;
    uint8_t com = 0, atr[256];
    uint32_t atrLength = 0;
    if (CPL_SearchCardExt(&r, SEARCH_MASK_ISOB, 0, 0, &com, &atrLength, atr) != RCPL_Ok) return "failed";
    return hexstring(Bytes(atr, atr + std::min<uint32_t>(atrLength, 255)));
}

// The first `shown` bytes of record r through ReadRecord, and its status.
inline std::string read(uint8_t r, size_t shown) {
    uint8_t data[250], st[3];
    if (ReadRecord(bySid(kContracts), r, 0, data, st) != RCPL_Ok) return "failed";
    return hexstring(Bytes(data, data + shown)) + " / " + hexstring(Bytes(st, st + 3));
}

// The same record through a raw READ RECORD APDU: its first `shown` bytes
// and its status word.
inline std::string apdu(uint8_t r, size_t shown) {
    const uint8_t command[] = {0x00, 0xB2, r, static_cast<uint8_t>(kContracts << 3 | 4), 0x1D};
    uint8_t answer[256];
    uint32_t length = 0;
    if (CPL_ISOCommand(command, sizeof command, answer, &length) != RCPL_Ok || length < shown + 2) return "failed";
    return hexstring(Bytes(answer, answer + shown)) + " .. " + hexstring(Bytes(answer + length - 2, answer + length));
}

}  // namespace threads
