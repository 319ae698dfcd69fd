// DESFire card commands against a scripted coupler: the frames they send,
// how they unpack the replies, and the argument checks that send nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "fixtures.h"

namespace {

// The class byte shared by the DESFire frames in this table; the command byte tells them apart.
constexpr uint8_t kClass = 0x11;

// Three different bytes, so a reversed or shifted identifier shows up in the expected payload.
const uint8_t kAid[3] = {0x12, 0x34, 0x56};
const uint8_t kSize[3] = {0x01, 0x02, 0x03};
const uint8_t kRecordSize[3] = {0x10, 0x00, 0x00};
const uint8_t kMaxRecords[3] = {0x05, 0x00, 0x00};
const uint8_t kLower[4] = {0x00, 0x00, 0x00, 0x00};
const uint8_t kUpper[4] = {0xE8, 0x03, 0x00, 0x00};
const uint8_t kValue[4] = {0x64, 0x00, 0x00, 0x00};
const uint8_t kAmount[4] = {0x0A, 0x00, 0x00, 0x00};
const uint8_t kData4[4] = {0xDE, 0xAD, 0xBE, 0xEF};
// Counts up from 0x20, so a byte copied from the wrong place is noticed. Its 256 bytes cover the
// longest accepted write of 246 and the refused 247.
const Bytes kLong = counting(256, 0x20);

// Outputs of the calls, marked before each case.
struct DesfireFields {
    // The members are shared by position and not by meaning: a and b take whatever byte-sized
    // outputs a call has, word a 16-bit one. A test that makes several calls has to check a member
    // before the next call reuses it.
    uint16_t status, word;
    uint8_t a, b, c;
    uint8_t data[700];
    // Room for three seven-byte version fields with one spare byte each, which must keep its mark
    // and so reveals a copy that runs over.
    uint8_t more[3][8];
};
// At namespace scope because the lambdas in the tables capture nothing and can reach it only
// there. A marked byte reads 0xEE and a marked word 0xEEEE, so tests can tell an output that was
// not written from one set to zero.
Marked<DesfireFields> out;

// The commands whose reply is the DESFire status alone.
const uint8_t kStatusOnly[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x10, 0x11,
                               0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1D, 0x20, 0x21, 0x30};

// A row holds the name, the call, the class, the command, the payload and the frame's length,
// which is the payload plus two for class and command: CreateApplication sends 5 bytes and counts
// 7. The replies and closed-port tests walk the same rows, so a new row is tested there as well
// and needs arguments that pass the checks.
const FrameCase kFrames[] = {
    {"PrepareAuthentication", [] { return DESFIRE_PrepareAuthentication(0x01, 0x02, 0x03, &out.status); }, kClass, 0x00,
     hexbytes("01 02 03"), 5},
    {"CreateApplication", [] { return DESFIRE_CreateApplication(kAid, 0x0F, 0x02, &out.status); }, kClass, 0x01,
     hexbytes("12 34 56 0F 02"), 7},
    {"DeleteApplication", [] { return DESFIRE_DeleteApplication(kAid, &out.status); }, kClass, 0x02, hexbytes("12 34 56"), 5},
    {"SelectApplication", [] { return DESFIRE_SelectApplication(kAid, &out.status); }, kClass, 0x03, hexbytes("12 34 56"), 5},
    {"FormatPICC", [] { return DESFIRE_FormatPICC(&out.status); }, kClass, 0x04, {}, 2},
    {"GetApplicationIDs", [] { return DESFIRE_GetApplicationIDs(32, &out.a, &out.status, out.data); }, kClass, 0x05,
     hexbytes("20"), 3},
    {"GetVersion",
     [] {
         // The three seven-byte fields land in out.more, the five-byte one in out.data, and the
         // last two single bytes in a and b. VersionFieldsAreSplitByOffset uses the same layout.
         return DESFIRE_GetVersion(&out.status, out.more[0], out.more[1], out.more[2], out.data, &out.a, &out.b);
     },
     kClass, 0x06, {}, 2},
    {"GetFreeMem", [] { return DESFIRE_GetFreeMem(&out.status, out.data); }, kClass, 0x07, {}, 2},
    {"Authenticate", [] { return DESFIRE_Authenticate(0x03, &out.status); }, kClass, 0x08, hexbytes("03"), 3},
    {"CommitTransaction", [] { return DESFIRE_CommitTransaction(&out.status); }, kClass, 0x09, {}, 2},
    {"AbortTransaction", [] { return DESFIRE_AbortTransaction(&out.status); }, kClass, 0x0A, {}, 2},
    {"ChangeKeyWithSixteenBytes",
     [] { return DESFIRE_ChangeKey(1, 2, 3, 4, 5, 6, 7, 16, kLong.data(), &out.status); }, kClass, 0x0B,
     cat(hexbytes("01 02 03 04 05 06 07 10"), counting(16, 0x20)), 26},
    {"ChangeKeyLowersFortyToThirtyOne",
     [] { return DESFIRE_ChangeKey(1, 2, 3, 4, 5, 6, 7, 40, kLong.data(), &out.status); }, kClass, 0x0B,
     cat(hexbytes("01 02 03 04 05 06 07 1F"), counting(31, 0x20)), 41},
    {"ChangeKeySetting", [] { return DESFIRE_ChangeKeySetting(0x0B, &out.status); }, kClass, 0x0C, hexbytes("0B"), 3},
    {"GetKeySetting", [] { return DESFIRE_GetKeySetting(&out.status, &out.a, &out.b); }, kClass, 0x0D, {}, 2},
    {"GetKeyVersion", [] { return DESFIRE_GetKeyVersion(0x02, &out.status, &out.a); }, kClass, 0x0E, hexbytes("02"), 3},
    {"ChangeFileSetting", [] { return DESFIRE_ChangeFileSetting(5, 0x01, 0x03, 0x1234, &out.status); }, kClass, 0x10,
     hexbytes("05 01 03 12 34"), 7},
    {"ClearRecordFile", [] { return DESFIRE_ClearRecordFile(4, &out.status); }, kClass, 0x11, hexbytes("04"), 3},
    {"CreateBackUpDataFile", [] { return DESFIRE_CreateBackUpDataFile(2, 0x00, 0xE1E2, kSize, &out.status); }, kClass, 0x12,
     hexbytes("02 00 E1 E2 01 02 03"), 9},
    {"CreateCyclicRecordFile",
     [] { return DESFIRE_CreateCyclicRecordFile(3, 0x01, 0x1234, kRecordSize, kMaxRecords, &out.status); }, kClass, 0x13,
     hexbytes("03 01 12 34 10 00 00 05 00 00"), 12},
    {"CreateLinearRecordFile",
     [] { return DESFIRE_CreateLinearRecordFile(3, 0x01, 0x1234, kRecordSize, kMaxRecords, &out.status); }, kClass, 0x14,
     hexbytes("03 01 12 34 10 00 00 05 00 00"), 12},
    {"CreateStandardDataFileRightsHighByteFirst",
     [] { return DESFIRE_CreateStandardDataFile(1, 0x00, 0xABCD, kSize, &out.status); }, kClass, 0x15,
     hexbytes("01 00 AB CD 01 02 03"), 9},
    {"CreateValueFile",
     [] { return DESFIRE_CreateValueFile(6, 0x00, 0x1234, kLower, kUpper, kValue, 0x01, &out.status); }, kClass, 0x16,
     hexbytes("06 00 12 34 00 00 00 00 E8 03 00 00 64 00 00 00 01"), 19},
    {"Credit", [] { return DESFIRE_Credit(6, 0x00, kAmount, &out.status); }, kClass, 0x17, hexbytes("06 00 0A 00 00 00"), 8},
    {"Debit", [] { return DESFIRE_Debit(6, 0x03, kAmount, &out.status); }, kClass, 0x18, hexbytes("06 03 0A 00 00 00"), 8},
    {"DeleteFile", [] { return DESFIRE_DeleteFile(7, &out.status); }, kClass, 0x19, hexbytes("07"), 3},
    {"GetFileID", [] { return DESFIRE_GetFileID(16, &out.status, &out.a, out.data); }, kClass, 0x1A, hexbytes("10"), 3},
    {"GetFileSetting", [] { return DESFIRE_GetFileSetting(5, &out.status, &out.a, &out.b, &out.word); }, kClass, 0x1B,
     hexbytes("05"), 3},
    {"GetValue", [] { return DESFIRE_GetValue(6, 0x03, &out.status, out.data); }, kClass, 0x1C, hexbytes("06 03"), 4},
    {"LimitedCredit", [] { return DESFIRE_LimitedCredit(6, 0x00, kAmount, &out.status); }, kClass, 0x1D,
     hexbytes("06 00 0A 00 00 00"), 8},
    {"ReadDataOffsetAndLengthHighByteFirst",
     [] { return DESFIRE_ReadData(1, 0x00, 0x0102, 0x0304, &out.status, &out.word, out.data); }, kClass, 0x1E,
     hexbytes("01 00 01 02 03 04"), 8},
    {"ReadRecord",
     [] { return DESFIRE_ReadRecord(3, 0x00, 0x0102, 0x0304, 0x0506, &out.status, &out.word, out.data); }, kClass, 0x1F,
     hexbytes("03 00 01 02 03 04 05 06"), 10},
    {"WriteData", [] { return DESFIRE_WriteData(1, 0x00, 0x0010, 4, kData4, &out.status); }, kClass, 0x20,
     hexbytes("01 00 00 10 00 04 DE AD BE EF"), 12},
    {"WriteDataOfNothing", [] { return DESFIRE_WriteData(1, 0x00, 0x0000, 0, nullptr, &out.status); }, kClass, 0x20,
     hexbytes("01 00 00 00 00 00"), 8},
    {"WriteDataOf246Bytes", [] { return DESFIRE_WriteData(1, 0x00, 0x0000, 246, kLong.data(), &out.status); }, kClass, 0x20,
     cat(hexbytes("01 00 00 00 00 F6"), counting(246, 0x20)), 254},
    {"WriteRecord", [] { return DESFIRE_WriteRecord(3, 0x00, 0x0002, 2, kData4, &out.status); }, kClass, 0x21,
     hexbytes("03 00 00 02 00 02 DE AD"), 10},
    {"WriteRecordOfNothing", [] { return DESFIRE_WriteRecord(3, 0x00, 0x0000, 0, nullptr, &out.status); }, kClass, 0x21,
     hexbytes("03 00 00 00 00 00"), 8},
    {"WriteRecordOf246Bytes", [] { return DESFIRE_WriteRecord(3, 0x00, 0x0000, 246, kLong.data(), &out.status); },
     kClass, 0x21, cat(hexbytes("03 00 00 00 00 F6"), counting(246, 0x20)), 254},
    {"AuthenticateEV1LowersFortyToThirtyOne",
     [] { return DESFIRE_AuthenticateEV1(1, 2, 3, 4, 5, 40, kLong.data(), &out.status); }, kClass, 0x30,
     cat(hexbytes("01 02 03 04 05 1F"), counting(31, 0x20)), 39},
    {"AuthenticateEV1WithoutData", [] { return DESFIRE_AuthenticateEV1(1, 2, 3, 4, 5, 0, nullptr, &out.status); },
     kClass, 0x30, hexbytes("01 02 03 04 05 00"), 8},
};

// Adds nothing to FrameTest, but gives the suite its own name, to which the instantiation below
// ties the kFrames rows.
class DesfireFrames : public FrameTest {};

TEST_P(DesfireFrames, SendsItsPayload) {
    // Wipes what the previous row left in the shared outputs, so the status checked below must
    // come from this call.
    out.mark();
    // a success status promises the fields: zeros stand for them
    expect_sent(cat(hexbytes("02 91 00"), Bytes(32, 0x00)));
    // The status sits at the same place in the reply for every row, whatever fields follow. The 32
    // zero bytes outlast the longest fixed set of fields, the 28 bytes of GetVersion.
    EXPECT_EQ(out.status, 0x9100);
}

// Rows are taken from the table itself, so a new command needs a row in kFrames and no new test.
INSTANTIATE_TEST_SUITE_P(All, DesfireFrames, testing::ValuesIn(frame_runs(kFrames)), frame_run_name);

using DesfireReplies = AnswerTest;

// A DESFire error is the card's verdict: the call still succeeds.
TEST_F(DesfireReplies, StatusOnlyCallsReturnOkWhateverTheStatus) {
    // No times() here, so one scripted reply serves all rows with the same command: WriteData
    // alone has three.
    for (uint8_t cmd : kStatusOnly) script.on(kClass, cmd).reply(hexbytes("02 91 AE"));
    for (const FrameCase& c : kFrames) {
        // Commands outside kStatusOnly have further outputs to unpack, and other tests cover their
        // replies. A new command with nothing but a status must be added to that list, or this
        // test passes over it silently.
        if (std::find(std::begin(kStatusOnly), std::end(kStatusOnly), c.cmd) == std::end(kStatusOnly)) continue;
        out.mark();
        EXPECT_EQ(c.call(), RCPL_Ok) << c.name;
        // The status must reach the caller unchanged even though it is an error, since the return
        // value gives no hint of it.
        EXPECT_EQ(out.status, 0x91AE) << c.name;
    }
}

TEST_F(DesfireReplies, LenBelowThreeIsDataWrongAndWritesNothing) {
    // The empty payload leaves class and command alone, a LEN of 2. The status would start at the
    // third byte counted, so there is none to hand out and the outputs must keep their marks.
    expect_each_answered(kFrames, {}, RCPL_DataWrong, out);
}

TEST_F(DesfireReplies, ApplicationIdsAreBoundedByTheListAsked) {
    // The leading 08 counts two status bytes and two identifiers of three bytes each. An argument
    // of 0 sets no bound of its own, so both are copied.
    script.on(kClass, 0x05).reply(hexbytes("08 91 00 01 00 00 02 00 00"));
    out.mark();
    ASSERT_EQ(DESFIRE_GetApplicationIDs(0, &out.a, &out.status, out.data), RCPL_Ok);
    EXPECT_EQ(out.a, 8);
    EXPECT_EQ(out.status, 0x9100);
    EXPECT_EQ(hexstring(Bytes(out.data, out.data + 7)), "01 00 00 02 00 00 EE");

    out.mark();
    ASSERT_EQ(DESFIRE_GetApplicationIDs(1, &out.a, &out.status, out.data), RCPL_Ok);
    // Asking for one identifier allows 1 * 3 bytes, although two came; the fourth byte keeps its
    // mark.
    EXPECT_EQ(hexstring(Bytes(out.data, out.data + 4)), "01 00 00 EE");
}

TEST_F(DesfireReplies, ApplicationIdsOfALengthByteOfTwoAreNone) {
    // A length byte of 2 covers the status and no identifier. It is still passed on as 2, so a
    // caller has to subtract the status before counting identifiers.
    script.on(kClass, 0x05).reply(hexbytes("02 91 00"));
    out.mark();
    ASSERT_EQ(DESFIRE_GetApplicationIDs(4, &out.a, &out.status, out.data), RCPL_Ok);
    EXPECT_EQ(out.a, 2);
    EXPECT_EQ(out.data[0], 0xEE);
}

// What a caller walks the lists by: the identifiers that arrived.
TEST_F(DesfireReplies, ListsReportWhatArrived) {
    // Covers both list commands, whose counts differ in meaning: for applications the result is a
    // length in bytes that includes the status, for files the number of files. An announced C8, or
    // 200, comes back as 8, for 2 + 6 bytes that arrived.
    struct Case {
        const char* name;
        uint8_t cmd;
        Bytes reply;
        uint8_t wantCount;  // AnswerLength, or FileCount
        const char* wantIds;
    } cases[] = {
        {"application IDs as announced", 0x05, hexbytes("08 91 00 01 00 00 02 00 00"), 8, "01 00 00 02 00 00 EE"},
        {"200 announced, 6 arrived", 0x05, hexbytes("C8 91 00 01 00 00 02 00 00"), 8, "01 00 00 02 00 00 EE"},
        // the count at [4] counts status and IDs, not the file count byte:
        // the last ID is copied too
        {"file IDs, count without the count byte", 0x1A, hexbytes("05 91 00 03 01 02 03"), 3, "01 02 03 EE"},
        {"file IDs, count with the count byte", 0x1A, hexbytes("06 91 00 03 01 02 03"), 3, "01 02 03 EE"},
    };
    for (const Case& c : cases) {
        // Several cases use the same command, so the reply of the case before is removed first.
        script.clear();
        script.on(kClass, c.cmd).reply(c.reply);
        out.mark();
        if (c.cmd == 0x05) {
            ASSERT_EQ(DESFIRE_GetApplicationIDs(0, &out.a, &out.status, out.data), RCPL_Ok) << c.name;
        } else {
            ASSERT_EQ(DESFIRE_GetFileID(32, &out.status, &out.a, out.data), RCPL_Ok) << c.name;
        }
        EXPECT_EQ(out.a, c.wantCount) << c.name;
        // A byte takes three characters with its space, and the last has no space: "01 02 03 EE"
        // is 11 characters, 11 / 3 + 1 = 4 bytes. The EE at the end is the mark just past the
        // list, so the comparison also catches a copy that is too long.
        const size_t n = std::string(c.wantIds).size() / 3 + 1;
        EXPECT_EQ(hexstring(Bytes(out.data, out.data + n)), c.wantIds) << c.name;
    }
}

// A 9100 status promises the fields behind it; an error status does not.
TEST_F(DesfireReplies, SuccessWithoutItsFieldsIsDataWrong) {
    // The settings are type, communication mode and two bytes of rights, four bytes after the
    // status. The second case stops after the first byte of the rights, which must count as
    // missing and not as a shorter set.
    struct Case {
        const char* name;
        Bytes reply;
        ResultCode want;
    } cases[] = {
        {"9100, no setting", hexbytes("02 91 00"), RCPL_DataWrong},
        {"9100, half the settings", hexbytes("05 91 00 02 03 12"), RCPL_DataWrong},
        {"9100, the settings", hexbytes("06 91 00 02 03 12 34"), RCPL_Ok},
        {"error, no setting", hexbytes("02 91 F0"), RCPL_Ok},
        {"no status at all", hexbytes("02"), RCPL_DataWrong},
    };
    for (const Case& c : cases) {
        script.clear();
        script.on(kClass, 0x1B).reply(c.reply);
        out.mark();
        EXPECT_EQ(DESFIRE_GetFileSetting(1, &out.status, &out.a, &out.b, &out.word), c.want) << c.name;
        // A reply that fails leaves all outputs alone, the status included, even though its 9100
        // did arrive. Unpacking therefore has to check the length before the first write.
        if (c.want != RCPL_Ok) {
            EXPECT_TRUE(out.untouched()) << c.name << ": nothing written";
        }
    }
}

// The count at offset 4 also counts the file count byte: only the IDs are copied.
TEST_F(DesfireReplies, FileIdsAreTheIdsOnlyAndBoundedByMaxFileId) {
    // The 05 counts the status, the file count byte and two identifiers: 2 + 1 + 2. Copying 5 - 2
    // = 3 bytes from the first identifier would go one too far.
    script.on(kClass, 0x1A).reply(hexbytes("05 91 00 02 01 03"));
    out.mark();
    ASSERT_EQ(DESFIRE_GetFileID(32, &out.status, &out.a, out.data), RCPL_Ok);
    EXPECT_EQ(out.a, 2);
    EXPECT_EQ(hexstring(Bytes(out.data, out.data + 3)), "01 03 EE");

    out.mark();
    ASSERT_EQ(DESFIRE_GetFileID(1, &out.status, &out.a, out.data), RCPL_Ok);
    // The argument caps the copy at one identifier although the card has listed two.
    EXPECT_EQ(hexstring(Bytes(out.data, out.data + 2)), "01 EE");
}

TEST_F(DesfireReplies, FixedFieldsComeFromTheirOffsets) {
    // The rights 12 34 come high byte first and give 0x1234. The three bytes behind them are left
    // unread by this call, so a longer reply is not an error.
    script.on(kClass, 0x1B).reply(hexbytes("09 91 00 02 03 12 34 00 00 00"));
    script.on(kClass, 0x07).reply(hexbytes("05 91 00 00 1C 00"));
    script.on(kClass, 0x0D).reply(hexbytes("04 91 00 0F 02"));
    script.on(kClass, 0x0E).reply(hexbytes("03 91 00 07"));
    // One mark serves all four calls. That works because a and b are checked before GetKeySetting
    // writes them again, and the key version goes to c.
    out.mark();
    ASSERT_EQ(DESFIRE_GetFileSetting(5, &out.status, &out.a, &out.b, &out.word), RCPL_Ok);
    EXPECT_EQ(out.a, 0x02);
    EXPECT_EQ(out.b, 0x03);
    EXPECT_EQ(out.word, 0x1234);
    ASSERT_EQ(DESFIRE_GetFreeMem(&out.status, out.data), RCPL_Ok);
    EXPECT_EQ(hexstring(Bytes(out.data, out.data + 4)), "00 1C 00 EE");
    ASSERT_EQ(DESFIRE_GetKeySetting(&out.status, &out.a, &out.b), RCPL_Ok);
    EXPECT_EQ(out.a, 0x0F);
    EXPECT_EQ(out.b, 0x02);
    ASSERT_EQ(DESFIRE_GetKeyVersion(1, &out.status, &out.c), RCPL_Ok);
    EXPECT_EQ(out.c, 0x07);
}

TEST_F(DesfireReplies, VersionFieldsAreSplitByOffset) {
    // 0x1E is 30: two status bytes and 28 of fields, split 7 + 7 + 7 + 5 + 1 + 1. The bytes count
    // up from 01, so a value tells its own position, and the third field has to begin with 0F, the
    // 15th.
    script.on(kClass, 0x06).reply(cat(hexbytes("1E 91 00"), counting(28, 0x01)));
    out.mark();
    ASSERT_EQ(DESFIRE_GetVersion(&out.status, out.more[0], out.more[1], out.more[2], out.data, &out.a, &out.b),
              RCPL_Ok);
    EXPECT_EQ(hexstring(Bytes(out.more[0], out.more[0] + 8)), "01 02 03 04 05 06 07 EE");
    EXPECT_EQ(hexstring(Bytes(out.more[1], out.more[1] + 8)), "08 09 0A 0B 0C 0D 0E EE");
    EXPECT_EQ(hexstring(Bytes(out.more[2], out.more[2] + 8)), "0F 10 11 12 13 14 15 EE");
    EXPECT_EQ(hexstring(Bytes(out.data, out.data + 6)), "16 17 18 19 1A EE");
    EXPECT_EQ(out.a, 0x1B);
    EXPECT_EQ(out.b, 0x1C);
}

// The value is four bytes; a count that claims more copies no further.
TEST_F(DesfireReplies, ValueIsFourBytesAtMost) {
    // 0x0A claims two status bytes and eight of value, and all eight are really there. The limit
    // of four must therefore come from the command, not from the end of the reply.
    script.on(kClass, 0x1C).reply(hexbytes("0A 91 00 64 00 00 00 01 02 03 04"));
    out.mark();
    ASSERT_EQ(DESFIRE_GetValue(6, 0x00, &out.status, out.data), RCPL_Ok);
    EXPECT_EQ(hexstring(Bytes(out.data, out.data + 5)), "64 00 00 00 EE");
}

// ------------------------------------------------------ long reads

TEST_F(DesfireReplies, ReadDataUnpacksTheLongForm) {
    script.on(kClass, 0x1E).reply(hexbytes("06 91 00 00 04 DE AD BE EF")).form(sim::ReplyForm::Long);
    out.mark();
    // In the long form the data length follows the status as two bytes, high byte first: 00 04 is
    // 4, and the data starts right behind it. A requested length of 0 leaves the copy bounded by
    // the reply.
    ASSERT_EQ(DESFIRE_ReadData(1, 0x00, 0, 0, &out.status, &out.word, out.data), RCPL_Ok);
    EXPECT_EQ(out.status, 0x9100);
    EXPECT_EQ(out.word, 4);
    EXPECT_EQ(hexstring(Bytes(out.data, out.data + 5)), "DE AD BE EF EE");
}

// 256 data bytes make the long reply's count 0x0102: its low byte, at
// offset 1, is not a LEN and must not fail the call.
TEST_F(DesfireReplies, ReadDataOfALongReplyWhoseCountLowByteIsSmall) {
    // Five bytes stand before the 251 of data, 256 in all; class and command make it 258, or
    // 0x0102. The length field 00 FB is 251.
    script.on(kClass, 0x1E).reply(cat(hexbytes("FF 91 00 00 FB"), counting(251))).form(sim::ReplyForm::Long);
    out.mark();
    ASSERT_EQ(DESFIRE_ReadData(1, 0x00, 0, 0, &out.status, &out.word, out.data), RCPL_Ok);
    EXPECT_EQ(out.word, 251);
    EXPECT_EQ(Bytes(out.data, out.data + 252), cat(counting(251), {0xEE}));
}

TEST_F(DesfireReplies, ReadDataCopiesNoMoreThanArrivedNorThanAskedFor) {
    // the length field claims 16, four bytes came
    script.on(kClass, 0x1E).reply(hexbytes("06 91 00 00 10 DE AD BE EF")).form(sim::ReplyForm::Long).times(1);
    out.mark();
    // Asks for 16 so that neither the request nor the claimed 0x10 limits the copy; the four bytes
    // that arrived do. The result is the smallest of claimed, arrived and asked, here of 16, 4 and
    // 16.
    ASSERT_EQ(DESFIRE_ReadData(1, 0x00, 0, 16, &out.status, &out.word, out.data), RCPL_Ok);
    EXPECT_EQ(out.word, 4);
    EXPECT_EQ(hexstring(Bytes(out.data, out.data + 5)), "DE AD BE EF EE");

    // two bytes asked for, four came
    script.on(kClass, 0x1E).reply(hexbytes("06 91 00 00 04 DE AD BE EF")).form(sim::ReplyForm::Long);
    out.mark();
    // Now the request is the smallest of the three: 4 claimed, 4 arrived, 2 asked. The first reply
    // was limited to one use by times(1), so this call gets the second.
    ASSERT_EQ(DESFIRE_ReadData(1, 0x00, 0, 2, &out.status, &out.word, out.data), RCPL_Ok);
    EXPECT_EQ(out.word, 2);
    EXPECT_EQ(hexstring(Bytes(out.data, out.data + 3)), "DE AD EE");
}

// A long reply's 16-bit count that covers class and command alone carries
// no status: the same as a short LEN of 2.
TEST_F(DesfireReplies, ALongReplyCountingBelowThreeIsDataWrong) {
    // An empty payload in the long form has a count of 0x0002. The check has to use the full 16
    // bits here, since the low byte alone may be small in a good reply, as the tests with 0x0102
    // and 0x0101 show.
    script.on(kClass, 0x1E).reply({}).form(sim::ReplyForm::Long);
    script.on(kClass, 0x1F).reply({}).form(sim::ReplyForm::Long);
    out.mark();
    EXPECT_EQ(DESFIRE_ReadData(1, 0x00, 0, 0, &out.status, &out.word, out.data), RCPL_DataWrong);
    EXPECT_EQ(DESFIRE_ReadRecord(3, 0x00, 0, 0, 16, &out.status, &out.word, out.data), RCPL_DataWrong);
    // Both calls ran after a single mark, so a write by either of them fails here.
    EXPECT_TRUE(out.untouched());
}

// A refusal answered in the short form is read at the short form's offsets.
TEST_F(DesfireReplies, ReadDataRefusedInTheShortForm) {
    script.on(kClass, 0x1E).reply(hexbytes("02 91 F0"));
    out.mark();
    // The form of the reply is chosen by the coupler and not by the command, so a long read must
    // recognise both. Reading this one at long offsets would miss the status 91 F0.
    ASSERT_EQ(DESFIRE_ReadData(9, 0x00, 0, 0, &out.status, &out.word, out.data), RCPL_Ok);
    EXPECT_EQ(out.status, 0x91F0);
    EXPECT_EQ(out.word, 0);
    EXPECT_EQ(out.data[0], 0xEE);
}

TEST_F(DesfireReplies, ReadRecordCopiesRecordsOnlyOnSuccess) {
    script.on(kClass, 0x1F).reply(hexbytes("02 91 BE")).form(sim::ReplyForm::Long).times(1);
    out.mark();
    ASSERT_EQ(DESFIRE_ReadRecord(3, 0x00, 0, 0, 16, &out.status, &out.word, out.data), RCPL_Ok);
    EXPECT_EQ(out.status, 0x91BE);
    // A refused ReadRecord leaves the count as it was, while a refused ReadData sets its count to
    // 0. Callers may see either, so keep the difference when the two share code.
    EXPECT_EQ(out.word, 0xEEEE);
    EXPECT_EQ(out.data[0], 0xEE);

    script.on(kClass, 0x1F).reply(cat(hexbytes("24 91 00 00 02"), counting(32, 0x40))).form(sim::ReplyForm::Long);
    out.mark();
    ASSERT_EQ(DESFIRE_ReadRecord(3, 0x00, 0, 0, 16, &out.status, &out.word, out.data), RCPL_Ok);
    // The field 00 02 is a number of records and not of bytes: two records of the 16 bytes asked
    // for make the 32 bytes copied.
    EXPECT_EQ(out.word, 2);
    EXPECT_EQ(Bytes(out.data, out.data + 33), cat(counting(32, 0x40), {0xEE}));
}

// Two records of 125 bytes make the long reply's count 0x0101: its low byte,
// at offset 1, is not a LEN and must not fail the call.
TEST_F(DesfireReplies, ReadRecordOfALongReplyWhoseCountLowByteIsSmall) {
    // Five bytes in front, 2 * 125 of records and two for class and command make 257, or 0x0101.
    script.on(kClass, 0x1F).reply(cat(hexbytes("FC 91 00 00 02"), counting(250))).form(sim::ReplyForm::Long);
    out.mark();
    ASSERT_EQ(DESFIRE_ReadRecord(3, 0x00, 0, 0, 125, &out.status, &out.word, out.data), RCPL_Ok);
    EXPECT_EQ(out.status, 0x9100);
    EXPECT_EQ(out.word, 2);
    EXPECT_EQ(Bytes(out.data, out.data + 251), cat(counting(250), {0xEE}));
}

// 256 records of 256 bytes overflow 16 bits; nothing past the reply is copied.
TEST_F(DesfireReplies, ReadRecordCopyIsBoundedByTheReplyAndTheRecordsAsked) {
    // The reply claims 01 00, or 256 records. Times 256 bytes that is 65536, which is 0 in 16
    // bits, so the product needs a wider type before it is compared with the 32 bytes that came.
    script.on(kClass, 0x1F).reply(cat(hexbytes("24 91 00 01 00"), counting(32))).form(sim::ReplyForm::Long).times(1);
    out.mark();
    ASSERT_EQ(DESFIRE_ReadRecord(3, 0x00, 0, 0, 256, &out.status, &out.word, out.data), RCPL_Ok);
    EXPECT_EQ(Bytes(out.data, out.data + 33), cat(counting(32), {0xEE}));
    // The count is whole records that arrived, 32 / 256 = 0, though the 32 bytes themselves are
    // copied. A caller who goes by the count alone takes none of them.
    EXPECT_EQ(out.word, 0) << "no whole record arrived";

    script.on(kClass, 0x1F).reply(cat(hexbytes("24 91 00 00 02"), counting(32))).form(sim::ReplyForm::Long);
    out.mark();
    // Asks for one record where the card sends two: 1 * 16 bytes are copied, and the count is
    // lowered to 1 to match.
    ASSERT_EQ(DESFIRE_ReadRecord(3, 0x00, 0, 1, 16, &out.status, &out.word, out.data), RCPL_Ok);
    EXPECT_EQ(out.word, 1);
    EXPECT_EQ(Bytes(out.data, out.data + 17), cat(counting(16), {0xEE}));
}

// -------------------------------------------------------- argument checks

const RefusalCase kRefusals[] = {
    {"ApplicationIdsAbove32", [] { return DESFIRE_GetApplicationIDs(33, &out.a, &out.status, out.data); },
     RCPL_InvalidParameter},
    {"WriteDataOf247", [] { return DESFIRE_WriteData(1, 0, 0, 247, kLong.data(), &out.status); },
     RCPL_InvalidParameter},
    {"WriteDataOf600", [] { return DESFIRE_WriteData(1, 0, 0, 600, kLong.data(), &out.status); },
     RCPL_InvalidParameter},
    {"WriteRecordOf247", [] { return DESFIRE_WriteRecord(1, 0, 0, 247, kLong.data(), &out.status); },
     RCPL_InvalidParameter},
    {"WriteDataWithoutData", [] { return DESFIRE_WriteData(1, 0, 0, 4, nullptr, &out.status); }, RCPL_Fail},
    {"SelectWithoutAppId", [] { return DESFIRE_SelectApplication(nullptr, &out.status); }, RCPL_Fail},
    {"CreateValueFileWithoutLimit",
     [] { return DESFIRE_CreateValueFile(1, 0, 0xEEEE, kLower, nullptr, kValue, 0, &out.status); }, RCPL_Fail},
    {"ChangeKeyWithoutKeyData", [] { return DESFIRE_ChangeKey(1, 2, 3, 4, 5, 6, 7, 16, nullptr, &out.status); },
     RCPL_Fail},
    {"AuthenticateEV1WithoutData", [] { return DESFIRE_AuthenticateEV1(1, 2, 3, 4, 5, 8, nullptr, &out.status); },
     RCPL_Fail},
    {"ReadDataWithoutData", [] { return DESFIRE_ReadData(1, 0, 0, 4, &out.status, &out.word, nullptr); }, RCPL_Fail},
    {"CreditWithoutStatus", [] { return DESFIRE_Credit(1, 0, kAmount, nullptr); }, RCPL_Fail},
};

// Runs over kRefusals, where a value out of range gives RCPL_InvalidParameter and a missing
// pointer RCPL_Fail. Keep the two apart when adding a check.
class DesfireRefusals : public RefusalTest {};

// The write limit is tested from both sides: kFrames sends 246 bytes, a frame of 254, and 247 is
// refused here. One row names 600 bytes while kLong holds 256, so the length must be refused
// before the data is read. A null data pointer is refused with a length of 4 but accepted in
// kFrames with a length of 0.
TEST_P(DesfireRefusals, SendNothing) { expect_refused(out); }

INSTANTIATE_TEST_SUITE_P(All, DesfireRefusals, testing::ValuesIn(kRefusals), refusal_case_name);

// A plain TEST without a fixture, so no scripted coupler is set up for it.
TEST(DesfireClosed, EveryCallIsOpenComError) {
    // The port is state of the whole library, so it is closed explicitly in case an earlier test
    // in the same process left it open.
    CPL_Close();
    // The kFrames rows have arguments that pass the checks, which leaves the closed port as the
    // reason for the error. Their outputs are not looked at, so no mark is needed.
    for (const FrameCase& c : kFrames) EXPECT_EQ(c.call(), RCPL_OpenCOMError) << c.name;
}

}  // namespace
