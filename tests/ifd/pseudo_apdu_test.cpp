// The class FF pseudo-APDUs: one table per command, each case the APDU's
// bytes, the card in the field, the answer's bytes and what the card was
// asked, all written out from the commands' layouts.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "hex.h"
#include "pseudo_apdu.h"

namespace {

using namespace tavcpl::ifd;
using ifdtest::Bytes;
using ifdtest::cat;
using ifdtest::counting;
using ifdtest::hex;
using ifdtest::text;

using Kind = CardAccess::Kind;
using Outcome = CardAccess::Outcome;

// Has to stay above the case tables. Objects at namespace scope in one file are initialised in the
// order they are defined, and the default uid of a PseudoCase copies this vector while the tables
// are built; a table placed higher would copy a vector not yet constructed. Its length is what the
// Le cases count against: Le 04 expects 6C 07.
const Bytes kUid7 = hex("04 A1 B2 C3 D4 E5 F6");
// Four bytes long, which the Le cases rely on: Le 03 expects 6C 04, Le 04 the bytes with 90 00,
// and Le 05 the bytes with 62 82.
const Bytes kHistorical = hex("4A 43 4F 50");

// A card that answers every call with one outcome and writes down what it
// was asked. read gives the bytes A0 A1 … as many as asked, or readAnswer
// when the case sets it.
class FakeCard : public CardAccess {
public:
    Kind cardKind = Kind::Other;
    Bytes uidBytes = kUid7;
    // No case changes these, whatever the card's kind. The 6A 81 expected when a Classic, an
    // Ultralight or another card is asked for them therefore has to come from kind(), not from an
    // empty vector here.
    Bytes historicalBytes = kHistorical;
    Outcome outcome = Outcome::Done;
    // Given back whatever length was asked, which is how a case plays a card that answers 15 or 17
    // bytes to a read of 16.
    std::optional<Bytes> readAnswer;
    // The calls in the order made, joined by "; ". kind, uid and historical leave no entry, so a
    // case that expects an empty text says nothing about whether they were asked.
    std::string calls;

