// The legacy LQ62 and BRVK families: their frames on every link, the LEN
// rules of their replies, their checks, outputs and texts.
#include <cstring>

#include "fixtures.h"
#include "sim/crc.h"

namespace {

using namespace tables;

// Sample inputs live at namespace scope so that the lambdas of the tables can name them without
// capturing anything. Within each array the bytes differ, so a swapped or dropped byte changes the
// expected frame.
const uint8_t kPath[] = {0x3F, 0x00, 0x20, 0x01};
const uint8_t kData[] = {0xAA, 0xBB, 0xCC};
// Purchases send all seven bytes. LQ62_ReloadEP sends only the first five, D1 to D5, and likewise
// only A1 to A5 of kExtra6, so the arrays are deliberately longer than that frame needs.
const uint8_t kData7[] = {0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7};
const uint8_t kExtra6[] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
// Shares no byte with kNewPin, so a frame with the old and the new PIN exchanged cannot pass for
// the right one.
const uint8_t kPin[] = {0x31, 0x32, 0x33, 0x34};
const uint8_t kNewPin[] = {0x35, 0x36, 0x37, 0x38};
const uint8_t kAid[] = {0x31, 0x54, 0x49, 0x43, 0x2E, 0x49, 0x43, 0x41};
// All zeros, as static storage starts out. The lengths passed with it stay at or below 255, so a
// call that did read its data would remain inside the array.
uint8_t big[300];
uint8_t out[300];
// Status of whichever call ran last. It carries over from one call to the next, so a check for an
// untouched status needs a fill beforehand.
uint8_t st[3];
uint8_t ext;
// Receives counter values and purse balances alike. Since it keeps the previous result, a test
// clears it where an old value could hide a missing write.
uint32_t value;
uint32_t length;
OpenSessionResult opened;

// status, balance 1000, then 19 purse bytes
const char* const kPurse19 = "00 90 00 00 03 E8 40 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52";

// Adds nothing of its own: the name groups the tests, and the base brings the scripted coupler
// together with expect_len_rules and expect_refused.
struct Legacy : LinkCoupler {};

// All rows but LQ62_ChangeKeyExt go out in class 03, and record calls send plain fields with no
// LID, NKEY or RFU behind them: reading 29 bytes is just 01 02 03 1D. Counter amounts travel as
// three bytes, high byte first, so Decrease with 0x7F000102 sends 00 01 02 and drops the 7F.
// Purchase sends its extra data with type 1, while CancelPurchase with type 0 sends none and may
// be given null. The PIN changes start with 04, then 00 for the plain call or the caller's type
// for the extended one.
const FrameCase kLq62Frames[] = {
    {"LQ62_SelectFile", [] { return LQ62_SelectFile(0x08, kPath, 4, out, st); }, 0x03, 0x08, "08 04 3F 00 20 01"},
    {"LQ62_StatusFile", [] { return LQ62_StatusFile(0x02, kPath + 2, 2, out, st); }, 0x03, 0x09, "02 02 20 01"},
    {"LQ62_ReadRecord", [] { return LQ62_ReadRecord(1, 2, 3, 29, out, st); }, 0x03, 0x06, "01 02 03 1D"},
    {"LQ62_UpdateRecord", [] { return LQ62_UpdateRecord(1, 7, 2, 3, kData, st); }, 0x03, 0x0A, "01 07 02 03 AA BB CC"},
    {"LQ62_WriteRecord", [] { return LQ62_WriteRecord(1, 7, 2, 3, kData, st); }, 0x03, 0x0C, "01 07 02 03 AA BB CC"},
    {"LQ62_AppendRecord", [] { return LQ62_AppendRecord(1, 8, kData, 3, st); }, 0x03, 0x01, "01 08 03 AA BB CC"},
    {"LQ62_Invalidate", [] { return LQ62_Invalidate(0x01, st); }, 0x03, 0x05, "01"},
    {"LQ62_Rehabilitate", [] { return LQ62_Rehabilitate(0x01, st); }, 0x03, 0x07, "01"},
    {"LQ62_OpenSession", [] { return LQ62_OpenSession(0x03, 0x07, 1, &opened, st); }, 0x03, 0x10, "03 07 01"},
    // SID, then the options around NKEY and the KVC in the RFU place
    {"LQ62_OpenSessionExt", [] { return LQ62_OpenSessionExt(0x03, kAcc, 1, 1, 0, st, &opened, &ext); }, 0x03, 0x10,
     "03 07 01 01 02 5A 00"},
    {"LQ62_CloseSession", [] { return LQ62_CloseSession(out, &length, st); }, 0x03, 0x11, ""},
    {"LQ62_CloseSessionExt", [] { return LQ62_CloseSessionExt(0x4A, 0x77, st, &length, out); }, 0x03, 0x11,
     "4A 77"},
    {"LQ62_AbortSecuredSession", [] { return LQ62_AbortSecuredSession(st); }, 0x03, 0x12, ""},
    // the current frame's length, five zeros where it has LID, counter and keys
    {"LQ62_Increase", [] { return LQ62_Increase(1, 0x19, 0x000102, &value, st); }, 0x03, 0x04,
     "01 19 00 01 02 00 00 00 00 00"},
    {"LQ62_Decrease", [] { return LQ62_Decrease(1, 0x19, 0x7F000102, &value, st); }, 0x03, 0x03,
     "01 19 00 01 02 00 00 00 00 00"},
    {"LQ62_Purchase", [] { return LQ62_Purchase(1, kData7, kExtra6, st); }, 0x03, 0x0D,
     "01 D1 D2 D3 D4 D5 D6 D7 A1 A2 A3 A4 A5 A6"},
    {"LQ62_CancelPurchase", [] { return LQ62_CancelPurchase(0, kData7, nullptr, st); }, 0x03, 0x13,
     "00 D1 D2 D3 D4 D5 D6 D7"},
    {"LQ62_ReloadEP", [] { return LQ62_ReloadEP(kData7, kExtra6, st); }, 0x03, 0x0F, "D1 D2 D3 D4 D5 A1 A2 A3 A4 A5"},
    {"LQ62_GetEPStatus", [] { return LQ62_GetEPStatus(1, &value, out, st); }, 0x03, 0x0E, "01", 3, kPurse19},
    {"LQ62_VerifyPIN", [] { return LQ62_VerifyPIN(kPin, st); }, 0x03, 0x0B, "01 31 32 33 34"},
    {"LQ62_VerifyPINExt", [] { return LQ62_VerifyPINExt(2, kPin, 1, 0x22, 0x33, 4, st); }, 0x03, 0x0B,
     "02 31 32 33 34 01 22 33 04"},
    {"LQ62_ChangePIN", [] { return LQ62_ChangePIN(kPin, kNewPin, st); }, 0x03, 0x02,
     "04 00 31 32 33 34 35 36 37 38"},
    {"LQ62_ChangePINExt", [] { return LQ62_ChangePINExt(0x09, kPin, kNewPin, 1, 0x22, 0x33, 0x44, 4, st); }, 0x03,
     0x02, "04 09 31 32 33 34 35 36 37 38 01 22 33 44 04"},
    {"LQ62_ChangePINExt type 04", [] { return LQ62_ChangePINExt(0x04, kPin, kNewPin, 0, 0, 0, 0, 0, st); }, 0x03,
     0x02, "04 04 31 32 33 34 35 36 37 38 00 00 00 00 00"},
    {"LQ62_ChangeKey", [] { return LQ62_ChangeKey(2, 0x11, st); }, 0x03, 0x02, "02 11"},
    // the extended key change goes in the current class
    {"LQ62_ChangeKeyExt", [] { return LQ62_ChangeKeyExt(3, 0x11, 1, 0x33, 0x44, 0x55, 0x66, st); }, 0x05, 0x02,
     "03 11 01 33 44 55 66"},
    {"LQ62_SelectISOApplication", [] { return LQ62_SelectISOApplication(0, 8, kAid, st, out); }, 0x03, 0x15,
     "00 08 31 54 49 43 2E 49 43 41"},
};

// A separate class for each family gives its frames a test suite of their own, which can be
// filtered by name.
class Lq62Frames : public FrameTest {};

// LEN 5 is enough even for Increase and Decrease, whose rule accepts a reply without a value.
// LQ62_GetEPStatus is the exception, as it needs a balance and purse data, and its row therefore
// names kPurse19 as its reply.
TEST_P(Lq62Frames, ByteForByte) { expect_sent(hexbytes("00 90 00")); }

// frame_run_name has to give each run a different name, because googletest rejects duplicate test
// names within one instantiation.
INSTANTIATE_TEST_SUITE_P(All, Lq62Frames, testing::ValuesIn(frame_runs(kLq62Frames)), frame_run_name);

// The LQ62 frames with class 02; the abort stays in class 03.
const FrameCase kBrvkFrames[] = {
    {"BRVK_SelectFile", [] { return BRVK_SelectFile(0x08, kPath, 4, out, st); }, 0x02, 0x08, "08 04 3F 00 20 01"},
    {"BRVK_ReadRecord", [] { return BRVK_ReadRecord(1, 2, 3, 29, out, st); }, 0x02, 0x06, "01 02 03 1D"},
    {"BRVK_UpdateRecord", [] { return BRVK_UpdateRecord(1, 7, 2, 3, kData, st); }, 0x02, 0x0A, "01 07 02 03 AA BB CC"},
    {"BRVK_WriteRecord", [] { return BRVK_WriteRecord(1, 7, 2, 3, kData, st); }, 0x02, 0x0C, "01 07 02 03 AA BB CC"},
    {"BRVK_AppendRecord", [] { return BRVK_AppendRecord(1, 8, kData, 3, st); }, 0x02, 0x01, "01 08 03 AA BB CC"},
    {"BRVK_Invalidate", [] { return BRVK_Invalidate(0x01, st); }, 0x02, 0x05, "01"},
    {"BRVK_Rehabilitate", [] { return BRVK_Rehabilitate(0x01, st); }, 0x02, 0x07, "01"},
    {"BRVK_OpenSession", [] { return BRVK_OpenSession(0x03, 0x07, 1, &opened, st); }, 0x02, 0x10, "03 07 01"},
    {"BRVK_CloseSession", [] { return BRVK_CloseSession(out, &length, st); }, 0x02, 0x11, ""},
    {"BRVK_AbortSecuredSession", [] { return BRVK_AbortSecuredSession(st); }, 0x03, 0x12, ""},
    {"BRVK_Increase", [] { return BRVK_Increase(1, 0x19, 0x000102, &value, st); }, 0x02, 0x04,
     "01 19 00 01 02 00 00 00 00 00"},
    {"BRVK_Decrease", [] { return BRVK_Decrease(1, 0x19, 0x000102, &value, st); }, 0x02, 0x03,
     "01 19 00 01 02 00 00 00 00 00"},
    {"BRVK_VerifyPIN", [] { return BRVK_VerifyPIN(kPin, st); }, 0x02, 0x0B, "01 31 32 33 34"},
    {"BRVK_ChangePIN", [] { return BRVK_ChangePIN(kPin, kNewPin, st); }, 0x02, 0x02, "04 00 31 32 33 34 35 36 37 38"},
};

class BrvkFrames : public FrameTest {};

// No row here needs a reply of its own: this family's table has no purse call, and its counter
// calls also accept a bare status.
TEST_P(BrvkFrames, ByteForByte) { expect_sent(hexbytes("00 90 00")); }

INSTANTIATE_TEST_SUITE_P(All, BrvkFrames, testing::ValuesIn(frame_runs(kBrvkFrames)), frame_run_name);

// The CRC of a BRVK frame covers its own class byte, not the LQ62 twin's.
TEST_F(Legacy, BrvkCrcIsOverClass02) {
    // Closing a session has no request data, so apart from the class byte and the CRC nothing can
    // differ between this frame and its LQ62 twin.
    script.on(0x02, 0x11).reply(hexbytes("00 90 00"));
    clear_sent();
    // Both output pointers may be null here, and the call still succeeds and delivers the status.
    ASSERT_EQ(BRVK_CloseSession(nullptr, nullptr, st), RCPL_Ok);
    EXPECT_EQ(hexstring(sent()), hexstring(crc_frame(0x02, 0x11)));
    // The frame for class 03 carries another class byte and so another CRC. Comparing against it
    // as well guards the case where crc_frame ignored its class argument and the check above lost
    // its meaning.
    EXPECT_NE(hexstring(sent()), hexstring(crc_frame(0x03, 0x11)));
    // Running the CRC over a frame that includes its own CRC leaves a constant residue when the
    // two agree. This checks the bytes as sent, without relying on the frame that crc_frame built.
    EXPECT_EQ(sim::crc16(sent()), sim::kCrcResidue);
}

TEST_F(Legacy, LenRulesOfTheReplies) {
    // Class and command are the key under which the reply is scripted, so a call that sends
    // another pair fails its row: LQ62_ChangeKeyExt needs 05, and BRVK_AbortSecuredSession needs
    // 03 although its family uses 02. Value, the rule of the counter calls, takes LEN 5 as a
    // status alone and LEN 8 as a status with a three-byte value, but refuses LEN 6, where one
    // byte of the value has arrived. LQ62_GetEPStatus has no row, because a bare status is no
    // complete reply for it; its checks are in OutputsAsTheCurrentTwins.
    const RuleCase cases[] = {
        {"LQ62_SelectFile", [] { return LQ62_SelectFile(8, kPath, 4, out, st); }, 0x03, 0x08, Rule::AtLeast5, st},
        {"LQ62_StatusFile", [] { return LQ62_StatusFile(8, kPath, 4, out, st); }, 0x03, 0x09, Rule::AtLeast5, st},
        {"LQ62_ReadRecord", [] { return LQ62_ReadRecord(1, 2, 3, 0, out, st); }, 0x03, 0x06, Rule::AtLeast5, st},
        {"LQ62_UpdateRecord", [] { return LQ62_UpdateRecord(1, 2, 3, 3, kData, st); }, 0x03, 0x0A, Rule::Exactly5,
         st},
        {"LQ62_WriteRecord", [] { return LQ62_WriteRecord(1, 2, 3, 3, kData, st); }, 0x03, 0x0C, Rule::Exactly5, st},
        {"LQ62_AppendRecord", [] { return LQ62_AppendRecord(1, 2, kData, 3, st); }, 0x03, 0x01, Rule::Exactly5, st},
        {"LQ62_Invalidate", [] { return LQ62_Invalidate(1, st); }, 0x03, 0x05, Rule::Exactly5, st},
        {"LQ62_Rehabilitate", [] { return LQ62_Rehabilitate(1, st); }, 0x03, 0x07, Rule::Exactly5, st},
        {"LQ62_OpenSession", [] { return LQ62_OpenSession(3, 7, 1, &opened, st); }, 0x03, 0x10, Rule::Opening, st},
        {"LQ62_OpenSessionExt", [] { return LQ62_OpenSessionExt(3, kAcc, 1, 0, 0, st, &opened, &ext); }, 0x03, 0x10,
         Rule::Opening, st},
        {"LQ62_CloseSession", [] { return LQ62_CloseSession(out, &length, st); }, 0x03, 0x11, Rule::AtLeast5, st},
        {"LQ62_CloseSessionExt", [] { return LQ62_CloseSessionExt(0, 0, st, &length, out); }, 0x03, 0x11,
         Rule::AtLeast5, st},
        {"LQ62_AbortSecuredSession", [] { return LQ62_AbortSecuredSession(st); }, 0x03, 0x12, Rule::Any, st},
        {"LQ62_Increase", [] { return LQ62_Increase(1, 2, 3, &value, st); }, 0x03, 0x04, Rule::Value, st},
        {"LQ62_Decrease", [] { return LQ62_Decrease(1, 2, 3, &value, st); }, 0x03, 0x03, Rule::Value, st},
        {"LQ62_Purchase", [] { return LQ62_Purchase(0, kData7, nullptr, st); }, 0x03, 0x0D, Rule::Exactly5, st},
        {"LQ62_CancelPurchase", [] { return LQ62_CancelPurchase(0, kData7, nullptr, st); }, 0x03, 0x13,
         Rule::Exactly5, st},
        {"LQ62_ReloadEP", [] { return LQ62_ReloadEP(kData7, kExtra6, st); }, 0x03, 0x0F, Rule::Exactly5, st},
        {"LQ62_VerifyPIN", [] { return LQ62_VerifyPIN(kPin, st); }, 0x03, 0x0B, Rule::Exactly5, st},
        {"LQ62_VerifyPINExt", [] { return LQ62_VerifyPINExt(0, kPin, 0, 0, 0, 0, st); }, 0x03, 0x0B, Rule::Exactly5,
         st},
        {"LQ62_ChangePIN", [] { return LQ62_ChangePIN(kPin, kNewPin, st); }, 0x03, 0x02, Rule::Exactly5, st},
        {"LQ62_ChangePINExt", [] { return LQ62_ChangePINExt(0, kPin, kNewPin, 0, 0, 0, 0, 0, st); }, 0x03, 0x02,
         Rule::Exactly5, st},
        {"LQ62_ChangeKey", [] { return LQ62_ChangeKey(1, 1, st); }, 0x03, 0x02, Rule::Exactly5, st},
        {"LQ62_ChangeKeyExt", [] { return LQ62_ChangeKeyExt(1, 1, 0, 0, 0, 0, 0, st); }, 0x05, 0x02, Rule::Exactly5,
         st},
        {"LQ62_SelectISOApplication", [] { return LQ62_SelectISOApplication(1, 0, nullptr, st, out); }, 0x03, 0x15,
         Rule::Any, st},
        {"BRVK_SelectFile", [] { return BRVK_SelectFile(8, kPath, 4, out, st); }, 0x02, 0x08, Rule::AtLeast5, st},
        {"BRVK_ReadRecord", [] { return BRVK_ReadRecord(1, 2, 3, 0, out, st); }, 0x02, 0x06, Rule::AtLeast5, st},
        {"BRVK_UpdateRecord", [] { return BRVK_UpdateRecord(1, 2, 3, 3, kData, st); }, 0x02, 0x0A, Rule::Exactly5,
         st},
        {"BRVK_WriteRecord", [] { return BRVK_WriteRecord(1, 2, 3, 3, kData, st); }, 0x02, 0x0C, Rule::Exactly5, st},
        {"BRVK_AppendRecord", [] { return BRVK_AppendRecord(1, 2, kData, 3, st); }, 0x02, 0x01, Rule::Exactly5, st},
        {"BRVK_Invalidate", [] { return BRVK_Invalidate(1, st); }, 0x02, 0x05, Rule::Exactly5, st},
        {"BRVK_Rehabilitate", [] { return BRVK_Rehabilitate(1, st); }, 0x02, 0x07, Rule::Exactly5, st},
        {"BRVK_OpenSession", [] { return BRVK_OpenSession(3, 7, 1, &opened, st); }, 0x02, 0x10, Rule::Opening, st},
        {"BRVK_CloseSession", [] { return BRVK_CloseSession(out, &length, st); }, 0x02, 0x11, Rule::AtLeast5, st},
        {"BRVK_AbortSecuredSession", [] { return BRVK_AbortSecuredSession(st); }, 0x03, 0x12, Rule::Any, st},
        {"BRVK_Increase", [] { return BRVK_Increase(1, 2, 3, &value, st); }, 0x02, 0x04, Rule::Value, st},
        {"BRVK_Decrease", [] { return BRVK_Decrease(1, 2, 3, &value, st); }, 0x02, 0x03, Rule::Value, st},
        {"BRVK_VerifyPIN", [] { return BRVK_VerifyPIN(kPin, st); }, 0x02, 0x0B, Rule::Exactly5, st},
        {"BRVK_ChangePIN", [] { return BRVK_ChangePIN(kPin, kNewPin, st); }, 0x02, 0x02, Rule::Exactly5, st},
    };
    // Runs each row against four replies. The status must read EE EE EE after a refusal and 00 90
    // 00 after success, except that a call with Rule::Any turns the two bytes of LEN 4 into 90 00
    // 00.
    expect_len_rules(cases);
}

TEST_F(Legacy, OutputsAsTheCurrentTwins) {
    // Both classes are scripted up front, so each reader in the loop finds its reply under its own
    // class.
    script.on(0x03, 0x06).reply(hexbytes("00 90 00 11 22 33"));
    script.on(0x02, 0x06).reply(hexbytes("00 90 00 11 22 33"));
    // The list deduces only if both functions have exactly the same type, so a change to one
    // signature alone stops this from compiling.
    for (auto read : {LQ62_ReadRecord, BRVK_ReadRecord}) {
        std::memset(out, 0xEE, sizeof out);
        ASSERT_EQ(read(1, 2, 3, 0, out, st), RCPL_Ok);
        // Three bytes follow the status and three are copied. The EE after them shows that the
        // requested length of 0 did not lead to a longer write.
        EXPECT_EQ(hexstring(Bytes(out, out + 4)), "11 22 33 EE");
    }

    // The value is read high byte first: 00 01 00 is 256, where the reverse order would also give
    // 256, so the frame tables and the balance below are what tell the two orders apart.
    script.on(0x03, 0x04).reply(hexbytes("00 90 00 00 01 00"));
    ASSERT_EQ(LQ62_Increase(1, 2, 3, &value, st), RCPL_Ok);
    EXPECT_EQ(value, 256u);

    script.on(0x02, 0x11).reply(hexbytes("00 90 00 A1 A2 A3 A4"));
    // Cleared so that the 4 below must come from this call. It is the reply's seven data bytes
    // less the three of the status.
    length = 0;
    ASSERT_EQ(BRVK_CloseSession(out, &length, st), RCPL_Ok);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(hexstring(Bytes(out, out + 4)), "A1 A2 A3 A4");

    // the purse status: the balance first, the purse data sized by the type
    script.on(0x03, 0x0E).reply(hexbytes(kPurse19));
    // Still 256 from the increase above, so it is cleared before the balance is checked.
    value = 0;
    std::memset(out, 0xEE, sizeof out);
    // Type 0 does not accept the 19 purse bytes of this reply, so the call fails. It is not a
    // failure without output, though: the balance 00 03 E8 is decoded first and stays in value as
    // 1000, while the purse buffer is left alone. Callers can therefore see a new balance next to
    // RCPL_DataWrong.
    EXPECT_EQ(LQ62_GetEPStatus(0, &value, out, st), RCPL_DataWrong);
    EXPECT_EQ(value, 1000u);
    EXPECT_EQ(out[0], 0xEE);
    ASSERT_EQ(LQ62_GetEPStatus(1, &value, out, st), RCPL_Ok);
    // The purse data runs from 40 to 52, 19 bytes, so out[17] and out[18] hold 51 and 52. out[19]
    // must keep its fill, which proves that the copy stops at the size for type 1.
    EXPECT_EQ(hexstring(Bytes(out + 17, out + 20)), "51 52 EE");
}

// The opening reads the same reply as the current one, its extra byte at 37.
TEST_F(Legacy, ExtendedOpening) {
    // Builds 29 different bytes, 30 to 4C, each followed by a space so that the final 42 can be
    // appended as a byte of its own.
    std::string record;
    for (int j = 0; j < 29; ++j) record += hexstring({static_cast<uint8_t>(0x30 + j)}) + " ";
    // The reply holds three status bytes, a count of 0, the 29 record bytes and then 42, which is
    // data byte 33 counting from 0. Four bytes come before the data in a frame, hence position 37.
    // The record must be present in full, or the extra byte would land somewhere else.
    script.on(0x03, 0x10).reply(hexbytes("00 90 00 00 " + record + "42"));
    // With the fill in place, a WordCount of 0 can only have been written by the call; zeroed
    // memory would pass even if nothing were stored.
    std::memset(&opened, 0xEE, sizeof opened);
    ext = 0;
    ASSERT_EQ(LQ62_OpenSessionExt(0x03, kAcc, 1, 0, 1, st, &opened, &ext), RCPL_Ok);
    EXPECT_EQ(opened.WordCount, 0);
    EXPECT_EQ(opened.RecordData[0], 0x30);
    EXPECT_EQ(ext, 0x42);

    // more values than the result holds
    script.clear();
    // The count 0x81 announces 129 values. Both the extended and the plain opening are run against
    // this same reply, so neither may go by the count alone when it stores values.
    script.on(0x03, 0x10).reply(hexbytes("00 90 00 81 " + record));
    EXPECT_EQ(LQ62_OpenSessionExt(0x03, kAcc, 1, 0, 1, st, &opened, &ext), RCPL_DataWrong);
    EXPECT_EQ(LQ62_OpenSession(0x03, 0x07, 1, &opened, st), RCPL_DataWrong);
}

TEST_F(Legacy, SelectIsoApplicationTakesAnyReply) {
    // The call reports success whatever comes back, so the content of the 25-byte buffer is what
    // the rows compare. Byte 26 is included to catch a write past the end.
    struct {
        const char* reply;
        const char* info;  // the first 4 and the last of the 25 bytes, then the byte after them
    } cases[] = {
        {"00 90 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19", "01 02 03 04 19 EE"},
        {"00 90 00 01 02", "01 02 00 00 00 EE"},  // where the reply stops, zeros
        {"6A 82", "00 00 00 00 00 EE"},
    };
    for (const auto& c : cases) {
        script.clear();
        script.on(0x03, 0x15).reply(hexbytes(c.reply));
        // Tells a byte written as zero from one not written: without the fill, zeros left by an
        // earlier row could pass for the padding expected here.
        std::memset(out, 0xEE, sizeof out);
        EXPECT_EQ(LQ62_SelectISOApplication(0, 8, kAid, st, out), RCPL_Ok) << c.reply;
        // In the first row out[24] is 19, the 25th byte. With 01 02 after the status, the rest up
        // to out[24] becomes zero. The two bytes 6A 82 do not even fill the status, so all 25 are
        // zeros, yet the result is still RCPL_Ok.
        EXPECT_EQ(hexstring({out[0], out[1], out[2], out[3], out[24], out[25]}), c.info) << c.reply;
    }
    // The reply 6A 82 of the last row is still scripted and serves this call too. 16 bytes is the
    // longest AID accepted; 17 is refused in BadArgumentsSendNothing.
    clear_sent();
    EXPECT_EQ(LQ62_SelectISOApplication(0, 16, big, nullptr, out), RCPL_Ok) << "status may be left out";
    ASSERT_GT(sent().size(), 1u);
    // Class, command, mode and the length byte make 4, plus the 16 bytes of the AID. The size
    // check above keeps the index valid if nothing was sent.
    EXPECT_EQ(sent()[1], 20);
}

TEST_F(Legacy, BadArgumentsSendNothing) {
    // The data limits follow from LEN 254. UpdateRecord adds four fields, class and command, so
    // 249 bytes would make 255; AppendRecord has one field less and fails at 250, SelectFile at
    // 251. Other rows go one past a value that kLq62Frames sends successfully: VerifyPINExt mode 3
    // after 2 and its last option 5 after 4. Key indexes are refused at both ends, 0 and 4. Some
    // refusals depend on two arguments together: ExtraData may be null for purchase type 0 but not
    // for type 1, and application mode 1 must come without an AID.
    const std::pair<const char*, Call> cases[] = {
        {"LQ62_SelectFile null Path", [] { return LQ62_SelectFile(8, nullptr, 2, out, st); }},
        {"LQ62_SelectFile 251 bytes", [] { return LQ62_SelectFile(8, big, 251, out, st); }},
        {"BRVK_SelectFile 251 bytes", [] { return BRVK_SelectFile(8, big, 251, out, st); }},
        {"LQ62_ReadRecord null Data", [] { return LQ62_ReadRecord(1, 2, 3, 0, nullptr, st); }},
        {"LQ62_UpdateRecord null Data", [] { return LQ62_UpdateRecord(1, 2, 3, 3, nullptr, st); }},
        {"LQ62_UpdateRecord 249 bytes", [] { return LQ62_UpdateRecord(1, 2, 3, 249, big, st); }},
        {"BRVK_WriteRecord 249 bytes", [] { return BRVK_WriteRecord(1, 2, 3, 249, big, st); }},
        {"LQ62_AppendRecord 250 bytes", [] { return LQ62_AppendRecord(1, 2, big, 250, st); }},
        {"BRVK_AppendRecord null Data", [] { return BRVK_AppendRecord(1, 2, nullptr, 3, st); }},
        {"LQ62_OpenSessionExt record 2", [] { return LQ62_OpenSessionExt(3, kAcc, 2, 0, 0, st, &opened, &ext); }},
        {"LQ62_OpenSessionExt option1 2", [] { return LQ62_OpenSessionExt(3, kAcc, 0, 2, 0, st, &opened, &ext); }},
        {"LQ62_OpenSessionExt option2 2", [] { return LQ62_OpenSessionExt(3, kAcc, 0, 0, 2, st, &opened, &ext); }},
        {"LQ62_OpenSessionExt null ExtByte", [] { return LQ62_OpenSessionExt(3, kAcc, 0, 0, 0, st, &opened, nullptr); }},
        {"LQ62_CloseSessionExt type 01", [] { return LQ62_CloseSessionExt(0x01, 0, st, &length, out); }},
        {"LQ62_Purchase type 1 null ExtraData", [] { return LQ62_Purchase(1, kData7, nullptr, st); }},
        {"LQ62_ReloadEP null Data", [] { return LQ62_ReloadEP(nullptr, kExtra6, st); }},
        {"LQ62_GetEPStatus null Balance", [] { return LQ62_GetEPStatus(0, nullptr, out, st); }},
        {"LQ62_VerifyPIN null PIN", [] { return LQ62_VerifyPIN(nullptr, st); }},
        {"BRVK_VerifyPIN null PIN", [] { return BRVK_VerifyPIN(nullptr, st); }},
        {"LQ62_VerifyPINExt null PIN", [] { return LQ62_VerifyPINExt(0, nullptr, 0, 0, 0, 0, st); }},
        {"LQ62_VerifyPINExt mode 3", [] { return LQ62_VerifyPINExt(3, kPin, 0, 0, 0, 0, st); }},
        {"LQ62_VerifyPINExt option1 2", [] { return LQ62_VerifyPINExt(0, kPin, 2, 0, 0, 0, st); }},
        {"LQ62_VerifyPINExt option4 5", [] { return LQ62_VerifyPINExt(0, kPin, 0, 0, 0, 5, st); }},
        {"LQ62_ChangePIN null NewPIN", [] { return LQ62_ChangePIN(kPin, nullptr, st); }},
        {"BRVK_ChangePIN null OldPIN", [] { return BRVK_ChangePIN(nullptr, kNewPin, st); }},
        {"LQ62_ChangePINExt type 05", [] { return LQ62_ChangePINExt(0x05, kPin, kNewPin, 0, 0, 0, 0, 0, st); }},
        {"LQ62_ChangePINExt option1 2", [] { return LQ62_ChangePINExt(0x04, kPin, kNewPin, 2, 0, 0, 0, 0, st); }},
        {"LQ62_ChangePINExt option5 5", [] { return LQ62_ChangePINExt(0x04, kPin, kNewPin, 0, 0, 0, 0, 5, st); }},
        {"LQ62_ChangePINExt null OldPIN", [] { return LQ62_ChangePINExt(0x04, nullptr, kNewPin, 0, 0, 0, 0, 0, st); }},
        {"LQ62_ChangeKey index 0", [] { return LQ62_ChangeKey(0, 1, st); }},
        {"LQ62_ChangeKey index 4", [] { return LQ62_ChangeKey(4, 1, st); }},
        {"LQ62_ChangeKey KeyArg 0", [] { return LQ62_ChangeKey(1, 0, st); }},
        {"LQ62_ChangeKeyExt KeyArg1 0", [] { return LQ62_ChangeKeyExt(1, 0, 0, 0, 0, 0, 0, st); }},
        {"LQ62_ChangeKeyExt KeyArg2 2", [] { return LQ62_ChangeKeyExt(1, 1, 2, 0, 0, 0, 0, st); }},
        {"LQ62_SelectISOApplication mode 4", [] { return LQ62_SelectISOApplication(4, 0, nullptr, st, out); }},
        {"LQ62_SelectISOApplication mode 1 with an AID", [] { return LQ62_SelectISOApplication(1, 5, kAid, st, out); }},
        {"LQ62_SelectISOApplication 17 bytes", [] { return LQ62_SelectISOApplication(0, 17, big, st, out); }},
        {"LQ62_SelectISOApplication null AID", [] { return LQ62_SelectISOApplication(0, 8, nullptr, st, out); }},
        {"LQ62_SelectISOApplication null ApplicationInfo",
         [] { return LQ62_SelectISOApplication(0, 8, kAid, st, nullptr); }},
    };
    // Clears the record of sent bytes before each call, so a frame let through by one row is not
    // blamed on the next. The status buffer is not looked at here.
    expect_refused(cases);
}

// Stale bytes on the link show whether a refusal came before or after the
// purge: the extended opening and closing purge first, the others refuse
// with the line untouched.
TEST_F(Legacy, ExtendedSessionCallsPurgeBeforeTheyRefuse) {
    const struct {
        const char* name;
        Call call;
        // True when the stray byte must be gone after the refusal, false when it must still be
        // waiting. It records an order of steps that the result code cannot show, as all rows
        // return RCPL_Fail.
        bool purged;
    } cases[] = {
        {"LQ62_OpenSessionExt record 2", [] { return LQ62_OpenSessionExt(3, kAcc, 2, 0, 0, st, &opened, &ext); }, true},
        {"LQ62_OpenSessionExt null ExtByte", [] { return LQ62_OpenSessionExt(3, kAcc, 0, 0, 0, st, &opened, nullptr); },
         true},
        {"LQ62_CloseSessionExt type 01", [] { return LQ62_CloseSessionExt(0x01, 0, st, &length, out); }, true},
        {"LQ62_VerifyPINExt mode 3", [] { return LQ62_VerifyPINExt(3, kPin, 0, 0, 0, 0, st); }, false},
        {"LQ62_ChangeKeyExt KeyArg2 2", [] { return LQ62_ChangeKeyExt(1, 1, 2, 0, 0, 0, 0, st); }, false},
        {"LQ62_SelectISOApplication mode 4", [] { return LQ62_SelectISOApplication(4, 0, nullptr, st, out); }, false},
        {"BRVK_UpdateRecord null Data", [] { return BRVK_UpdateRecord(1, 2, 3, 3, nullptr, st); }, false},
    };
    // the antenna-off answer followed by one stray byte
    script.on(0x01, 0x0E).reply_raw(reply_frame(0x01, 0x0E, {}, {0x5A}));
    for (const auto& c : cases) {
        // Run again for each row, since its answer is what puts a new stray byte on the link. The
        // call itself must succeed with that byte behind the frame and leave it unread.
        ASSERT_EQ(CPL_AntennaOFF(), RCPL_Ok);
        // Comes after the antenna call, whose own frame would otherwise count as something the
        // refused call had sent.
        clear_sent();
        EXPECT_EQ(c.call(), RCPL_Fail) << c.name;
        EXPECT_TRUE(sent().empty()) << c.name << ": " << hexstring(sent());
        uint8_t stray[CPL_FRAME_SIZE] = {};
        // One byte received means the refusal left the line alone, and -1 means there was nothing
        // to receive. Where the byte is still there, this read also takes it off the line, so the
        // next row starts with just its own stray byte.
        EXPECT_EQ(CPL_ReceiveCOM(50, CPL_FRAME_SIZE, stray), c.purged ? -1 : 1) << c.name;
    }
}

// The longest data a legacy frame carries fills LEN 254.
TEST_F(Legacy, LongestDataFillsLen254) {
    // Each length is the largest that fits: 248 + 4 fields for the record writes, 249 + 3 for the
    // append and 250 + 2 for the path, 252 in each case, and class and command bring that to 254.
    // One more byte is what BadArgumentsSendNothing refuses.
    struct {
        uint8_t cls, cmd;
        Call call;
    } cases[] = {
        {0x03, 0x0A, [] { return LQ62_UpdateRecord(1, 2, 3, 248, big, st); }},
        {0x02, 0x0C, [] { return BRVK_WriteRecord(1, 2, 3, 248, big, st); }},
        {0x03, 0x01, [] { return LQ62_AppendRecord(1, 2, big, 249, st); }},
        {0x03, 0x09, [] { return LQ62_StatusFile(8, big, 250, out, st); }},
    };
    for (const auto& c : cases) {
        script.clear();
        script.on(c.cls, c.cmd).reply(hexbytes("00 90 00"));
        clear_sent();
        // Converted to int because a uint8_t would be streamed as a character rather than as a
        // number.
        EXPECT_EQ(c.call(), RCPL_Ok) << int(c.cmd);
        ASSERT_EQ(sent().size(), 2u + 254 + 3);
        EXPECT_EQ(sent()[1], 0xFE);
    }
}

TEST_F(NoCoupler, LegacyCallsWantACouplerFirst) {
    // The arguments break the other rules on purpose: modes and options of 9, a length of 255, a
    // 99-byte AID, null pointers. Any check made ahead of the one for the coupler would return
    // RCPL_Fail. This includes the two extended session calls, which purge the link before they
    // refuse and so must find out first that there is none.
    Call calls[] = {
        [] { return LQ62_ReadRecord(0, 0, 0, 0, nullptr, nullptr); },
        [] { return BRVK_UpdateRecord(0, 0, 0, 255, nullptr, nullptr); },
        [] { return LQ62_OpenSessionExt(0, kAcc, 9, 9, 9, nullptr, nullptr, nullptr); },
        [] { return LQ62_CloseSessionExt(0x01, 0, nullptr, nullptr, nullptr); },
        [] { return LQ62_VerifyPINExt(9, nullptr, 9, 0, 0, 9, nullptr); },
        [] { return LQ62_ChangeKeyExt(0, 0, 9, 0, 0, 0, 0, nullptr); },
        [] { return LQ62_SelectISOApplication(9, 99, nullptr, nullptr, nullptr); },
        [] { return BRVK_AbortSecuredSession(nullptr); },
    };
    for (size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(calls[i](), RCPL_OpenCOMError) << "call " << i;
}

// ---------------------------------------------------------------- traces

struct LegacyTraces : TracedCoupler {};

TEST_F(LegacyTraces, TextsOfBothFamilies) {
    // Texts are compared to the last space, and the spacing differs between calls. Plain numbers
    // appear in decimal, so 0x19 reads 25, and an amount is shown as passed: 0x01000005 gives
    // 16777221, more than the three bytes of a frame can hold. Reads list the bytes received, 11
    // 22, even when 29 were asked for. A null status pointer drops the status from the text, a
    // null value pointer shows 0, and a status cut short shows 0 where it stops. PINs appear only
    // as ****, and this must hold for any new PIN call.
    struct {
        uint8_t cls, cmd;
        const char* reply;
        Call call;
        const char* line;
    } cases[] = {
        {0x03, 0x06, "00 90 00 11 22", [] { return LQ62_ReadRecord(1, 2, 3, 29, out, st); },
         "[RCPL_Ok] LQ62_ReadRecord(1 , 2 , 3 , 29 , 11 22  , 009000)"},
        {0x02, 0x06, "00 90 00 11 22", [] { return BRVK_ReadRecord(1, 2, 3, 29, out, nullptr); },
         "[RCPL_Ok] BRVK_ReadRecord(1 , 2 , 3 , 29 , 11 22  )"},
        {0x02, 0x06, "90 00", [] { return BRVK_ReadRecord(1, 2, 3, 29, out, st); },
         "[RCPL_DataWrong] BRVK_ReadRecord(1 , 2 , 3 , 29)"},
        {0x03, 0x08, "00 90 00 11", [] { return LQ62_SelectFile(8, kPath, 4, out, st); },
         "[RCPL_Ok] LQ62_SelectFile(8 , 3F 00 20 01  , 4, ... ,009000)"},
        {0x02, 0x0A, "00 90 00", [] { return BRVK_UpdateRecord(1, 7, 2, 3, kData, st); },
         "[RCPL_Ok] BRVK_UpdateRecord(1 , 7 , 2 , 3 , AA BB CC  , 009000)"},
        {0x03, 0x01, "00 90 00", [] { return LQ62_AppendRecord(1, 8, kData, 3, st); },
         "[RCPL_Ok] LQ62_AppendRecord(1 , 8 , AA BB CC  , 3 , 009000)"},
        {0x02, 0x05, "00 90 00", [] { return BRVK_Invalidate(1, st); }, "[RCPL_Ok] BRVK_Invalidate(1 , 009000)"},
        {0x02, 0x10, "00 90 00 00", [] { return BRVK_OpenSession(3, 7, 1, nullptr, st); },
         "[RCPL_Ok] BRVK_OpenSession( 3 , 7 , 1 , 009000 )"},
        {0x03, 0x10, "00 90 00 00", [] { return LQ62_OpenSessionExt(3, kAcc, 1, 0, 0, st, nullptr, &ext); },
         "[RCPL_Ok] LQ62_OpenSessionExt(03,SID:07-NKEY:2-KVC:5A, 1, 00 , 009000)"},
        {0x03, 0x11, "00 90 00", [] { return LQ62_CloseSessionExt(0x80, 0, nullptr, nullptr, nullptr); },
         "[RCPL_Ok] LQ62_CloseSessionExt( TypeCmd : 80)"},
        {0x03, 0x12, "00 90 00", [] { return BRVK_AbortSecuredSession(nullptr); },
         "[RCPL_Ok] BRVK_AbortSecuredSession"},
        {0x03, 0x12, "00 90", [] { return LQ62_AbortSecuredSession(st); },
         "[RCPL_Ok] LQ62_AbortSecuredSession( 009000 )"},
        {0x02, 0x04, "00 90 00 00 00 0F", [] { return BRVK_Increase(1, 0x19, 0x01000005, &value, st); },
         "[RCPL_Ok] BRVK_Increase(1 , 25 , 16777221 , 15 , 009000)"},
        {0x03, 0x03, "00 90 00", [] { return LQ62_Decrease(1, 0x19, 5, nullptr, st); },
         "[RCPL_Ok] LQ62_Decrease(1 , 25 , 5 , 0 , 009000)"},
        {0x03, 0x0D, "00 90 00", [] { return LQ62_Purchase(0, kData7, nullptr, st); },
         "[RCPL_Ok] LQ62_Purchase( 0 , D1 D2 D3 D4 D5 D6 D7  , 009000 )"},
        {0x03, 0x0F, "00 90 00", [] { return LQ62_ReloadEP(kData7, kExtra6, st); },
         "[RCPL_Ok] LQ62_ReloadEP(D1 D2 D3 D4 D5  , A1 A2 A3 A4 A5  , 009000 )"},
        {0x03, 0x0E, kPurse19, [] { return LQ62_GetEPStatus(1, &value, out, st); },
         "[RCPL_Ok] LQ62_GetEPStatus( 1 , 1000 , 009000 )"},
        {0x03, 0x02, "00 90 00", [] { return LQ62_ChangeKey(2, 0x11, st); }, "[RCPL_Ok] LQ62_ChangeKey(2 , 17 , 009000)"},
        {0x05, 0x02, "00 90 00", [] { return LQ62_ChangeKeyExt(2, 0x11, 0, 0, 0, 0, 0, st); },
         "[RCPL_Ok] LQ62_ChangeKeyExt(2 , 17 , 009000)"},
        {0x03, 0x15, "00 90 00", [] { return LQ62_SelectISOApplication(0, 8, kAid, st, out); },
         "[RCPL_Ok] LQ62_SelectISOApplication( 009000 )"},
        {0x03, 0x15, "00 90 00", [] { return LQ62_SelectISOApplication(2, 0, nullptr, nullptr, out); },
         "[RCPL_Ok] LQ62_SelectISOApplication( 02 )"},
        {0x03, 0x09, "00 90 00 11", [] { return LQ62_StatusFile(8, kPath, 4, out, st); },
         "[RCPL_Ok] LQ62_StatusFile(8 , 3F 00 20 01  , 4, ... ,009000)"},
        {0x02, 0x08, "00 90 00 11", [] { return BRVK_SelectFile(8, kPath, 2, nullptr, st); },
         "[RCPL_Ok] BRVK_SelectFile(8 , 3F 00  , 2, ... ,009000)"},
        {0x03, 0x0A, "00 90 00", [] { return LQ62_UpdateRecord(1, 7, 2, 3, kData, st); },
         "[RCPL_Ok] LQ62_UpdateRecord(1 , 7 , 2 , 3 , AA BB CC  , 009000)"},
        {0x03, 0x0C, "00 90 00", [] { return LQ62_WriteRecord(1, 7, 2, 3, kData, st); },
         "[RCPL_Ok] LQ62_WriteRecord(1 , 7 , 2 , 3 , AA BB CC  , 009000)"},
        {0x02, 0x0C, "00 90 00", [] { return BRVK_WriteRecord(1, 7, 2, 3, kData, nullptr); },
         "[RCPL_Ok] BRVK_WriteRecord(1 , 7 , 2 , 3 , AA BB CC )"},
        {0x02, 0x01, "00 90 00", [] { return BRVK_AppendRecord(1, 8, kData, 3, st); },
         "[RCPL_Ok] BRVK_AppendRecord(1 , 8 , AA BB CC  , 3 , 009000)"},
        {0x03, 0x05, "00 90 00", [] { return LQ62_Invalidate(1, st); }, "[RCPL_Ok] LQ62_Invalidate(1 , 009000)"},
        {0x03, 0x07, "00 90 00", [] { return LQ62_Rehabilitate(1, st); }, "[RCPL_Ok] LQ62_Rehabilitate(1 , 009000)"},
        {0x02, 0x07, "00 90 00", [] { return BRVK_Rehabilitate(1, st); }, "[RCPL_Ok] BRVK_Rehabilitate(1 , 009000)"},
        {0x03, 0x10, "00 90 00 00", [] { return LQ62_OpenSession(3, 7, 1, nullptr, st); },
         "[RCPL_Ok] LQ62_OpenSession( 3 , 7 , 1 , 009000 )"},
        {0x03, 0x11, "00 90 00 A1", [] { return LQ62_CloseSession(out, &length, st); },
         "[RCPL_Ok] LQ62_CloseSession( 009000 )"},
        {0x02, 0x11, "00 90 00", [] { return BRVK_CloseSession(nullptr, nullptr, st); },
         "[RCPL_Ok] BRVK_CloseSession( 009000 )"},
        {0x02, 0x11, "00 90 00", [] { return BRVK_CloseSession(nullptr, nullptr, nullptr); },
         "[RCPL_Ok] BRVK_CloseSession( )"},
        {0x03, 0x11, "00 90 00", [] { return LQ62_CloseSessionExt(0x4A, 1, st, nullptr, nullptr); },
         "[RCPL_Ok] LQ62_CloseSessionExt( 009000 )"},
        {0x03, 0x04, "00 90 00 00 00 0F", [] { return LQ62_Increase(1, 0x19, 5, &value, st); },
         "[RCPL_Ok] LQ62_Increase(1 , 25 , 5 , 15 , 009000)"},
        {0x02, 0x03, "00 90 00 00 00 0A", [] { return BRVK_Decrease(1, 0x19, 5, &value, st); },
         "[RCPL_Ok] BRVK_Decrease(1 , 25 , 5 , 10 , 009000)"},
        {0x03, 0x13, "00 90 00", [] { return LQ62_CancelPurchase(1, kData7, kExtra6, st); },
         "[RCPL_Ok] LQ62_CancelPurchase( 1 , D1 D2 D3 D4 D5 D6 D7  , 009000 )"},
        // the balance is written, and shown, before the purse data is found missing
        {0x03, 0x0E, kPurse19, [] { return LQ62_GetEPStatus(0, &value, out, st); },
         "[RCPL_DataWrong] LQ62_GetEPStatus( 0 , 1000 )"},
        {0x03, 0x0B, "00 90 00", [] { return LQ62_VerifyPIN(kPin, st); }, "[RCPL_Ok] LQ62_VerifyPIN( **** , 009000)"},
        {0x02, 0x0B, "00 90 00", [] { return BRVK_VerifyPIN(kPin, st); }, "[RCPL_Ok] BRVK_VerifyPIN( **** , 009000)"},
        {0x03, 0x0B, "00 90 00", [] { return LQ62_VerifyPINExt(0, kPin, 0, 0, 0, 0, st); },
         "[RCPL_Ok] LQ62_VerifyPINExt( **** , 009000)"},
        {0x03, 0x02, "00 90 00", [] { return LQ62_ChangePIN(kPin, kNewPin, st); },
         "[RCPL_Ok] LQ62_ChangePIN(**** , **** , 009000)"},
        {0x03, 0x02, "00 90 00", [] { return LQ62_ChangePINExt(4, kPin, kNewPin, 0, 0, 0, 0, 0, st); },
         "[RCPL_Ok] LQ62_ChangePINExt(**** , **** , 009000)"},
    };
    for (const auto& c : cases) {
        // Many rows share a class and command, for instance three with 02 06, and each must get
        // its own reply.
        script.clear();
        script.on(c.cls, c.cmd).reply(hexbytes(c.reply));
        (void)c.call();
        // The result of the call is not checked separately, because it is the first part of the
        // line. On failure both texts are printed, as a difference in spacing is hard to find
        // otherwise.
        EXPECT_TRUE(logEndsWith(c.line)) << c.line << "\n" << last_entry();
    }
}

// A refused call leaves its entry text, which never reads a null pointer.
TEST_F(LegacyTraces, EntryTextsOfRefusedCalls) {
    const struct {
        // No reply is scripted, since each of these calls ends before it sends. The entry text
        // stops at what can be shown without the caller's data: LQ62_SelectFile gives just its
        // mode, the record writes stop before Data, and the PIN calls show empty brackets, not
        // even the asterisks. A status is missing throughout, although most rows pass a valid
        // pointer for it.
        Call call;
        const char* line;
    } cases[] = {
        {[] { return LQ62_SelectFile(8, nullptr, 4, out, st); }, "[RCPL_Fail] LQ62_SelectFile(8)"},
        {[] { return BRVK_ReadRecord(1, 2, 3, 29, nullptr, st); }, "[RCPL_Fail] BRVK_ReadRecord(1 , 2 , 3 , 29)"},
        {[] { return LQ62_UpdateRecord(1, 2, 3, 3, nullptr, st); }, "[RCPL_Fail] LQ62_UpdateRecord(1 , 2 , 3 , 3 )"},
        {[] { return BRVK_WriteRecord(1, 2, 3, 249, big, st); }, "[RCPL_Fail] BRVK_WriteRecord(1 , 2 , 3 , 249 )"},
        {[] { return LQ62_AppendRecord(1, 2, nullptr, 3, st); }, "[RCPL_Fail] LQ62_AppendRecord(1 , 2)"},
        {[] { return LQ62_OpenSessionExt(3, kAcc, 2, 0, 0, st, &opened, &ext); },
         "[RCPL_Fail] LQ62_OpenSessionExt(03,SID:07-NKEY:2-KVC:5A, 2)"},
        {[] { return LQ62_Purchase(1, kData7, nullptr, st); }, "[RCPL_Fail] LQ62_Purchase( 1 )"},
        {[] { return LQ62_CancelPurchase(0, nullptr, nullptr, st); }, "[RCPL_Fail] LQ62_CancelPurchase( 0 )"},
        {[] { return LQ62_ReloadEP(kData7, nullptr, st); }, "[RCPL_Fail] LQ62_ReloadEP( )"},
        {[] { return LQ62_GetEPStatus(1, nullptr, out, st); }, "[RCPL_Fail] LQ62_GetEPStatus( 1 )"},
        {[] { return LQ62_VerifyPINExt(3, kPin, 0, 0, 0, 0, st); }, "[RCPL_Fail] LQ62_VerifyPINExt( )"},
        {[] { return LQ62_ChangePIN(kPin, nullptr, st); }, "[RCPL_Fail] LQ62_ChangePIN()"},
        {[] { return LQ62_ChangePINExt(5, kPin, kNewPin, 0, 0, 0, 0, 0, st); }, "[RCPL_Fail] LQ62_ChangePINExt()"},
        {[] { return BRVK_ChangePIN(nullptr, kNewPin, st); }, "[RCPL_Fail] BRVK_ChangePIN()"},
        {[] { return LQ62_ChangeKey(0, 1, st); }, "[RCPL_Fail] LQ62_ChangeKey(0 , 1)"},
        {[] { return LQ62_ChangeKeyExt(1, 0, 0, 0, 0, 0, 0, st); }, "[RCPL_Fail] LQ62_ChangeKeyExt(1 , 0)"},
        {[] { return LQ62_SelectISOApplication(0, 8, nullptr, st, out); },
         "[RCPL_Fail] LQ62_SelectISOApplication( 00 )"},
    };
    for (const auto& c : cases) {
        // Checked apart from the text so that a wrong result and a wrong line are reported
        // separately. The line serves as the label because the rows have no name.
        EXPECT_EQ(c.call(), RCPL_Fail) << c.line;
        EXPECT_TRUE(logEndsWith(c.line)) << c.line << "\n" << last_entry();
    }
}

}  // namespace
