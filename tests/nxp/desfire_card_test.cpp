// DESFire end to end: the library's commands through the pseudo-terminal to
// the simulated coupler and a virtual card.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "sim/cards/desfire.h"

namespace {

namespace code = sim::desfire_code;
using Card = sim::DesfireCard;

// The high byte 0x91 marks a DESFire status and the low byte carries the card's code, so a code of
// zero is success. It is a separate result from the ResultCode a call returns.
constexpr uint16_t kOk = 0x9100;
constexpr uint16_t kFree = 0xEEEE;  // every access right free
const uint8_t kPicc[3] = {0x00, 0x00, 0x00};
const uint8_t kApp[3] = {0x01, 0x02, 0x03};
// kApp's bytes 01 02 03 read as 0x01 + 0x02 * 0x100 + 0x03 * 0x10000, which gives 0x030201. Change
// it together with kApp, or the direct look into the card asks for another application.
constexpr uint32_t kAppNumber = 0x030201;  // the card keeps identifiers least significant byte first
constexpr uint8_t kValueFile = 0x01;

uint16_t card_status(uint8_t c) { return static_cast<uint16_t>(0x9100 | c); }

// Drives the library through its exported calls while keeping a pointer to the virtual card, so a
// test can compare what the commands report with what the card holds.
struct DesfireCard : ModelTest {
    void SetUp() override {
        sim::install_desfire(model);
        // The downcast holds as long as make_desfire_card() yields a sim::DesfireCard. The pointer
        // does not own the card, which was handed to the model.
        card = &static_cast<Card&>(model.add_card(sim::make_desfire_card()));
        ModelTest::SetUp();
    }
    // An application with two keys, selected and opened with its master key.
    void enter_application() {
        // A failing ASSERT returns from this helper, not from the test that called it, so the
        // first failure reported is the one to look at.
        ASSERT_EQ(DESFIRE_SelectApplication(kPicc, &status), RCPL_Ok);
        ASSERT_EQ(DESFIRE_CreateApplication(kApp, 0x0F, 2, &status), RCPL_Ok);
        ASSERT_EQ(status, kOk);
        ASSERT_EQ(DESFIRE_SelectApplication(kApp, &status), RCPL_Ok);
        ASSERT_EQ(status, kOk);
        // The login has to follow the selection, because selecting an application drops an earlier
        // authentication, as RightsNeedTheirKey shows.
        ASSERT_EQ(DESFIRE_Authenticate(0, &status), RCPL_Ok);
        ASSERT_EQ(status, kOk);
    }
    // A value file of 0 to 1000 holding 100.
    void create_value_file(uint16_t rights = kFree) {
        // Amounts go least significant byte first: E8 03 00 00 is 0x03E8, or 1000.
        const uint8_t lower[4] = {0, 0, 0, 0}, upper[4] = {0xE8, 0x03, 0, 0}, value[4] = {100, 0, 0, 0};
        ASSERT_EQ(DESFIRE_CreateValueFile(kValueFile, 0x00, rights, lower, upper, value, 0, &status), RCPL_Ok);
        ASSERT_EQ(status, kOk);
    }
    // Expects the call itself to succeed and hands back the card's status, so a test can expect a
    // refusal. The amount fills the lowest byte alone, which caps one credit at 255.
    uint16_t credit(uint8_t amount) {
        const uint8_t v[4] = {amount, 0, 0, 0};
        EXPECT_EQ(DESFIRE_Credit(kValueFile, 0x00, v, &status), RCPL_Ok);
        return status;
    }
    uint16_t debit(uint8_t amount) {
        const uint8_t v[4] = {amount, 0, 0, 0};
        EXPECT_EQ(DESFIRE_Debit(kValueFile, 0x00, v, &status), RCPL_Ok);
        return status;
    }
    uint16_t commit() {
        EXPECT_EQ(DESFIRE_CommitTransaction(&status), RCPL_Ok);
        return status;
    }
    // The value the card reports, least significant byte first.
    uint32_t value() {
        uint8_t v[4] = {};
        EXPECT_EQ(DESFIRE_GetValue(kValueFile, 0x00, &status, v), RCPL_Ok);
        EXPECT_EQ(status, kOk);
        // The casts come before the shifts so that the top byte is moved as an unsigned 32-bit
        // value and not as a signed int.
        return uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16 | uint32_t(v[3]) << 24;
    }

