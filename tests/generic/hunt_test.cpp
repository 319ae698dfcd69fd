// The synchronous card hunts: what they send, how they read the answer, and
// the ready-built frames of CPL_GetCommand.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "fixtures.h"
#include "link/session.h"

namespace {

// The tests fill these records by position, so the order of the fields is part of what they check.
// One byte per setting without padding gives 5 and 10.
static_assert(sizeof(SearchRecord) == 5);
static_assert(sizeof(SearchExtRecord) == 10);
static_assert(offsetof(SearchRecord, INNO) == 4);
static_assert(offsetof(SearchExtRecord, MIFARE) == 5);
static_assert(offsetof(SearchExtRecord, SRX) == 9);

constexpr uint8_t kGeneric = 0x01, kSearch = 0x03;
// A length no answer here delivers; finding it afterwards proves that the call left the output
// alone.
constexpr uint32_t kUntouched = 999;

// Runs a search against the scripted coupler with outputs set beforehand: atr is filled with AA
// and atrLength holds kUntouched, so a test can tell bytes the call wrote from bytes it left.
struct Hunt : CouplerTest {
    void SetUp() override {
        CouplerTest::SetUp();
        std::memset(atr, 0xAA, sizeof atr);
    }
    ResultCode search(SearchRecord r, uint8_t forget = 0, uint8_t timeout = 0) {
        return CPL_SearchCard(r, forget, timeout, &com, &atrLength, atr);
    }
    ResultCode search_ext(const SearchExtRecord& r, uint32_t mask, uint8_t forget = 0, uint8_t timeout = 0) {
        return CPL_SearchCardExt(&r, mask, forget, timeout, &com, &atrLength, atr);
    }
    // Call this only after a search has written atrLength. With kUntouched still in it, the copy
    // would run to 999 bytes, past the 256 of atr.
    Bytes delivered() const { return Bytes(atr, atr + atrLength); }

    uint8_t com = 0;
    uint32_t atrLength = kUntouched;
    uint8_t atr[256];
};

using TracedHunt = Traced<Hunt>;

}  // namespace

// What the searches send in every form is in frames_test.cpp.

TEST_F(Hunt, OnABusTheSearchSaysSoAndCarriesTheAddress) {
    ASSERT_EQ(CPL_ChangeRS485Address(5), RCPL_Ok);
    // The host and the simulated coupler each hold an address, and both must be 5 for the exchange
    // to work.
    engine().set_rs485_address(5);
    script.on(kGeneric, kSearch).reply(hexbytes("01 6F 00"));
    clear_sent();
    ASSERT_EQ(search({0, 0, 1, 0, 0}), RCPL_Ok);
    Bytes frame = sent();
    // One address byte, then 80, LEN, class, command and 8 payload bytes, then the closing 00 and
    // two CRC bytes. LEN 0A is the 8 payload bytes plus class and command.
    ASSERT_EQ(frame.size(), 1u + 12u + 3u);
    EXPECT_EQ(hexstring(Bytes(frame.begin(), frame.begin() + 13)), "05 80 0A 01 03 00 00 00 01 00 02 00 00");
}