    Kind kind() const override { return cardKind; }
    std::vector<std::uint8_t> uid() const override { return uidBytes; }
    std::vector<std::uint8_t> historical() const override { return historicalBytes; }
    Outcome load_key(std::uint8_t slot, std::span<const std::uint8_t> key) override {
        // to_string promotes the byte to int, so slots, blocks and lengths are written in decimal:
        // P2 1F shows up as slot 31.
        note("load_key(slot " + std::to_string(slot) + ", " + text(Bytes(key.begin(), key.end())) + ")");
        return outcome;
    }
    Outcome authenticate(std::uint8_t block, bool keyB, std::uint8_t slot) override {
        note("authenticate(block " + std::to_string(block) + ", key " + (keyB ? "B" : "A") + ", slot " +
             std::to_string(slot) + ")");
        return outcome;
    }
    Outcome read(std::uint8_t address, std::uint8_t length, std::vector<std::uint8_t>& data) override {
        note("read(" + std::to_string(address) + ", " + std::to_string(length) + ")");
        // The bytes are filled in before the outcome is looked at, so a refused or failed read
        // also leaves data behind. The cases that expect a bare 69 82 or 64 00 thereby show that
        // such data is not passed on.
        data = readAnswer ? *readAnswer : counting(length, 0xA0);
        return outcome;
    }
    Outcome write(std::uint8_t address, std::span<const std::uint8_t> data) override {
        note("write(" + std::to_string(address) + ", " + text(Bytes(data.begin(), data.end())) + ")");
        return outcome;
    }

private:
    // The separator goes before a call, except the first, so a single call compares equal to its
    // plain text.
    void note(const std::string& call) { calls += (calls.empty() ? "" : "; ") + call; }
};

// One row of a table. The rows are filled by position, so a row that sets a late field must spell
// out the ones before it: UidFourBytes gives "", Outcome::Done and std::nullopt just to reach uid.
// A new field belongs at the end, with a default, or the existing rows shift.
struct PseudoCase {
    const char* name;
    Kind kind;
    Bytes apdu;
    std::optional<std::string> answer;  // nothing: not a pseudo-APDU
    std::string calls = "";             // what the card was asked, in order
    // Given to load_key, authenticate, read and write alike; a case that reaches none of them is
    // not affected by it.
    Outcome outcome = Outcome::Done;
    std::optional<Bytes> readAnswer = std::nullopt;
    Bytes uid = kUid7;
};
// gtest finds this by argument-dependent lookup and prints the case's name in its messages;
// without it the struct would be dumped as raw bytes. It must stay in the namespace of PseudoCase
// for that.
[[maybe_unused]] void PrintTo(const PseudoCase& c, std::ostream* out) { *out << c.name; }

// gtest accepts letters, digits and underscores in these names and wants them unique within a
// suite. Two tables may both have a P1One, since each table belongs to a suite of its own; one
// table may not have it twice.
std::string case_name(const testing::TestParamInfo<PseudoCase>& info) { return info.param.name; }

// The base of the suites below. They add nothing to it; deriving gives each table its own suite
// name, so a failing test reads like ifd/GetData.Answers/UidLeShort.
class PseudoApdu : public testing::TestWithParam<PseudoCase> {
protected:
    void run() {
        const auto& c = GetParam();
        // A new card for each case, so the call log starts empty and nothing carries over from the
        // row before.
        FakeCard card;
        card.cardKind = c.kind;
        card.outcome = c.outcome;
        card.readAnswer = c.readAnswer;
        card.uidBytes = c.uid;
        const auto answer = answer_pseudo_apdu(card, c.apdu);
        if (c.answer) {
            // Leaves run when there is no answer, before the next line dereferences it. ASSERT
            // macros return without a value, so run has to stay void.
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(text(*answer), *c.answer);
        } else {
            EXPECT_FALSE(answer.has_value());
        }
        // Compared for refused APDUs too: a row with an error status and no calls expects the
        // error to be found before the card is asked to load, authenticate, read or write.
        EXPECT_EQ(card.calls, c.calls);
    }
};

constexpr Kind kIso = Kind::Iso14443_4, kClassic = Kind::MifareClassic, kUltralight = Kind::Ultralight,
               kOther = Kind::Other;

// ----- not a pseudo-APDU, the class FF APDUs that are no command -----

const PseudoCase kFraming[] = {
    {"Empty", kIso, hex(""), std::nullopt},
    {"ClassOfTheCard", kIso, hex("00 A4 04 00 07 D2 76 00 00 85 01 01 00"), std::nullopt},
    {"ClassFEIsTheCards", kClassic, hex("FE CA 00 00 00"), std::nullopt},
    {"ClaAlone", kIso, hex("FF"), "67 00"},
    {"ClaAndIns", kIso, hex("FF CA"), "67 00"},
    {"NoP2", kIso, hex("FF CA 00"), "67 00"},
    {"OtherIns", kIso, hex("FF 00 00 00 00"), "6D 00"},
    {"OtherInsHeaderOnly", kClassic, hex("FF A4 00 00"), "6D 00"},
    {"OtherInsWithData", kClassic, hex("FF C2 00 01 02 AA BB"), "6D 00"},
    {"OtherInsMalformed", kClassic, hex("FF 70 00 00 05 01"), "6D 00"},
    {"LcPastTheBytes", kClassic, hex("FF D6 00 04 10 00 01 02"), "67 00"},
    {"LcOneShort", kUltralight, hex("FF D6 00 04 04 01 02 03"), "67 00"},
    {"BytesPastLcAndLe", kUltralight, hex("FF D6 00 04 04 01 02 03 04 00 00"), "67 00"},
    {"LcZeroExtended", kClassic, hex("FF B0 00 04 00 00 10"), "67 00"},
    {"LcZeroAlone", kClassic, hex("FF D6 00 04 00 00"), "67 00"},
    {"LcFFWithNothing", kClassic, hex("FF D6 00 04 FF"), "67 00"},  // one byte: read as Le, not Lc
    {"LcFFOneByte", kClassic, hex("FF D6 00 04 FF 01"), "67 00"},
    {"LcFFAllThere", kClassic, cat(hex("FF D6 00 04 FF"), counting(255)), "67 00"},  // not 16: a length refused
    {"LcFFOneShort", kClassic, cat(hex("FF D6 00 04 FF"), counting(254)), "67 00"},
};

// The rows fix which error wins. FF CA 00 is too short for a header and expects 67 00. FF 70 00 00
// 05 01 has an Lc of 5 with one byte behind it, yet expects 6D 00, so an unknown INS is judged
// before the body. With a known INS the lengths have to add up exactly: FF D6 00 04 04 must be
// followed by four bytes, with at most an Le after them.
class Framing : public PseudoApdu {};
TEST_P(Framing, Answers) { run(); }
INSTANTIATE_TEST_SUITE_P(ifd, Framing, testing::ValuesIn(kFraming), case_name);

// ----- GET DATA -----

const PseudoCase kGetData[] = {
    {"UidAll", kClassic, hex("FF CA 00 00 00"), "04 A1 B2 C3 D4 E5 F6 90 00"},
    {"UidExactLe", kIso, hex("FF CA 00 00 07"), "04 A1 B2 C3 D4 E5 F6 90 00"},
    {"UidOfAnyCard", kOther, hex("FF CA 00 00 00"), "04 A1 B2 C3 D4 E5 F6 90 00"},
    {"UidOfAnUltralight", kUltralight, hex("FF CA 00 00 00"), "04 A1 B2 C3 D4 E5 F6 90 00"},
    {"UidLeShort", kClassic, hex("FF CA 00 00 04"), "6C 07"},
    {"UidLeOne", kClassic, hex("FF CA 00 00 01"), "6C 07"},
    {"UidLeLonger", kClassic, hex("FF CA 00 00 0A"), "04 A1 B2 C3 D4 E5 F6 62 82"},
    {"UidLeFF", kClassic, hex("FF CA 00 00 FF"), "04 A1 B2 C3 D4 E5 F6 62 82"},
    {"UidFourBytes", kClassic, hex("FF CA 00 00 04"), "11 22 33 44 90 00", "", Outcome::Done, std::nullopt,
     hex("11 22 33 44")},
    {"UidUnknown", kOther, hex("FF CA 00 00 00"), "6A 81", "", Outcome::Done, std::nullopt, Bytes{}},
    {"Uid256LeAll", kOther, hex("FF CA 00 00 00"), text(counting(256)) + " 90 00", "", Outcome::Done,
     std::nullopt, counting(256)},
    {"Uid256LeFF", kOther, hex("FF CA 00 00 FF"), "6C 00", "", Outcome::Done, std::nullopt, counting(256)},
    {"Uid257TooLong", kOther, hex("FF CA 00 00 00"), "64 00", "", Outcome::Done, std::nullopt, counting(257)},
    {"HistoricalAll", kIso, hex("FF CA 01 00 00"), "4A 43 4F 50 90 00"},
    {"HistoricalExactLe", kIso, hex("FF CA 01 00 04"), "4A 43 4F 50 90 00"},
    {"HistoricalLeShort", kIso, hex("FF CA 01 00 03"), "6C 04"},
    {"HistoricalLeLonger", kIso, hex("FF CA 01 00 05"), "4A 43 4F 50 62 82"},
    {"HistoricalOfAClassic", kClassic, hex("FF CA 01 00 00"), "6A 81"},
    {"HistoricalOfAnUltralight", kUltralight, hex("FF CA 01 00 00"), "6A 81"},
    {"HistoricalOfAnother", kOther, hex("FF CA 01 00 00"), "6A 81"},
    {"P1Two", kIso, hex("FF CA 02 00 00"), "6B 00"},
    {"P1FF", kIso, hex("FF CA FF 00 00"), "6B 00"},
    {"P2One", kIso, hex("FF CA 00 01 00"), "6B 00"},
    {"NoLe", kIso, hex("FF CA 00 00"), "67 00"},
    {"WithData", kIso, hex("FF CA 00 00 01 00"), "67 00"},
    {"WithDataAndLe", kIso, hex("FF CA 00 00 01 00 00"), "67 00"},
    {"Truncated", kIso, hex("FF CA 00 00 02 00"), "67 00"},
};

// Le 00 asks for everything, up to 256 bytes. With the seven-byte UID an Le of 07 expects 90 00, a
// smaller one 6C 07 and no data, a larger one the data with 62 82. At 256 bytes Le FF is too
// small, and the length in the status wraps to 6C 00. 257 bytes fit no short answer and expect 64
// 00. A card without a known UID, played by an empty vector, expects 6A 81.
class GetData : public PseudoApdu {};
TEST_P(GetData, Answers) { run(); }
INSTANTIATE_TEST_SUITE_P(ifd, GetData, testing::ValuesIn(kGetData), case_name);

// ----- LOAD KEYS -----

const PseudoCase kLoadKeys[] = {
    {"VolatileSlot0", kClassic, hex("FF 82 00 00 06 FF FF FF FF FF FF"), "90 00",
     "load_key(slot 0, FF FF FF FF FF FF)"},
    {"NonVolatileSlot1", kClassic, hex("FF 82 20 01 06 A0 A1 A2 A3 A4 A5"), "90 00",
     "load_key(slot 1, A0 A1 A2 A3 A4 A5)"},
    {"Slot31TheLast", kOther, hex("FF 82 00 1F 06 01 02 03 04 05 06"), "90 00",
     "load_key(slot 31, 01 02 03 04 05 06)"},
    {"Slot32", kClassic, hex("FF 82 00 20 06 01 02 03 04 05 06"), "6B 00"},
    {"SlotFF", kClassic, hex("FF 82 00 FF 06 01 02 03 04 05 06"), "6B 00"},
    {"P1Other", kClassic, hex("FF 82 01 00 06 01 02 03 04 05 06"), "6B 00"},
    {"P1Eighty", kClassic, hex("FF 82 80 00 06 01 02 03 04 05 06"), "6B 00"},
    {"Refused", kClassic, hex("FF 82 00 02 06 01 02 03 04 05 06"), "63 00", "load_key(slot 2, 01 02 03 04 05 06)",
     Outcome::Refused},
    {"Failed", kClassic, hex("FF 82 00 02 06 01 02 03 04 05 06"), "63 00", "load_key(slot 2, 01 02 03 04 05 06)",
     Outcome::Failed},
    {"Lc5", kClassic, hex("FF 82 00 00 05 01 02 03 04 05"), "67 00"},
    {"Lc7", kClassic, hex("FF 82 00 00 07 01 02 03 04 05 06 07"), "67 00"},
    {"WithLe", kClassic, hex("FF 82 00 00 06 01 02 03 04 05 06 00"), "67 00"},
    {"NoData", kClassic, hex("FF 82 00 00"), "67 00"},
    {"LeOnly", kClassic, hex("FF 82 00 00 06"), "67 00"},
    {"KeyCutShort", kClassic, hex("FF 82 00 00 06 01 02 03"), "67 00"},
    {"KeyOneShort", kClassic, hex("FF 82 00 00 06 01 02 03 04 05"), "67 00"},
};

// P1 may be 00 or 20, P2 is the slot, 00 to 1F, and anything else expects 6B 00. The key is
// exactly six bytes with no Le after it. The card's kind does not matter: Slot31TheLast loads a
// key with a card of kind Other. A refused and a failed load both expect 63 00.
class LoadKeys : public PseudoApdu {};
TEST_P(LoadKeys, Answers) { run(); }
INSTANTIATE_TEST_SUITE_P(ifd, LoadKeys, testing::ValuesIn(kLoadKeys), case_name);

// ----- GENERAL AUTHENTICATE, and its short form -----

const PseudoCase kAuthenticate[] = {
    {"Block4KeyASlot0", kClassic, hex("FF 86 00 00 05 01 00 04 60 00"), "90 00", "authenticate(block 4, key A, slot 0)"},
    {"Block255KeyBSlot31", kClassic, hex("FF 86 00 00 05 01 00 FF 61 1F"), "90 00",
     "authenticate(block 255, key B, slot 31)"},
    {"Block0", kClassic, hex("FF 86 00 00 05 01 00 00 60 05"), "90 00", "authenticate(block 0, key A, slot 5)"},
    {"WrongKey", kClassic, hex("FF 86 00 00 05 01 00 04 60 00"), "63 00", "authenticate(block 4, key A, slot 0)",
     Outcome::Refused},
    {"Failed", kClassic, hex("FF 86 00 00 05 01 00 04 61 00"), "63 00", "authenticate(block 4, key B, slot 0)",
     Outcome::Failed},
    {"OfAnIsoCard", kIso, hex("FF 86 00 00 05 01 00 04 60 00"), "6A 81"},
    {"OfAnUltralight", kUltralight, hex("FF 86 00 00 05 01 00 04 60 00"), "6A 81"},
    {"OfAnother", kOther, hex("FF 86 00 00 05 01 00 04 60 00"), "6A 81"},
    {"KeyType0A", kClassic, hex("FF 86 00 00 05 01 00 04 0A 00"), "6A 80"},
    {"KeyType62", kClassic, hex("FF 86 00 00 05 01 00 04 62 00"), "6A 80"},
    {"Slot32", kClassic, hex("FF 86 00 00 05 01 00 04 60 20"), "6A 80"},
    {"Version2", kClassic, hex("FF 86 00 00 05 02 00 04 60 00"), "6A 80"},
    {"BlockPast255", kClassic, hex("FF 86 00 00 05 01 01 04 60 00"), "6A 80"},
    {"P1One", kClassic, hex("FF 86 01 00 05 01 00 04 60 00"), "6B 00"},
    {"P2One", kClassic, hex("FF 86 00 01 05 01 00 04 60 00"), "6B 00"},
    {"Lc4", kClassic, hex("FF 86 00 00 04 01 00 04 60"), "67 00"},
    {"Lc6", kClassic, hex("FF 86 00 00 06 01 00 04 60 00 00"), "67 00"},
    {"WithLe", kClassic, hex("FF 86 00 00 05 01 00 04 60 00 00"), "67 00"},
    {"Truncated", kClassic, hex("FF 86 00 00 05 01 00 04"), "67 00"},
    {"HeaderOnly", kClassic, hex("FF 86 00 00"), "67 00"},
    {"ShortFormKeyA", kClassic, hex("FF 88 00 04 60 00"), "90 00", "authenticate(block 4, key A, slot 0)"},
    {"ShortFormKeyB", kClassic, hex("FF 88 00 3F 61 1F"), "90 00", "authenticate(block 63, key B, slot 31)"},
    {"ShortFormWrongKey", kClassic, hex("FF 88 00 08 61 02"), "63 00", "authenticate(block 8, key B, slot 2)",
     Outcome::Refused},
    {"ShortFormFailed", kClassic, hex("FF 88 00 08 61 02"), "63 00", "authenticate(block 8, key B, slot 2)",
     Outcome::Failed},
    {"ShortFormOfAnIsoCard", kIso, hex("FF 88 00 04 60 00"), "6A 81"},
    {"ShortFormP1", kClassic, hex("FF 88 01 04 60 00"), "6B 00"},
    {"ShortFormKeyType", kClassic, hex("FF 88 00 04 0B 00"), "6A 80"},
    {"ShortFormSlot", kClassic, hex("FF 88 00 04 60 FF"), "6A 80"},
    {"ShortFormFiveBytes", kClassic, hex("FF 88 00 04 60"), "67 00"},
    {"ShortFormSevenBytes", kClassic, hex("FF 88 00 04 60 00 00"), "67 00"},
    {"ShortFormHeaderOnly", kClassic, hex("FF 88 00 04"), "67 00"},
};

// The five data bytes 01 00 FF 61 1F expect block 255, key B, slot 31: after 01 and 00 come the
// block, the key type (60 for A, 61 for B) and the slot. A bad value among them expects 6A 80, a
// bad P1 or P2 6B 00. The short form FF 88 00 3F 61 1F has the block in P2 and no Lc. Under the
// common layout its 61 would be an Lc of 97 with one byte behind it, so it needs a length rule of
// its own: six bytes exactly.
class GeneralAuthenticate : public PseudoApdu {};
TEST_P(GeneralAuthenticate, Answers) { run(); }
INSTANTIATE_TEST_SUITE_P(ifd, GeneralAuthenticate, testing::ValuesIn(kAuthenticate), case_name);

// ----- READ BINARY -----

const char* const kSixteenRead = "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF";

// An Le of 00 or 10 becomes a read of 16, whatever the kind that can be read. Le 04 is a read of
// one page on an Ultralight, but expects 6C 10 on a Classic. The address is P2 in decimal: 3E
// becomes read(62, 16).
const PseudoCase kReadBinary[] = {
    {"ClassicLe00", kClassic, hex("FF B0 00 04 00"), std::string(kSixteenRead) + " 90 00", "read(4, 16)"},
    {"ClassicLe10", kClassic, hex("FF B0 00 3E 10"), std::string(kSixteenRead) + " 90 00", "read(62, 16)"},
    {"ClassicBlock255", kClassic, hex("FF B0 00 FF 10"), std::string(kSixteenRead) + " 90 00", "read(255, 16)"},
    {"ClassicLe04", kClassic, hex("FF B0 00 04 04"), "6C 10"},
    {"ClassicLe0F", kClassic, hex("FF B0 00 04 0F"), "6C 10"},
    {"ClassicLe11", kClassic, hex("FF B0 00 04 11"), "6C 10"},
    {"ClassicLeFF", kClassic, hex("FF B0 00 04 FF"), "6C 10"},
    {"ClassicNotAuthenticated", kClassic, hex("FF B0 00 04 10"), "69 82", "read(4, 16)", Outcome::Refused},
    {"ClassicFailed", kClassic, hex("FF B0 00 04 10"), "64 00", "read(4, 16)", Outcome::Failed},
    {"ClassicShortAnswer", kClassic, hex("FF B0 00 04 10"), "64 00", "read(4, 16)", Outcome::Done,
     hex("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E")},
    {"ClassicLongAnswer", kClassic, hex("FF B0 00 04 10"), "64 00", "read(4, 16)", Outcome::Done, counting(17)},
    {"UltralightLe00", kUltralight, hex("FF B0 00 04 00"), std::string(kSixteenRead) + " 90 00", "read(4, 16)"},
    {"UltralightLe10", kUltralight, hex("FF B0 00 00 10"), std::string(kSixteenRead) + " 90 00", "read(0, 16)"},
    {"UltralightOnePage", kUltralight, hex("FF B0 00 05 04"), "A0 A1 A2 A3 90 00", "read(5, 4)"},
    {"UltralightLe08", kUltralight, hex("FF B0 00 04 08"), "6C 10"},
    {"UltralightLe01", kUltralight, hex("FF B0 00 04 01"), "6C 10"},
    {"UltralightRefused", kUltralight, hex("FF B0 00 2C 04"), "69 82", "read(44, 4)", Outcome::Refused},
    {"UltralightFailed", kUltralight, hex("FF B0 00 04 10"), "64 00", "read(4, 16)", Outcome::Failed},
    {"UltralightShortAnswer", kUltralight, hex("FF B0 00 04 04"), "64 00", "read(4, 4)", Outcome::Done,
     hex("01 02 03")},
    {"OfAnIsoCard", kIso, hex("FF B0 00 04 10"), "6A 81"},
    {"OfAnother", kOther, hex("FF B0 00 04 10"), "6A 81"},
    {"P1One", kClassic, hex("FF B0 01 04 10"), "6B 00"},
    {"NoLe", kClassic, hex("FF B0 00 04"), "67 00"},
    {"WithData", kClassic, hex("FF B0 00 04 01 00"), "67 00"},
    {"WithDataAndLe", kClassic, hex("FF B0 00 04 01 00 10"), "67 00"},
    {"Truncated", kUltralight, hex("FF B0 00 04 02 00"), "67 00"},
};

// Refused expects 69 82 and Failed 64 00. A card that reports Done but gives a number of bytes
// other than the one asked also expects 64 00, with none of its bytes in the answer.
class ReadBinary : public PseudoApdu {};
TEST_P(ReadBinary, Answers) { run(); }
INSTANTIATE_TEST_SUITE_P(ifd, ReadBinary, testing::ValuesIn(kReadBinary), case_name);

// ----- UPDATE BINARY -----

const char* const kBlock = "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF";

// Lc is tied to the kind of card: 16 for a Classic, 4 for an Ultralight. Another length expects 67
// 00 with no write made, and so does an Le after the data. FF D6 00 04 04 alone has five bytes, so
// its last byte counts as an Le and the data is missing.
const PseudoCase kUpdateBinary[] = {
    {"ClassicBlock", kClassic, hex(std::string("FF D6 00 04 10 ") + kBlock), "90 00",
     std::string("write(4, ") + kBlock + ")"},
    {"ClassicBlock255", kClassic, hex(std::string("FF D6 00 FF 10 ") + kBlock), "90 00",
     std::string("write(255, ") + kBlock + ")"},
    {"ClassicRefused", kClassic, hex(std::string("FF D6 00 04 10 ") + kBlock), "69 82",
     std::string("write(4, ") + kBlock + ")", Outcome::Refused},
    {"ClassicFailed", kClassic, hex(std::string("FF D6 00 04 10 ") + kBlock), "65 81",
     std::string("write(4, ") + kBlock + ")", Outcome::Failed},
    {"ClassicLc4", kClassic, hex("FF D6 00 04 04 01 02 03 04"), "67 00"},
    {"ClassicLc15", kClassic, hex("FF D6 00 04 0F 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE"), "67 00"},
    {"ClassicLc17", kClassic, hex(std::string("FF D6 00 04 11 ") + kBlock + " 00"), "67 00"},
    {"ClassicWithLe", kClassic, hex(std::string("FF D6 00 04 10 ") + kBlock + " 00"), "67 00"},
    {"ClassicCutShort", kClassic, hex("FF D6 00 04 10 00 11 22 33 44 55 66 77"), "67 00"},
    {"UltralightPage", kUltralight, hex("FF D6 00 04 04 DE AD BE EF"), "90 00", "write(4, DE AD BE EF)"},
    {"UltralightRefused", kUltralight, hex("FF D6 00 02 04 00 00 00 00"), "69 82", "write(2, 00 00 00 00)",
     Outcome::Refused},
    {"UltralightFailed", kUltralight, hex("FF D6 00 04 04 DE AD BE EF"), "65 81", "write(4, DE AD BE EF)",
     Outcome::Failed},
    {"UltralightLc16", kUltralight, hex(std::string("FF D6 00 04 10 ") + kBlock), "67 00"},
    {"UltralightLc3", kUltralight, hex("FF D6 00 04 03 DE AD BE"), "67 00"},
    {"UltralightCutShort", kUltralight, hex("FF D6 00 04 04 DE AD"), "67 00"},
    {"OfAnIsoCard", kIso, hex("FF D6 00 04 04 DE AD BE EF"), "6A 81"},
    {"OfAnother", kOther, hex("FF D6 00 04 04 DE AD BE EF"), "6A 81"},
    {"P1One", kUltralight, hex("FF D6 01 04 04 DE AD BE EF"), "6B 00"},
    {"NoData", kUltralight, hex("FF D6 00 04"), "67 00"},
    {"LeOnly", kUltralight, hex("FF D6 00 04 04"), "67 00"},
};

// A failed write expects 65 81, where a failed read expects 64 00; a refusal is 69 82 for both.
// Changing the status of one command must not change the other's.
class UpdateBinary : public PseudoApdu {};
TEST_P(UpdateBinary, Answers) { run(); }
INSTANTIATE_TEST_SUITE_P(ifd, UpdateBinary, testing::ValuesIn(kUpdateBinary), case_name);

// ----- any bytes at all -----

// Random class FF APDUs of every length up to 300, on every kind of card
// and outcome: each answer is a status word after at most 256 bytes, and
// data only ever comes with 90 00 or 62 82 (run under the sanitizers, no
// byte is read outside the APDU). The seed is fixed: a failure comes back.
TEST(ifd_AnyBytes, AnswerWithAStatusWord) {
    // The sequence of mt19937 is fixed by the C++ standard, and the values are taken with %
    // instead of a distribution, whose results may differ between libraries. The same rounds
    // therefore run on every platform.
    std::mt19937 random(20240611);
    const Kind kinds[] = {kIso, kClassic, kUltralight, kOther};
    const Outcome outcomes[] = {Outcome::Done, Outcome::Refused, Outcome::Failed};
    const std::uint8_t insList[] = {0xCA, 0x82, 0x86, 0x88, 0xB0, 0xD6};
    for (int round = 0; round < 20000; ++round) {
        FakeCard card;
        card.cardKind = kinds[random() % 4];
        card.outcome = outcomes[random() % 3];
        if (random() % 8 == 0) {
            // About one round in eight has a card that gives 0 to 39 bytes whatever was asked, so
            // short and overlong reads also meet random APDUs.
            card.readAnswer = counting(random() % 40);
        }
        // 0 to 300 bytes. The longest short APDU is 4 + 1 + 255 + 1 = 261, so some rounds go past
        // what the format can hold.
        Bytes apdu(random() % 301);
        for (auto& byte : apdu) {
            byte = static_cast<std::uint8_t>(random());
        }
        if (!apdu.empty()) {
            apdu[0] = 0xFF;
        }
        // Three draws in four take a known INS; with purely random bytes most rounds would end at
        // the unknown INS and hardly test the commands.
        if (apdu.size() > 1 && random() % 4 != 0) {
            apdu[1] = insList[random() % 6];
        }
        if (apdu.size() > 4 && random() % 2 == 0) {
            // a length that matches the bytes there, give or take one
            apdu[4] = static_cast<std::uint8_t>(apdu.size() - 5 + random() % 3 - 1);
        }
        const auto answer = answer_pseudo_apdu(card, apdu);
        // Byte 0 was set to FF above wherever there is one, so the empty APDU is the one input
        // here that may go unanswered.
        if (apdu.empty()) {
            EXPECT_FALSE(answer.has_value());
            continue;
        }
        ASSERT_TRUE(answer.has_value()) << text(apdu);
        // Has to come before the status word is taken: with fewer than two bytes, size() - 2 would
        // wrap and index far outside the vector.
        ASSERT_GE(answer->size(), 2u) << text(apdu);
        // 256 bytes of data, the most a short Le can ask for, and the two of the status word.
        ASSERT_LE(answer->size(), 258u) << text(apdu);
        // The shift binds tighter than the |, and the bytes are promoted to int first: 62 and 82
        // give 0x6282.
        const std::uint16_t sw = static_cast<std::uint16_t>((*answer)[answer->size() - 2] << 8 | answer->back());
        // An answer of two bytes is a bare status and may be any value.
        if (answer->size() > 2) {
            EXPECT_TRUE(sw == 0x9000 || sw == 0x6282) << text(apdu) << " -> " << text(*answer);
        }
    }
}

}  // namespace
