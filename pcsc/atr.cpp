// The answers to reset of the cards in the field, built from what the
// coupler read of them. Every length is checked against the buffer that
// carries it: a malformed answer gives an empty result, never a read past
// its end.
#include "atr.h"

#include <cstddef>

namespace tavcpl::ifd {

namespace {

constexpr std::uint8_t kTs = 0x3B;            // direct convention
constexpr std::uint8_t kT0HistoricalOnly = 0x80;  // TD1 follows, n historical bytes in the low nibble
constexpr std::uint8_t kTd1 = 0x80;           // TD2 follows, protocol T=0
constexpr std::uint8_t kTd2 = 0x01;           // protocol T=1, no more interface bytes
constexpr std::size_t kMaxHistorical = 15;    // what the low nibble of T0 can count

// The storage card's historical bytes, before the standard byte: the
// category indicator 80, the compact TLV 4F (application identifier) of 12
// bytes, the registered application provider A0 00 00 03 06.
constexpr std::uint8_t kStoragePrefix[] = {0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00, 0x03, 0x06};
constexpr std::size_t kStorageHistorical = sizeof kStoragePrefix + 1 + 2 + 4;
static_assert(kStorageHistorical == kMaxHistorical);

}  // namespace

std::uint8_t tck(std::span<const std::uint8_t> atr) {
    std::uint8_t check = 0;
    for (std::size_t i = 1; i < atr.size(); ++i) {
        check ^= atr[i];
    }
    return check;
}

Bytes iso14443_4_atr(std::span<const std::uint8_t> historical) {
    if (historical.size() > kMaxHistorical) {
        return {};
    }
    Bytes atr;
    atr.reserve(4 + historical.size() + 1);
    atr.push_back(kTs);
    atr.push_back(static_cast<std::uint8_t>(kT0HistoricalOnly | historical.size()));
    atr.push_back(kTd1);
    atr.push_back(kTd2);
    atr.insert(atr.end(), historical.begin(), historical.end());
    atr.push_back(tck(atr));
    return atr;
}

Bytes historical_of_ats(std::span<const std::uint8_t> ats) {
    if (ats.empty()) {
        return {};
    }
    // TL counts itself: 0 is no length at all, and bytes past TL (a CRC the
    // caller left on) are not the ATS's.
    const std::size_t tl = ats[0];
    if (tl == 0 || tl > ats.size()) {
        return {};
    }
    if (tl == 1) {
        return {};  // TL alone: no format byte, no historical bytes
    }
    const std::uint8_t t0 = ats[1];
    std::size_t interfaceBytes = 0;
    for (std::uint8_t bit : {0x10, 0x20, 0x40}) {  // TA, TB, TC
        if ((t0 & bit) != 0) {
            ++interfaceBytes;
        }
    }
    const std::size_t first = 2 + interfaceBytes;
    if (first > tl) {
        return {};  // T0 announces interface bytes the ATS does not carry
    }
    return Bytes(ats.begin() + static_cast<std::ptrdiff_t>(first), ats.begin() + static_cast<std::ptrdiff_t>(tl));
}

std::optional<std::uint8_t> mbli_of_attrib_answer(std::span<const std::uint8_t> attribAnswer) {
    if (attribAnswer.empty()) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(attribAnswer[0] >> 4);
}

Bytes historical_of_atqb(std::span<const std::uint8_t, 4> applicationData,
                         std::span<const std::uint8_t, 3> protocolInfo, std::uint8_t mbli) {
    if (mbli > 0x0F) {
        return {};  // a nibble: refused rather than cut
    }
    Bytes historical;
    historical.reserve(8);
    historical.insert(historical.end(), applicationData.begin(), applicationData.end());
    historical.insert(historical.end(), protocolInfo.begin(), protocolInfo.end());
    historical.push_back(static_cast<std::uint8_t>(mbli << 4));
    return historical;
}

Bytes storage_atr(std::uint8_t standard, CardName name) {
    const auto code = static_cast<std::uint16_t>(name);
    Bytes historical(std::begin(kStoragePrefix), std::end(kStoragePrefix));
    historical.push_back(standard);
    historical.push_back(static_cast<std::uint8_t>(code >> 8));
    historical.push_back(static_cast<std::uint8_t>(code & 0xFF));
    historical.insert(historical.end(), 4, 0x00);
    return iso14443_4_atr(historical);
}

}  // namespace tavcpl::ifd
