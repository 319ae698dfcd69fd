// The answers to reset the reader driver gives PC/SC applications for the
// cards in the coupler's field, as contactless readers build them: the
// applications recognise a card by them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tavcpl::ifd {

using Bytes = std::vector<std::uint8_t>;

// The check byte: the XOR of T0 up to the last historical byte (every byte
// of atr after its first, TS).
std::uint8_t tck(std::span<const std::uint8_t> atr);

// An ISO 14443-4 card: 3B 8n 80 01, its n historical bytes (at most 15),
// TCK. Empty when there are more than 15.
Bytes iso14443_4_atr(std::span<const std::uint8_t> historical);

// The historical bytes of a type A card: what its ATS carries after TL, T0
// and the interface bytes T0 announces (TA, TB, TC), up to TL (TL counts
// itself; bytes after it, such as a CRC left on, are ignored). Empty when
// the ATS is shorter than it says (TL past the buffer, interface bytes past
// TL), when TL is 0, and when it has no historical bytes.
Bytes historical_of_ats(std::span<const std::uint8_t> ats);

// The historical bytes of a type B card: the ATQB's application data (4
// bytes) and protocol info (3 bytes), and the MBLI of the ATTRIB's answer
// as the high nibble of the 8th byte (its low nibble 0), 8 bytes in all.
// mbli is the nibble itself, 0 to 15 (mbli_of_attrib_answer gives it);
// more than 15 gives an empty result, never a cut value.
// Example: 3B 88 80 01, these 8 bytes, TCK once through iso14443_4_atr.
Bytes historical_of_atqb(std::span<const std::uint8_t, 4> applicationData,
                         std::span<const std::uint8_t, 3> protocolInfo, std::uint8_t mbli);

// The MBLI of an ATTRIB answer: the high nibble of its first byte; nothing
// when the answer is empty.
std::optional<std::uint8_t> mbli_of_attrib_answer(std::span<const std::uint8_t> attribAnswer);

// Storage cards: the standard byte and the card name of the PC/SC
// registered names.
constexpr std::uint8_t kStandardIso14443A3 = 0x03;
enum class CardName : std::uint16_t {
    MifareClassic1K = 0x0001,
    MifareClassic4K = 0x0002,
    MifareUltralight = 0x0003,
    MifareMini = 0x0026,
    MifareUltralightC = 0x003A,
    MifareUltralightEv1 = 0x003D,
};

// 3B 8F 80 01 80 4F 0C A0 00 00 03 06, the standard byte, the card name (2
// bytes, high first), 00 00 00 00, TCK: 20 bytes. Example, MIFARE Classic
// 1K: 3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A.
Bytes storage_atr(std::uint8_t standard, CardName name);

}  // namespace tavcpl::ifd
