// The library against the simulated coupler's Calypso card: files, records
// and a secure session from one end to the other.
#include <cstring>

#include "fixtures.h"

namespace {

// Files of the card: environment SID 07 (linear, 1 record), contracts SID 09
// LID 2020 (linear, 4 records), events SID 08 LID 2010 (cyclic, 3 records);
// record n of SID s starts s, n.
constexpr AccessRecord bySid(uint8_t sid) { return {0x00, sid, 0x0000, 0x00, 0x00}; }
// The SID stays 0 here and the LID stays 0 in bySid, so each helper addresses a file by one
// identifier alone.
constexpr AccessRecord byLid(uint16_t lid) { return {0x00, 0x00, lid, 0x00, 0x00}; }
// With both identifiers 0 the access falls on the file selected last, so a SelectFile has to come
// first.
constexpr AccessRecord kCurrent{0x00, 0x00, 0x0000, 0x00, 0x00};

// Both helpers fold the outcome into one string, so a single comparison covers data and status.
// "call failed" means the library's return code was not RCPL_Ok; a card's refusal still returns
// RCPL_Ok and shows only in the status bytes.
struct ModelCard : CalypsoModel {
    // The record's first bytes as the library reads it, then the status.
    std::string read(AccessRecord acc, uint8_t number, size_t n = 4) {
        uint8_t data[250], st[3];
        // The fill marks bytes the library never wrote: a refused read shows "EE EE EE EE" instead
        // of stale stack contents. n may not exceed the 250 bytes.
        std::memset(data, 0xEE, sizeof data);
        if (ReadRecord(acc, number, 0, data, st) != RCPL_Ok) return "call failed";
        return hexstring(Bytes(data, data + n)) + " / " + hexstring(Bytes(st, st + 3));
    }
    std::string update(AccessRecord acc, uint8_t number, const Bytes& d) {
        uint8_t st[3];
        // The length is cast to one byte, so d must stay below 256 bytes; 256 would be sent as 0.
        if (UpdateRecord(acc, number, static_cast<uint8_t>(d.size()), d.data(), st) != RCPL_Ok) return "call failed";
        return hexstring(Bytes(st, st + 3));
    }
};

TEST_F(ModelCard, ClosedSessionKeepsItsUpdate) {
    OpenSessionResult opened;
    ASSERT_EQ(OpenSession(0x03, bySid(0x07), 1, &opened, st), RCPL_Ok);
    EXPECT_EQ(hexstring(Bytes(st, st + 3)), "00 90 00");
    EXPECT_EQ(opened.WordCount, 2) << "the challenge as two values";
    EXPECT_EQ(hexstring(Bytes(opened.RecordData, opened.RecordData + 3)), "07 01 00") << "the record asked for";

    EXPECT_EQ(update(bySid(0x07), 1, {0xAA, 0xBB, 0xCC}), "00 90 00");
    uint8_t signature[250];
    uint32_t length = 0;
    ASSERT_EQ(CloseSession(signature, &length, st), RCPL_Ok);
    EXPECT_EQ(hexstring(Bytes(st, st + 3)), "00 90 00");
    EXPECT_EQ(length, 4u);
    EXPECT_FALSE(card->in_session());

    // Read after the close, so this is the committed record. Its fourth byte was 00 before the
    // update as well.
    EXPECT_EQ(read(bySid(0x07), 1), "AA BB CC 00 / 00 90 00");
}

TEST_F(ModelCard, AbortedSessionLosesItsUpdate) {
    ASSERT_EQ(OpenSession(0x03, bySid(0x07), 1, nullptr, st), RCPL_Ok);
    EXPECT_EQ(update(bySid(0x07), 1, {0xAA, 0xBB, 0xCC}), "00 90 00");
    EXPECT_EQ(read(bySid(0x07), 1), "AA BB CC 00 / 00 90 00") << "inside the session the card shows it";
    ASSERT_EQ(AbortSecuredSession(st), RCPL_Ok);
    EXPECT_EQ(hexstring(Bytes(st, st + 3)), "00 90 00");
    EXPECT_EQ(read(bySid(0x07), 1), "07 01 00 00 / 00 90 00");

    uint8_t data[250];
    uint32_t length = 0;
    // The call itself succeeds with no session open; the card's refusal, 69 85, arrives in st.
    ASSERT_EQ(CloseSession(data, &length, st), RCPL_Ok);
    EXPECT_EQ(hexstring(Bytes(st, st + 3)), "00 69 85") << "no session left to close";
}

TEST_F(ModelCard, SessionsGiveFreshChallenges) {
    OpenSessionResult first, second;
    ASSERT_EQ(OpenSession(0x03, bySid(0x09), 2, &first, st), RCPL_Ok);
    // Opened while the first session is still open: no close or abort is needed in between.
    ASSERT_EQ(OpenSession(0x03, bySid(0x09), 2, &second, st), RCPL_Ok);
    // The two values are joined into one number, so a difference in either half is enough.
    EXPECT_NE(first.Words[0] << 16 | first.Words[1], second.Words[0] << 16 | second.Words[1]);
    EXPECT_EQ(hexstring(Bytes(second.RecordData, second.RecordData + 2)), "09 02");

    OpenSessionResult third;
    uint8_t ext = 0;
    ASSERT_EQ(OpenSessionExt(0x03, bySid(0x09), 2, &ext, &third, st), RCPL_Ok);
    EXPECT_EQ(third.WordCount, 0);
    EXPECT_EQ(hexstring(Bytes(third.RecordData, third.RecordData + 2)), "09 02");
    // Counts the two sessions opened above plus this one; another OpenSession earlier in this test
    // would change the number.
    EXPECT_EQ(ext, 3) << "the card's session count";
}

TEST_F(ModelCard, SelectByPathThenReadTheCurrentFile) {
    // Three two-byte identifiers from the root down, 3F00, 2000, 2010; the length passed is in
    // bytes, hence 6.
    const uint8_t path[] = {0x3F, 0x00, 0x20, 0x00, 0x20, 0x10};
    uint8_t response[250];
    ASSERT_EQ(SelectFile(0x08, path, 6, response, st), RCPL_Ok);
    EXPECT_EQ(hexstring(Bytes(st, st + 3)), "00 90 00");
    // LID, cyclic, SID 08, 29-byte records, 3 of them, valid
    EXPECT_EQ(hexstring(Bytes(response, response + 7)), "20 10 04 08 1D 03 00");
    // No identifier is given: record 2 of the events file answers because the select made that
    // file current.
    EXPECT_EQ(read(kCurrent, 2), "08 02 00 00 / 00 90 00");
    EXPECT_EQ(read(byLid(0x2020), 4), "09 04 00 00 / 00 90 00");

    const uint8_t nowhere[] = {0x3F, 0x00, 0x99, 0x99};
    ASSERT_EQ(SelectFile(0x08, nowhere, 4, response, st), RCPL_Ok);
    EXPECT_EQ(hexstring(Bytes(st, st + 3)), "00 6A 82");
}

TEST_F(ModelCard, AppendGoesToCyclicFilesOnly) {
    const uint8_t event[] = {0xE1, 0xE2};
    ASSERT_EQ(AppendRecord(bySid(0x08), event, 2, st), RCPL_Ok);
    EXPECT_EQ(hexstring(Bytes(st, st + 3)), "00 90 00");
    EXPECT_EQ(read(bySid(0x08), 1), "E1 E2 00 00 / 00 90 00");
    // The new record becomes number 1 and the others move up by one, so the former record 2 is now
    // number 3.
    EXPECT_EQ(read(bySid(0x08), 3), "08 02 00 00 / 00 90 00") << "the oldest record dropped out";

    ASSERT_EQ(AppendRecord(bySid(0x07), event, 2, st), RCPL_Ok);
    EXPECT_EQ(hexstring(Bytes(st, st + 3)), "00 69 81");
}

TEST_F(ModelCard, WriteOrsIntoTheRecord) {
    const uint8_t bits[] = {0xF0, 0x0F};
    ASSERT_EQ(WriteRecord(bySid(0x09), 3, 2, bits, st), RCPL_Ok);
    // Record 3 starts 09 03: 09 | F0 gives F9 and 03 | 0F gives 0F.
    EXPECT_EQ(read(bySid(0x09), 3), "F9 0F 00 00 / 00 90 00");
}

TEST_F(ModelCard, InvalidatedFileRefusesRecords) {
    // LID 2001 is the file the reads below reach as SID 07.
    ASSERT_EQ(Invalidate(byLid(0x2001), st), RCPL_Ok);
    EXPECT_EQ(hexstring(Bytes(st, st + 3)), "00 90 00");
    EXPECT_EQ(read(bySid(0x07), 1), "EE EE EE EE / 00 62 83");
    ASSERT_EQ(Rehabilitate(byLid(0x2001), st), RCPL_Ok);
    EXPECT_EQ(read(bySid(0x07), 1), "07 01 00 00 / 00 90 00");
}

TEST_F(ModelCard, NoCardActive) {
    model.with_state([](sim::CouplerState& s) { s.field.switch_off(); });
    // Without a card the first status byte turns to 01 and the two card status bytes stay 0.
    EXPECT_EQ(read(bySid(0x07), 1), "EE EE EE EE / 01 00 00");
}

TEST_F(ModelCard, CardLeavingTheFieldDropsTheSession) {
    ASSERT_EQ(OpenSession(0x03, bySid(0x07), 1, nullptr, st), RCPL_Ok);
    EXPECT_EQ(update(bySid(0x07), 1, {0xAA}), "00 90 00");
    model.with_state([](sim::CouplerState& s) { s.field.deactivate(); });
    EXPECT_FALSE(card->in_session());
    // Looked up in the model itself, since the card has left the field. Five characters are two
    // bytes in hex with their space; the AA written in the session is gone.
    EXPECT_EQ(hexstring(card->record(0x07, 1)).substr(0, 5), "07 01");
}

}  // namespace
