// The answers to reset of the reader driver, byte for byte. Every expected
// TCK is worked out by hand in the table's comment (the XOR of T0 up to the
// last historical byte), never by the code under test.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "atr.h"
#include "hex.h"

namespace {

using namespace tavcpl::ifd;
using ifdtest::cat;
using ifdtest::counting;
using ifdtest::hex;
using ifdtest::text;

// gtest prints a case by its name rather than by its bytes.
#define IFD_PRINTS_ITS_NAME(Case) \
    [[maybe_unused]] void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// ----- the check byte -----

struct TckCase {
    const char* name;
    const char* atr;
    std::uint8_t tck;
};
IFD_PRINTS_ITS_NAME(TckCase)

const TckCase kTck[] = {
    {"Empty", "", 0x00},
    {"TsAloneCountsNothing", "3B", 0x00},
    {"TsLeftOut", "FF 01", 0x01},
    // 80 ^ 80 = 00, ^ 01 = 01
    {"NoHistoricalBytes", "3B 80 80 01", 0x01},
    // 81 ^ 80 = 01, ^ 01 = 00, ^ 80 = 80
    {"OneHistoricalByte", "3B 81 80 01 80", 0x80},
    // a whole answer XORs to 00 once its TCK is in
    {"WithItsOwnTck", "3B 81 80 01 80 80", 0x00},
};

class Tck : public testing::TestWithParam<TckCase> {};
TEST_P(Tck, IsTheXorAfterTs) {
    const Bytes atr = hex(GetParam().atr);
    EXPECT_EQ(tck(atr), GetParam().tck);
}
INSTANTIATE_TEST_SUITE_P(ifd, Tck, testing::ValuesIn(kTck), case_name<TckCase>);

// ----- ISO 14443-4 cards: 3B 8n 80 01, the historical bytes, TCK -----

struct AtrCase {
    const char* name;
    Bytes historical;
    const char* atr;  // "" for an empty result
};
IFD_PRINTS_ITS_NAME(AtrCase)

const AtrCase kIso14443_4[] = {
    // 80 ^ 80 ^ 01 = 01
    {"NoHistoricalBytes", {}, "3B 80 80 01 01"},
    // 81 ^ 80 ^ 01 = 00; ^ 80 = 80
    {"OneHistoricalByte", hex("80"), "3B 81 80 01 80 80"},
    // 84 ^ 80 ^ 01 = 05; ^ 11 = 14, ^ 22 = 36, ^ 33 = 05, ^ 44 = 41
    {"FourHistoricalBytes", hex("11 22 33 44"), "3B 84 80 01 11 22 33 44 41"},
    // 8F ^ 80 ^ 01 = 0E; 00 ^ 01 ^ … ^ 0E = 0F (0 to 15 XOR to 0, less 0F);
    // 0E ^ 0F = 01
    {"FifteenHistoricalBytesTheMost", counting(15),
     "3B 8F 80 01 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 01"},
    // 8F ^ 80 ^ 01 = 0E; FF fifteen times = FF; 0E ^ FF = F1
    {"FifteenFF", Bytes(15, 0xFF), "3B 8F 80 01 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF F1"},
    {"SixteenHistoricalBytesRefused", counting(16), ""},
    {"TwoHundredFiftySixRefused", counting(256), ""},
};

class Iso14443_4Atr : public testing::TestWithParam<AtrCase> {};
TEST_P(Iso14443_4Atr, IsWrittenOut) {
    EXPECT_EQ(text(iso14443_4_atr(GetParam().historical)), GetParam().atr);
}
INSTANTIATE_TEST_SUITE_P(ifd, Iso14443_4Atr, testing::ValuesIn(kIso14443_4), case_name<AtrCase>);

// ----- type A: the historical bytes of the ATS -----

struct AtsCase {
    const char* name;
    Bytes ats;
    std::string historical;  // "" for none (or a malformed ATS)
};
IFD_PRINTS_ITS_NAME(AtsCase)

const AtsCase kAts[] = {
    // TL 06, T0 75 (TA TB TC, FSCI 5), TA 77, TB 81, TC 02, then 80
    {"AllInterfaceBytes", hex("06 75 77 81 02 80"), "80"},
    // T0 05: no interface byte
    {"NoInterfaceBytes", hex("05 05 4A 43 4F"), "4A 43 4F"},
    {"TaOnly", hex("04 11 77 C1"), "C1"},
    {"TbOnly", hex("05 21 81 AB CD"), "AB CD"},
    {"TcOnly", hex("04 41 02 EE"), "EE"},
    {"TaAndTc", hex("05 51 77 02 9A"), "9A"},
    // bit 7 of T0 (RFU) announces nothing
    {"Bit7OfT0AnnouncesNothing", hex("03 80 5C"), "5C"},
    // bits 0-3 (FSCI) announce nothing
    {"FsciAnnouncesNothing", hex("03 0F 5D"), "5D"},
    {"InterfaceBytesUpToTl", hex("05 78 80 70 02"), ""},
    {"T0Alone", hex("02 00"), ""},
    {"TlAlone", hex("01"), ""},
    // what follows TL (a CRC left on) is not the ATS's
    {"BytesAfterTlLeftOut", hex("06 78 80 70 02 4B 11 22"), "4B"},
    {"TlOneWithMore", hex("01 78 80"), ""},
    {"Empty", hex(""), ""},
    {"TlZero", hex("00 75 77 81 02 80"), ""},
    {"ShorterThanTl", hex("06 75 77 81 02"), ""},
    {"TlOnlyInBuffer", hex("06"), ""},
    {"InterfaceBytesPastTl", hex("03 70 77 81 02 80"), ""},
    {"OneInterfaceBytePastTl", hex("02 10 77"), ""},
    {"TwentyHistoricalBytes", hex("16 00 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13"),
     "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13"},
    // TL FF, T0 00: 253 historical bytes, the most TL can say
    {"LongestTl", cat(hex("FF 00"), counting(253)), text(counting(253))},
    {"LongestTlOneShort", cat(hex("FF 00"), counting(252)), ""},
};

class HistoricalOfAts : public testing::TestWithParam<AtsCase> {};
TEST_P(HistoricalOfAts, AreTheBytesAfterTheInterfaceBytes) {
    EXPECT_EQ(text(historical_of_ats(GetParam().ats)), GetParam().historical);
}
INSTANTIATE_TEST_SUITE_P(ifd, HistoricalOfAts, testing::ValuesIn(kAts), case_name<AtsCase>);

// ----- type A answers to reset, from the ATS -----

struct AtsAtrCase {
    const char* name;
    const char* ats;
    const char* atr;
};
IFD_PRINTS_ITS_NAME(AtsAtrCase)

const AtsAtrCase kAtsAtr[] = {
    // historical 80: 81 ^ 80 ^ 01 ^ 80 = 80
    {"OneHistoricalByte", "06 75 77 81 02 80", "3B 81 80 01 80 80"},
    // no historical byte: 80 ^ 80 ^ 01 = 01
    {"NoHistoricalByte", "05 78 80 70 02", "3B 80 80 01 01"},
    // 4A 43 4F: 83 ^ 80 ^ 01 = 02; ^ 4A = 48, ^ 43 = 0B, ^ 4F = 44
    {"ThreeHistoricalBytes", "05 05 4A 43 4F", "3B 83 80 01 4A 43 4F 44"},
    // 15 historical bytes 00 … 0E: as in the ISO 14443-4 table, TCK 01
    {"FifteenHistoricalBytes", "11 00 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E",
     "3B 8F 80 01 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 01"},
    {"SixteenHistoricalBytes", "12 00 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F", ""},
};

class AtsAtr : public testing::TestWithParam<AtsAtrCase> {};
TEST_P(AtsAtr, IsWrittenOut) {
    EXPECT_EQ(text(iso14443_4_atr(historical_of_ats(hex(GetParam().ats)))), GetParam().atr);
}
INSTANTIATE_TEST_SUITE_P(ifd, AtsAtr, testing::ValuesIn(kAtsAtr), case_name<AtsAtrCase>);

// ----- type B: the ATQB and the ATTRIB's answer -----

struct AtqbCase {
    const char* name;
    std::array<std::uint8_t, 4> applicationData;
    std::array<std::uint8_t, 3> protocolInfo;
    std::uint8_t mbli;
    const char* historical;
    const char* atr;
};
IFD_PRINTS_ITS_NAME(AtqbCase)

const AtqbCase kAtqb[] = {
    // 88 ^ 80 ^ 01 = 09; ^ 12 = 1B, ^ 34 = 2F, ^ 56 = 79, ^ 78 = 01; ^ 00 = 01,
    // ^ 81 = 80, ^ 71 = F1; ^ 80 = 71
    {"Mbli8", {0x12, 0x34, 0x56, 0x78}, {0x00, 0x81, 0x71}, 0x08, "12 34 56 78 00 81 71 80",
     "3B 88 80 01 12 34 56 78 00 81 71 80 71"},
    // 09; zeros; ^ 00 = 09
    {"AllZero", {0, 0, 0, 0}, {0, 0, 0}, 0x00, "00 00 00 00 00 00 00 00", "3B 88 80 01 00 00 00 00 00 00 00 00 09"},
    // 09; ^ FF seven times = F6; ^ F0 = 06
    {"Mbli15", {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}, 0x0F, "FF FF FF FF FF FF FF F0",
     "3B 88 80 01 FF FF FF FF FF FF FF F0 06"},
    // 09; ^ A1 = A8, ^ B2 = 1A, ^ C3 = D9, ^ D4 = 0D; ^ 01 = 0C, ^ 02 = 0E,
    // ^ 03 = 0D; ^ 10 = 1D
    {"Mbli1", {0xA1, 0xB2, 0xC3, 0xD4}, {0x01, 0x02, 0x03}, 0x01, "A1 B2 C3 D4 01 02 03 10",
     "3B 88 80 01 A1 B2 C3 D4 01 02 03 10 1D"},
    {"Mbli16Refused", {0x12, 0x34, 0x56, 0x78}, {0x00, 0x81, 0x71}, 0x10, "", "3B 80 80 01 01"},
    {"MbliFFRefused", {0x12, 0x34, 0x56, 0x78}, {0x00, 0x81, 0x71}, 0xFF, "", "3B 80 80 01 01"},
};

class HistoricalOfAtqb : public testing::TestWithParam<AtqbCase> {};
TEST_P(HistoricalOfAtqb, AreAppDataProtocolInfoAndMbli) {
    const auto& c = GetParam();
    const Bytes historical = historical_of_atqb(c.applicationData, c.protocolInfo, c.mbli);
    EXPECT_EQ(text(historical), c.historical);
    EXPECT_EQ(text(iso14443_4_atr(historical)), c.atr);
}
INSTANTIATE_TEST_SUITE_P(ifd, HistoricalOfAtqb, testing::ValuesIn(kAtqb), case_name<AtqbCase>);

struct AttribCase {
    const char* name;
    const char* answer;
    std::optional<std::uint8_t> mbli;
};
IFD_PRINTS_ITS_NAME(AttribCase)

const AttribCase kAttrib[] = {
    {"Empty", "", std::nullopt},
    {"Mbli0", "00", 0x00},
    {"Mbli0CidLeftOut", "0F", 0x00},
    {"Mbli8", "81", 0x08},
    {"Mbli15", "F0", 0x0F},
    {"MoreBytesLeftOut", "31 AA BB", 0x03},
};

class MbliOfAttrib : public testing::TestWithParam<AttribCase> {};
TEST_P(MbliOfAttrib, IsTheHighNibbleOfTheFirstByte) {
    EXPECT_EQ(mbli_of_attrib_answer(hex(GetParam().answer)), GetParam().mbli);
}
INSTANTIATE_TEST_SUITE_P(ifd, MbliOfAttrib, testing::ValuesIn(kAttrib), case_name<AttribCase>);

// ----- storage cards -----

struct StorageCase {
    const char* name;
    std::uint8_t standard;
    CardName card;
    const char* atr;
};
IFD_PRINTS_ITS_NAME(StorageCase)

// 8F ^ 80 ^ 01 = 0E; ^ 80 = 8E, ^ 4F = C1, ^ 0C = CD, ^ A0 = 6D, ^ 00 ^ 00,
// ^ 03 = 6E, ^ 06 = 68: the common part XORs to 68. With the standard byte
// 03: 6B. The TCK is then 6B ^ the card name's two bytes (the four 00 change
// nothing).
const StorageCase kStorage[] = {
    // 6B ^ 00 ^ 01 = 6A
    {"MifareClassic1K", kStandardIso14443A3, CardName::MifareClassic1K,
     "3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A"},
    // 6B ^ 02 = 69
    {"MifareClassic4K", kStandardIso14443A3, CardName::MifareClassic4K,
     "3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 02 00 00 00 00 69"},
    // 6B ^ 03 = 68
    {"MifareUltralight", kStandardIso14443A3, CardName::MifareUltralight,
     "3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 03 00 00 00 00 68"},
    // 6B ^ 26 = 4D
    {"MifareMini", kStandardIso14443A3, CardName::MifareMini,
     "3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 26 00 00 00 00 4D"},
    // 6B ^ 3A = 51
    {"MifareUltralightC", kStandardIso14443A3, CardName::MifareUltralightC,
     "3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 3A 00 00 00 00 51"},
    // 6B ^ 3D = 56
    {"MifareUltralightEv1", kStandardIso14443A3, CardName::MifareUltralightEv1,
     "3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 3D 00 00 00 00 56"},
    // standard 00: 68 ^ 00 ^ 01 = 69
    {"OtherStandardByte", 0x00, CardName::MifareClassic1K,
     "3B 8F 80 01 80 4F 0C A0 00 00 03 06 00 00 01 00 00 00 00 69"},
    // both bytes of the name, high first: 6B ^ 12 ^ 34 = 6B ^ 26 = 4D
    {"TwoByteName", kStandardIso14443A3, static_cast<CardName>(0x1234),
     "3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 12 34 00 00 00 00 4D"},
};

class StorageAtr : public testing::TestWithParam<StorageCase> {};
TEST_P(StorageAtr, IsWrittenOut) {
    EXPECT_EQ(text(storage_atr(GetParam().standard, GetParam().card)), GetParam().atr);
}
INSTANTIATE_TEST_SUITE_P(ifd, StorageAtr, testing::ValuesIn(kStorage), case_name<StorageCase>);

}  // namespace