TEST_F(Hunt, AnswersByCardType) {
    // The answers read status, type, field length, field. For type 03 the field is 01 to 14 hex,
    // 20 bytes, and the ATR is the 14 from 07 on. Type 02 sets the two calls apart: CPL_SearchCard
    // reports the type but leaves the length alone, while CPL_SearchCardExt hands over the field.
    struct Case {
        const char* name;
        Bytes data;
        uint8_t com;
        Bytes card;  // what CPL_SearchCard delivers
        bool cardKeepsLength;
        Bytes ext;  // what CPL_SearchCardExt delivers
    } cases[] = {
        {"no card", hexbytes("01 6F 00"), 0x6F, {}, false, {}},
        // the field's first six bytes precede the ATR proper
        {"type 03", cat(hexbytes("01 03 14"), counting(20, 1)), 0x03, counting(14, 7), false, counting(14, 7)},
        {"type 04", hexbytes("01 04 05 3B 80 80 01 01"), 0x04, hexbytes("3B 80 80 01 01"), false,
         hexbytes("3B 80 80 01 01")},
        {"type 07", hexbytes("01 07 02 11 22"), 0x07, hexbytes("11 22"), false, hexbytes("11 22")},
        {"type 02", hexbytes("01 02 03 AB BC CD"), 0x02, {}, true, hexbytes("AB BC CD")},
    };
    for (const Case& c : cases) {
        script.clear();
        // The rule has no use count, so it answers both searches of the case.
        script.on(kGeneric, kSearch).reply(c.data);

        std::memset(atr, 0xAA, sizeof atr);
        atrLength = kUntouched;
        ASSERT_EQ(search({0, 0, 1, 0, 0}), RCPL_Ok) << c.name;
        EXPECT_EQ(com, c.com) << c.name;
        // Where the length stays untouched, delivered() must not be called, hence the branch.
        if (c.cardKeepsLength) EXPECT_EQ(atrLength, kUntouched) << c.name;
        else EXPECT_EQ(hexstring(delivered()), hexstring(c.card)) << c.name;
        if (c.card.empty()) {
            // every good answer clears the first four bytes, and only those
            EXPECT_EQ(hexstring(Bytes(atr, atr + 5)), "00 00 00 00 AA") << c.name;
        }

        // Filled again so that bytes left by the first search cannot pass for a delivery of the
        // second.
        std::memset(atr, 0xAA, sizeof atr);
        atrLength = kUntouched;
        ASSERT_EQ(search_ext({0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 0x0004), RCPL_Ok) << c.name;
        EXPECT_EQ(com, c.com) << c.name;
        EXPECT_EQ(hexstring(delivered()), hexstring(c.ext)) << c.name;
    }
}

TEST_F(TracedHunt, CallLinesShowTheBoundedOrTheStoredSettings) {
    // a type without ATR keeps the call line: CPL_SearchCard shows the bounded values
    script.on(kGeneric, kSearch).reply(hexbytes("01 02 00")).times(1);
    // CONT 0x20 is traced as 0F, the value that goes out, and not as it was passed in.
    ASSERT_EQ(search({0x20, 0, 1, 0, 0}, 0, 5), RCPL_Ok);
    EXPECT_EQ(last_line(), "CPL_SearchCard(CONT:0F-ISOB:00-ISOA:01-TICK:00-INNO:00, 00, 05)");

    // CPL_SearchCardExt shows the record as stored, whatever the mask
    script.on(kGeneric, kSearch).reply(hexbytes("01")).times(1);
    // The answer stops before the type byte, so the call fails and its call line stays the last
    // one. Mask 0001 selects CONT alone, yet SRX 09 and MONO 05 still show.
    ASSERT_EQ(search_ext({7, 0, 0, 0, 0, 0, 0, 0, 5, 9}, 0x0001), RCPL_DataWrong);
    EXPECT_EQ(last_line(), "CPL_SearchCardExt(MASK:0001-SRX:09-CONT:07-MV5k:00-MV4k:00-ISOB:00-ISOA:00-MIFARE:00-"
                           "TICK:00-INNO:00-MONO:05-Forget:00-Timeout:00)");
}

// With an ATR in the answer the last line carries the result too, here the length 5 and the bytes.
// The text is compared exactly, spaces included.
TEST_F(TracedHunt, ResultLinesShowTheAtr) {
    script.on(kGeneric, kSearch).reply(hexbytes("01 04 05 3B 80 80 01 01"));
    ASSERT_EQ(search({1, 0, 1, 0, 0}, 0, 5), RCPL_Ok);
    EXPECT_EQ(last_line(), "CPL_SearchCardCONT:01-ISOB:00-ISOA:01-TICK:00-INNO:00, 0, 05, 5, 3B 80 80 01 01 )");
    EXPECT_EQ(last_result(), "RCPL_Ok");

    ASSERT_EQ(search_ext({7, 0, 0, 0, 0, 0, 0, 0, 5, 9}, 0x0001, 1, 2), RCPL_Ok);
    EXPECT_EQ(last_line(), "CPL_SearchCardExt(MASK:0001-CONT:07-MV5k:00-MV4k:00-ISOB:00-ISOA:00-MIFARE:00-TICK:00-"
                           "INNO:00-MONO:05-Forget:01-Timeout:02 / COM:04-ATRln:5-ATR:3B 80 80 01 01 )");
}

// Both calls succeed whether the answer holds two unrelated bytes or none.
TEST_F(Hunt, CardEndAndAntennaOffSendTheirByteAndIgnoreTheAnswer) {
    script.on(kGeneric, 0x04).reply(hexbytes("55 66"));
    script.on(kGeneric, 0x0E).reply({});
    ASSERT_EQ(CPL_CardEnd(), RCPL_Ok);
    EXPECT_EQ(sent(), crc_frame(kGeneric, 0x04, hexbytes("01")));
    clear_sent();
    ASSERT_EQ(CPL_AntennaOFF(), RCPL_Ok);
    EXPECT_EQ(hexstring(sent()), "80 03 01 0E 00 00 41 E3");
}

// Needs no coupler, since the frame is built from the number and the session's modes. The low byte
// of the number selects the command: 0x10E gives the same frame as 14. With an address in front
// the version frame's CRC changes from 50 3F to 2F 13, so the CRC covers the address too.
TEST(GetCommand, HandsOutReadyFramesInTheSessionsModes) {
    tavcpl::apply_defaults();
    tavcpl::CouplerSession& s = tavcpl::session();
    struct Case {
        const char* name;
        uint8_t crc, rs485;
        uint32_t number;
        Bytes frame;
    } cases[] = {
        {"version", 1, 0, 1, hexbytes("80 02 01 01 00 50 3F")},
        {"start search", 1, 0, 3, crc_frame(0x01, 0x03, hexbytes("00 00 00 00 01"))},
        {"card end", 1, 0, 4, crc_frame(0x01, 0x04, hexbytes("01"))},
        {"five", 1, 0, 5, crc_frame(0x01, 0x05)},
        {"antenna off", 1, 0, 14, hexbytes("80 03 01 0E 00 00 41 E3")},
        {"low byte only", 1, 0, 0x10E, hexbytes("80 03 01 0E 00 00 41 E3")},
        {"plain version", 0, 0, 1, hexbytes("80 03 01 01 FF")},
        {"plain antenna off", 0, 0, 14, hexbytes("80 03 01 0E 00")},
        {"plain ignores the bus", 0, 1, 4, hexbytes("80 03 01 04 01")},
        {"bus version", 1, 1, 1, hexbytes("05 80 02 01 01 00 2F 13")},
    };
    for (const Case& c : cases) {
        // All three settings are written for each case, so none depends on the case before it.
        s.crcMode = c.crc;
        s.rs485Mode = c.rs485;
        s.rs485Address = 5;
        uint8_t frame[16] = {};
        uint32_t length = 0;
        ASSERT_EQ(CPL_GetCommand(c.number, frame, &length), RCPL_Ok) << c.name;
        EXPECT_EQ(hexstring(Bytes(frame, frame + length)), hexstring(c.frame)) << c.name;
    }
    // The session outlives this test, so the modes are put back before the refusals below and for
    // whatever runs next.
    tavcpl::apply_defaults();

    // Numbers next to the ones that have a frame, and the byte's upper end; a refusal must write
    // neither output.
    for (uint32_t number : {0u, 2u, 6u, 13u, 15u, 0xFFu}) {
        uint8_t frame[16];
        std::memset(frame, 0xAA, sizeof frame);
        uint32_t length = kUntouched;
        EXPECT_EQ(CPL_GetCommand(number, frame, &length), RCPL_Fail) << number;
        EXPECT_EQ(length, kUntouched) << number;
        EXPECT_EQ(frame[0], 0xAA) << number;
    }
    uint32_t length = 0;
    uint8_t frame[16];
    // Number 1 has a frame, so only the null output can be the cause of these refusals.
    EXPECT_EQ(CPL_GetCommand(1, nullptr, &length), RCPL_Fail);
    EXPECT_EQ(CPL_GetCommand(1, frame, nullptr), RCPL_Fail);
}
