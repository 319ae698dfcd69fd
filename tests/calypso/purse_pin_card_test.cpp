// Counters, purse and PIN against the simulated coupler's Calypso card,
// through the current API and both legacy families.
#include <cstring>

#include "fixtures.h"

namespace {

// The card's counter file is SID 19; counter 1 starts at 10. The purse
// holds 1000, the PIN is 31 32 33 34.
constexpr AccessRecord kCounters{0x00, 0x19, 0x0000, 0x00, 0x00};
// The second field is the file's SID, as in kCounters. The sessions opened through the current API
// below name this file.
constexpr AccessRecord kEnvironment{0x00, 0x07, 0x0000, 0x00, 0x00};
constexpr AccessRecord kNoKey{0x00, 0x00, 0x0000, 0x00, 0x00};
const uint8_t kRightPin[] = {0x31, 0x32, 0x33, 0x34};
const uint8_t kWrongPin[] = {0x39, 0x39, 0x39, 0x39};
// amount 100, then the rest of the purchase data
const uint8_t kBuy100[] = {0x00, 0x00, 0x64, 0x01, 0x02, 0x03, 0x04};
// Goes with the purchase whose first argument is 1; the purchases passing 0 give nullptr in its
// place.
const uint8_t kExtra[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// The API calls made here write into one shared st, those inside balance() and counters()
// included, so status() has to be read before the next call. RCPL_Ok only says that the exchange
// worked; the card's own verdict is in st.
struct CardTest : CalypsoModel {
    std::string status() const { return hexstring(Bytes(st, st + 3)); }
    // Asks through the API, whereas card->balance() asks the simulated card directly. b starts at
    // a value no purse here holds, so an output left unwritten fails the comparison. The check is
    // an EXPECT because ASSERT needs a function returning void.
    uint32_t balance() {
        uint32_t b = 0xEEEEEEEE;
        uint8_t purse[22];
        EXPECT_EQ(GetEPStatus_LQ62(kNoKey, 0, &b, purse, st), RCPL_Ok);
        return b;
    }
    // Each counter takes three bytes, high byte first, starting with counter 1: the default 6
    // shows counters 1 and 2, and 9 adds counter 3. A failed read returns a text that matches no
    // expected dump. data starts unset, so n must stay within what the read fills.
    std::string counters(size_t n = 6) {
        uint8_t data[250];
        if (ReadRecord(kCounters, 1, 0, data, st) != RCPL_Ok) return "call failed";
        return hexstring(Bytes(data, data + n));
    }
};

TEST_F(CardTest, PurchaseCancelledInsideTheSession) {
    EXPECT_EQ(balance(), 1000u);
    ASSERT_EQ(OpenSession(0x03, kEnvironment, 1, nullptr, st), RCPL_Ok);
    ASSERT_EQ(Purchase_LQ62(0, kBuy100, nullptr, st), RCPL_Ok);
    EXPECT_EQ(status(), "00 90 00");
    EXPECT_EQ(balance(), 900u);
    ASSERT_EQ(CancelPurchase_LQ62(0, kBuy100, nullptr, st), RCPL_Ok);
    EXPECT_EQ(status(), "00 90 00");
    EXPECT_EQ(balance(), 1000u);
    uint8_t signature[250];
    uint32_t length = 0;
    ASSERT_EQ(CloseSession(signature, &length, st), RCPL_Ok);
    EXPECT_EQ(status(), "00 90 00");
    EXPECT_EQ(card->balance(), 1000u);

    // nothing left to cancel outside a session
    ASSERT_EQ(CancelPurchase_LQ62(0, kBuy100, nullptr, st), RCPL_Ok);
    EXPECT_EQ(status(), "00 69 88");
}

TEST_F(CardTest, PurseKeepsAClosedPurchaseAndLosesAnAbortedOne) {
    ASSERT_EQ(OpenSession(0x03, kEnvironment, 1, nullptr, st), RCPL_Ok);
    ASSERT_EQ(Purchase_LQ62(1, kBuy100, kExtra, st), RCPL_Ok);
    ASSERT_EQ(AbortSecuredSession(st), RCPL_Ok);
    // The abort took the purchase with it: 1000 again, not 900.
    EXPECT_EQ(balance(), 1000u);

    ASSERT_EQ(OpenSession(0x03, kEnvironment, 1, nullptr, st), RCPL_Ok);
    ASSERT_EQ(Purchase_LQ62(0, kBuy100, nullptr, st), RCPL_Ok);
    uint32_t length = 0;
    uint8_t signature[250];
    ASSERT_EQ(CloseSession(signature, &length, st), RCPL_Ok);
    EXPECT_EQ(balance(), 900u);

    // 0x0001F4 on top of the 900 left makes 1400. The session is closed by now, and the reload
    // works without one. The same array serves as both data arguments.
    const uint8_t reload[] = {0x00, 0x01, 0xF4, 0x00, 0x00};  // 500
    ASSERT_EQ(ReloadEP_LQ62(reload, reload, st), RCPL_Ok);
    EXPECT_EQ(balance(), 1400u);
    // 0x001000 is 4096, above the 1400 held, so the card refuses and the balance stays.
    const uint8_t tooMuch[] = {0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00};
    ASSERT_EQ(Purchase_LQ62(0, tooMuch, nullptr, st), RCPL_Ok);
    EXPECT_EQ(status(), "00 64 00") << "more than the purse holds";
    EXPECT_EQ(card->balance(), 1400u);
}

TEST_F(CardTest, CounterIncreasedAndReadBack) {
    uint32_t value = 0xEEEEEEEE;
    // The second argument is the counter's number, the third the amount. Counter 2 goes from 0 to
    // 5, counter 1 from 10 to 7.
    ASSERT_EQ(Increase(kCounters, 2, 5, &value, st), RCPL_Ok);
    EXPECT_EQ(status(), "00 90 00");
    EXPECT_EQ(value, 5u);
    ASSERT_EQ(Decrease(kCounters, 1, 3, &value, st), RCPL_Ok);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(counters(), "00 00 07 00 00 05");

    // the card refuses to go below zero and sends no value
    value = 0xEEEEEEEE;
    // Counter 2 holds 5, so taking 6 is refused. With value refilled just before, the 0 below
    // proves that the call overwrites it even then.
    ASSERT_EQ(Decrease(kCounters, 2, 6, &value, st), RCPL_Ok);
    EXPECT_EQ(status(), "00 64 00");
    EXPECT_EQ(value, 0u);

    // An entry is the counter's number and a three-byte amount; the 2 in the call counts entries.
    // The results have the same form with the new values: 7 + 1 = 8 and 0 + 256 = 00 01 00. The
    // ninth byte, still EE, shows that the output stops after two entries.
    const uint8_t entries[] = {0x01, 0x00, 0x00, 0x01, 0x03, 0x00, 0x01, 0x00};  // +1 on 1, +256 on 3
    uint8_t results[250];
    std::memset(results, 0xEE, sizeof results);
    ASSERT_EQ(MultiIncrease(kCounters, 2, entries, results, st), RCPL_Ok);
    EXPECT_EQ(hexstring(Bytes(results, results + 9)), "01 00 00 08 03 00 01 00 EE");
    EXPECT_EQ(counters(9), "00 00 08 00 00 05 00 01 00");
}

// The last digit of 63 Cx is the number of tries left. Asking for the status costs no try, and a
// right PIN brings the count back to 3.
TEST_F(CardTest, WrongPinUsesUpATry) {
    ASSERT_EQ(PINStatus(st), RCPL_Ok);
    EXPECT_EQ(status(), "00 63 C3");
    ASSERT_EQ(VerifyPIN(kNoKey, kWrongPin, st), RCPL_Ok) << "a wrong PIN is the card's verdict";
    EXPECT_EQ(status(), "00 63 C2");
    EXPECT_EQ(card->pin_tries(), 2);
    ASSERT_EQ(PINStatus(st), RCPL_Ok);
    EXPECT_EQ(status(), "00 63 C2");

    ASSERT_EQ(VerifyPIN(kNoKey, kRightPin, st), RCPL_Ok);
    EXPECT_EQ(status(), "00 90 00");
    EXPECT_EQ(card->pin_tries(), 3);

    const uint8_t newPin[] = {0x35, 0x36, 0x37, 0x38};
    ASSERT_EQ(ChangePIN(kNoKey, kRightPin, newPin, st), RCPL_Ok);
    EXPECT_EQ(status(), "00 90 00");
    // kRightPin is now the old PIN, so each attempt is wrong. The tries go from 3 to 2 to 1, and
    // the third failure answers 69 83 rather than 63 C0; a further attempt gets the same.
    for (const char* want : {"00 63 C2", "00 63 C1", "00 69 83", "00 69 83"}) {
        ASSERT_EQ(VerifyPIN(kNoKey, kRightPin, st), RCPL_Ok);
        EXPECT_EQ(status(), want);
    }
    EXPECT_EQ(card->pin_tries(), 0);
}

TEST_F(CardTest, LegacyFamiliesEndToEnd) {
    uint8_t data[250];
    ASSERT_EQ(LQ62_ReadRecord(0, 0x07, 1, 0, data, st), RCPL_Ok);
    EXPECT_EQ(hexstring(Bytes(data, data + 2)) + " / " + status(), "07 01 / 00 90 00");

    const uint8_t record[] = {0xB1, 0xB2};
    ASSERT_EQ(BRVK_UpdateRecord(0, 0x09, 2, 2, record, st), RCPL_Ok);
    EXPECT_EQ(status(), "00 90 00");
    ASSERT_EQ(BRVK_ReadRecord(0, 0x09, 2, 0, data, st), RCPL_Ok);
    EXPECT_EQ(hexstring(Bytes(data, data + 3)), "B1 B2 00");

    // a purchase inside an LQ62 session, cancelled
    OpenSessionResult opened;
    ASSERT_EQ(LQ62_OpenSession(0x03, 0x07, 1, &opened, st), RCPL_Ok);
    EXPECT_EQ(opened.WordCount, 2);
    ASSERT_EQ(LQ62_Purchase(0, kBuy100, nullptr, st), RCPL_Ok);
    uint32_t b = 0;
    uint8_t purse[22];
    ASSERT_EQ(LQ62_GetEPStatus(1, &b, purse, st), RCPL_Ok);
    EXPECT_EQ(b, 900u);
    EXPECT_EQ(hexstring(Bytes(purse, purse + 4)), "01 00 00 64") << "the last operation: a purchase of 100";
    ASSERT_EQ(LQ62_CancelPurchase(0, kBuy100, nullptr, st), RCPL_Ok);
    uint32_t length = 0;
    ASSERT_EQ(LQ62_CloseSession(data, &length, st), RCPL_Ok);
    EXPECT_EQ(status(), "00 90 00");
    EXPECT_EQ(card->balance(), 1000u);

    // a BRVK session dropped by the abort every family shares
    ASSERT_EQ(BRVK_OpenSession(0x03, 0x07, 1, nullptr, st), RCPL_Ok);
    // Overwrites the start of record 1 with B1 B2, so finding 07 01 there after the abort proves
    // the write was undone. Five characters of the dump are two bytes and the space between them.
    ASSERT_EQ(BRVK_UpdateRecord(0, 0x07, 1, 2, record, st), RCPL_Ok);
    ASSERT_EQ(BRVK_AbortSecuredSession(st), RCPL_Ok);
    EXPECT_EQ(hexstring(card->record(0x07, 1)).substr(0, 5), "07 01");

    uint32_t value = 0;
    // The legacy calls take no counter number. 10 + 2 = 12, then 12 - 4 = 8, shows both working on
    // counter 1.
    ASSERT_EQ(LQ62_Increase(0, 0x19, 2, &value, st), RCPL_Ok);
    EXPECT_EQ(value, 12u);
    ASSERT_EQ(BRVK_Decrease(0, 0x19, 4, &value, st), RCPL_Ok);
    EXPECT_EQ(value, 8u);

    ASSERT_EQ(BRVK_VerifyPIN(kWrongPin, st), RCPL_Ok);
    EXPECT_EQ(status(), "00 63 C2");
    ASSERT_EQ(LQ62_VerifyPINExt(2, kRightPin, 0, 0, 0, 0, st), RCPL_Ok);
    EXPECT_EQ(status(), "00 90 00");

    uint8_t ext = 0;
    // The argument order differs from OpenSessionExt: the status comes before the result and the
    // extra byte. LQ62_CloseSessionExt likewise takes the status first and the data last, the
    // reverse of LQ62_CloseSession.
    ASSERT_EQ(LQ62_OpenSessionExt(0x03, {0x00, 0x09, 0x0000, 0x01, 0x00}, 1, 0, 0, st, &opened, &ext), RCPL_Ok);
    EXPECT_EQ(opened.WordCount, 0);
    EXPECT_EQ(hexstring(Bytes(opened.RecordData, opened.RecordData + 2)), "09 01");
    EXPECT_EQ(ext, card->session_count());
    ASSERT_EQ(LQ62_CloseSessionExt(0x00, 0x00, st, &length, data), RCPL_Ok);
    EXPECT_EQ(status(), "00 90 00");

    const uint8_t aid[] = {0x31, 0x54, 0x49, 0x43};
    uint8_t info[25];
    ASSERT_EQ(LQ62_SelectISOApplication(0, 4, aid, st, info), RCPL_Ok);
    EXPECT_EQ(hexstring(Bytes(info, info + 6)), "5A CA 11 50 20 00");
}

}  // namespace