    Card* card = nullptr;
    // Starts at a value that is not a success status, so a call that leaves it alone cannot pass
    // for 0x9100. Later calls in a test overwrite it without a reset between them.
    uint16_t status = 0xEEEE;
};

TEST_F(DesfireCard, ValueFileIsCreditedDebitedAndCommitted) {
    enter_application();
    create_value_file();
    EXPECT_EQ(credit(50), kOk);
    EXPECT_EQ(debit(20), kOk);
    EXPECT_EQ(value(), 100u) << "nothing shows before the commit";
    EXPECT_EQ(commit(), kOk);
    EXPECT_EQ(value(), 130u);
    // 100 + 50 - 20 = 130, read here from the card object itself, so a mistake in GetValue's
    // unpacking cannot hide a wrong balance.
    EXPECT_EQ(card->value(kAppNumber, kValueFile), 130);
}

TEST_F(DesfireCard, AbortedTransactionLeavesTheValue) {
    enter_application();
    create_value_file();
    EXPECT_EQ(credit(200), kOk);
    EXPECT_EQ(debit(5), kOk);
    ASSERT_EQ(DESFIRE_AbortTransaction(&status), RCPL_Ok);
    EXPECT_EQ(status, kOk);
    EXPECT_FALSE(card->pending());
    // A commit with nothing pending still succeeds. It follows the abort to prove that the credit
    // and debit are gone and not merely postponed.
    EXPECT_EQ(commit(), kOk);
    EXPECT_EQ(value(), 100u);
}

TEST_F(DesfireCard, LimitsAreTheCardsRefusal) {
    enter_application();
    create_value_file();
    // 100 - 101 would be -1, below the lower limit of 0. The refused debit must not count: if it
    // did, the four credits below would end at 999 and the last would be accepted.
    EXPECT_EQ(debit(101), card_status(code::kBoundaryError));
    // The limit is checked against uncommitted credits too: 350, 600 and 850 pass, although no
    // commit comes between them.
    EXPECT_EQ(credit(250), kOk);
    EXPECT_EQ(credit(250), kOk);
    EXPECT_EQ(credit(250), kOk);
    EXPECT_EQ(credit(250), card_status(code::kBoundaryError)) << "1100 is above the upper limit";
}

TEST_F(DesfireCard, RightsNeedTheirKey) {
    enter_application();
    create_value_file(0x1111);  // every right with key 1
    // Selecting the application again discards the login with key 0, so the next debit fails for
    // want of any authentication.
    ASSERT_EQ(DESFIRE_SelectApplication(kApp, &status), RCPL_Ok);
    EXPECT_EQ(debit(1), card_status(code::kAuthenticationError));
    ASSERT_EQ(DESFIRE_Authenticate(0, &status), RCPL_Ok);
    // Key 0 is the master key, yet the file's rights name key 1, so the refusal changes from
    // missing authentication to missing permission.
    EXPECT_EQ(debit(1), card_status(code::kPermissionDenied));
    ASSERT_EQ(DESFIRE_Authenticate(1, &status), RCPL_Ok);
    EXPECT_EQ(debit(1), kOk);
}

TEST_F(DesfireCard, ApplicationsAndFilesAreListed) {
    enter_application();
    create_value_file();
    const uint8_t size[3] = {0x20, 0x00, 0x00};
    ASSERT_EQ(DESFIRE_CreateStandardDataFile(4, 0x00, kFree, size, &status), RCPL_Ok);
    ASSERT_EQ(status, kOk);
    ASSERT_EQ(DESFIRE_CreateStandardDataFile(4, 0x00, kFree, size, &status), RCPL_Ok);
    EXPECT_EQ(status, card_status(code::kDuplicate));

    uint8_t count = 0, ids[32] = {};
    ASSERT_EQ(DESFIRE_GetFileID(32, &status, &count, ids), RCPL_Ok);
    // Files 1 and 4. The refused second creation of file 4 has added no entry.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(hexstring(Bytes(ids, ids + 2)), "01 04");

    uint8_t type = 0, comm = 0;
    uint16_t rights = 0;
    ASSERT_EQ(DESFIRE_GetFileSetting(4, &status, &type, &comm, &rights), RCPL_Ok);
    EXPECT_EQ(type, 0x00);
    EXPECT_EQ(rights, kFree);

    // Applications are listed at card level, so the selection moves back from kApp to kPicc first.
    ASSERT_EQ(DESFIRE_SelectApplication(kPicc, &status), RCPL_Ok);
    uint8_t length = 0, aids[96] = {};
    ASSERT_EQ(DESFIRE_GetApplicationIDs(0, &length, &status, aids), RCPL_Ok);
    // The length counts the two status bytes as well: 2 + 3 for one identifier.
    EXPECT_EQ(length, 5);
    EXPECT_EQ(hexstring(Bytes(aids, aids + 3)), "01 02 03");
}

// 251 bytes make a long reply whose count has the low byte 0x02.
TEST_F(DesfireCard, StandardFileIsWrittenAndReadBackWhole) {
    enter_application();
    const uint8_t size[3] = {251, 0x00, 0x00};
    ASSERT_EQ(DESFIRE_CreateStandardDataFile(2, 0x00, kFree, size, &status), RCPL_Ok);
    Bytes text = counting(251, 0x05);
    // One WriteData call takes at most 246 bytes, so the 251 go in two parts, 200 at offset 0 and
    // 51 at offset 200. No commit is needed for a standard file.
    ASSERT_EQ(DESFIRE_WriteData(2, 0x00, 0, 200, text.data(), &status), RCPL_Ok);
    EXPECT_EQ(status, kOk);
    ASSERT_EQ(DESFIRE_WriteData(2, 0x00, 200, 51, text.data() + 200, &status), RCPL_Ok);
    EXPECT_EQ(status, kOk);

    uint8_t data[600] = {};
    uint16_t read = 0;
    // Offset 0 with length 0 asks for the whole file.
    ASSERT_EQ(DESFIRE_ReadData(2, 0x00, 0, 0, &status, &read, data), RCPL_Ok);
    EXPECT_EQ(status, kOk);
    EXPECT_EQ(read, 251);
    EXPECT_EQ(Bytes(data, data + 251), text);

    // Offset 250 plus 2 bytes ends at 252, one past the file's 251. The count must drop to 0 and
    // not keep the 251 of the read before.
    ASSERT_EQ(DESFIRE_ReadData(2, 0x00, 250, 2, &status, &read, data), RCPL_Ok);
    EXPECT_EQ(status, card_status(code::kBoundaryError));
    EXPECT_EQ(read, 0);
}

TEST_F(DesfireCard, RecordsAreWrittenInTransactionsAndReadOldestFirst) {
    enter_application();
    const uint8_t recordSize[3] = {16, 0, 0}, maxRecords[3] = {3, 0, 0};
    ASSERT_EQ(DESFIRE_CreateCyclicRecordFile(3, 0x00, kFree, recordSize, maxRecords, &status), RCPL_Ok);
    for (uint8_t first : {0x10, 0x20}) {
        Bytes record = counting(16, first);
        ASSERT_EQ(DESFIRE_WriteRecord(3, 0x00, 0, 16, record.data(), &status), RCPL_Ok);
        // Each record gets its own commit, so the file holds two separate records of the three it
        // has room for.
        EXPECT_EQ(commit(), kOk);
    }
    uint8_t data[64] = {};
    uint16_t records = 0;
    // The arguments after the mode are first record, number of records and record size; a number
    // of 0 reads all that are there.
    ASSERT_EQ(DESFIRE_ReadRecord(3, 0x00, 0, 0, 16, &status, &records, data), RCPL_Ok);
    EXPECT_EQ(status, kOk);
    EXPECT_EQ(records, 2);
    EXPECT_EQ(Bytes(data, data + 32), cat(counting(16, 0x10), counting(16, 0x20)));

    ASSERT_EQ(DESFIRE_ClearRecordFile(3, &status), RCPL_Ok);
    EXPECT_EQ(commit(), kOk);
    // Marked again because the earlier read left 2 here, which would hide whether the refused read
    // touched it.
    records = 0xEEEE;
    ASSERT_EQ(DESFIRE_ReadRecord(3, 0x00, 0, 0, 16, &status, &records, data), RCPL_Ok);
    EXPECT_EQ(status, card_status(code::kBoundaryError));
    EXPECT_EQ(records, 0xEEEE) << "a refused read leaves the count";
}

TEST_F(DesfireCard, KeysAndVersion) {
    enter_application();
    uint8_t settings = 0, keys = 0, version = 0xEE;
    ASSERT_EQ(DESFIRE_GetKeySetting(&status, &settings, &keys), RCPL_Ok);
    EXPECT_EQ(settings, 0x0F);
    EXPECT_EQ(keys, 2);
    const uint8_t key[16] = {};
    ASSERT_EQ(DESFIRE_ChangeKey(1, 0x05, 0, 0, 0, 0, 0, 16, key, &status), RCPL_Ok);
    EXPECT_EQ(status, kOk);
    ASSERT_EQ(DESFIRE_GetKeyVersion(1, &status, &version), RCPL_Ok);
    EXPECT_EQ(version, 0x05);
    // The application was created with two keys, numbered 0 and 1, so key 2 does not exist.
    ASSERT_EQ(DESFIRE_GetKeyVersion(2, &status, &version), RCPL_Ok);
    EXPECT_EQ(status, card_status(code::kNoSuchKey));

    uint8_t hw[7], sw[7], uid[7], batch[5], week = 0, year = 0;
    ASSERT_EQ(DESFIRE_GetVersion(&status, hw, sw, uid, batch, &week, &year), RCPL_Ok);
    EXPECT_EQ(hexstring(Bytes(uid, uid + 7)), "04 52 7A 9A 2C 51 80");
}

TEST_F(DesfireCard, NoCardInTheField) {
    model.clear_field();
    ASSERT_EQ(DESFIRE_SelectApplication(kPicc, &status), RCPL_Ok);
    // An empty field is reported through the status too: the call returns RCPL_Ok, so a caller
    // must look at both results.
    EXPECT_EQ(status, sim::kStatusNoCard);
}

}  // namespace
