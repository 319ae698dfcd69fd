// MIFARE Classic through the NXP SAM, MIFARE Plus SL3 and the DESFire SAM
// commands against a scripted coupler: the frames they send, how they unpack
// the replies, and the argument checks that send nothing.
#include <gtest/gtest.h>

#include <functional>

#include "fixtures.h"

namespace {

constexpr uint8_t kSamClass = 0x14, kPlusClass = 0x13, kDesfireClass = 0x11;

const uint8_t kBlock[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                            0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
const uint8_t kAccess[4] = {0xFF, 0x07, 0x80, 0x69};
const uint8_t kValue[4] = {0x0A, 0x00, 0x00, 0x00};
const uint8_t kAid[3] = {0x01, 0x02, 0x03};
const uint8_t kIv[8] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
const Bytes kLong = counting(256, 0x20);

// Outputs of the calls, marked before each case.
struct SamPlusFields {
    uint8_t card, write, length;
    uint16_t sam;
    uint8_t data[300];
};
Marked<SamPlusFields> out;

const FrameCase kFrames[] = {
    // MIFARE Classic through the SAM: no count byte, KeyAorB third
    {"SamAuthenticate", [] { return MIFARE_SAMNXP_Authenticate(1, 2, 0x0A, 8, 3, 4, &out.card, &out.sam); },
     kSamClass, 0x01, hexbytes("01 02 0A 08 03 04"), 8},
    {"SamReAuthenticate", [] { return MIFARE_SAMNXP_ReAuthenticate(1, 2, 0x0B, 8, 3, 4, &out.card, &out.sam); },
     kSamClass, 0x02, hexbytes("01 02 0B 08 03 04"), 8},
    {"SamReadBlock", [] { return MIFARE_SAMNXP_ReadBlock(9, &out.card, &out.sam, out.data); }, kSamClass, 0x03,
     hexbytes("09"), 3},
    {"SamWriteBlock", [] { return MIFARE_SAMNXP_WriteBlock(9, kBlock, &out.card, &out.sam, &out.write); },
     kSamClass, 0x04, cat(hexbytes("09"), Bytes(kBlock, kBlock + 16)), 19},
    {"SamChangeKeyBlockAfterAccessBits",
     [] { return MIFARE_SAMNXP_ChangeKey(1, 2, 3, kAccess, 11, 4, 5, &out.card, &out.sam, &out.write); }, kSamClass,
     0x05, hexbytes("01 02 03 FF 07 80 69 0B 04 05"), 12},
    {"SamIncrementBlock200", [] { return MIFARE_SAMNXP_Increment(200, kValue, &out.card, &out.sam, &out.write); },
     kSamClass, 0x06, hexbytes("C8 0A 00 00 00"), 7},
    {"SamDecrement", [] { return MIFARE_SAMNXP_Decrement(5, kValue, &out.card, &out.sam, &out.write); }, kSamClass,
     0x07, hexbytes("05 0A 00 00 00"), 7},
    {"SamBackUpWithinASector", [] { return MIFARE_SAMNXP_BackUpValue(5, 6, &out.card, &out.sam, &out.write); },
     kSamClass, 0x08, hexbytes("05 06"), 4},
    {"SamBackUpAcrossSectors", [] { return MIFARE_SAMNXP_BackUpValue(4, 200, &out.card, &out.sam, &out.write); },
     kSamClass, 0x08, hexbytes("04 C8"), 4},
    {"SamKillAuthentication", [] { return MIFARE_SAMNXP_KillAuthentication(&out.sam); }, kSamClass, 0x09, {}, 2},

    // MIFARE Plus SL3: BlockAddress high byte first
    {"PlusAuthenticationWithoutData",
     [] { return MFP_SL3_Authentication(1, 2, 0x4002, 0, nullptr, &out.card, &out.sam); }, kPlusClass, 0x01,
     hexbytes("01 02 40 02 00"), 7},
    {"PlusAuthenticationWithData",
     [] { return MFP_SL3_Authentication(1, 2, 0x4002, 3, kAid, &out.card, &out.sam); }, kPlusClass, 0x01,
     hexbytes("01 02 40 02 03 01 02 03"), 10},
    {"PlusAuthenticationOf247Bytes",
     [] { return MFP_SL3_Authentication(1, 2, 0x4002, 247, kLong.data(), &out.card, &out.sam); }, kPlusClass, 0x01,
     cat(hexbytes("01 02 40 02 F7"), counting(247, 0x20)), 254},
    {"PlusResetAuthentication", [] { return MFP_SL3_ResetAuthentication(0x07, &out.card, &out.sam); }, kPlusClass,
     0x02, hexbytes("07"), 3},
    {"PlusReadTwoBlocks", [] { return MFP_SL3_ReadBlock(0x33, 0x0104, 2, &out.card, &out.sam, out.data); },
     kPlusClass, 0x03, hexbytes("33 01 04 02"), 6},
    {"PlusWriteOneBlock", [] { return MFP_SL3_WriteBlock(0xA1, 0x0104, 1, kBlock, &out.card, &out.sam); },
     kPlusClass, 0x04, cat(hexbytes("A1 01 04 01"), Bytes(kBlock, kBlock + 16)), 22},
    {"PlusWriteFifteenBlocks", [] { return MFP_SL3_WriteBlock(0xA1, 0x0104, 15, kLong.data(), &out.card, &out.sam); },
     kPlusClass, 0x04, cat(hexbytes("A1 01 04 0F"), counting(240, 0x20)), 246},
    {"PlusChangeKey", [] { return MFP_SL3_ChangeKey(5, 6, 0x9000, 2, kAid, &out.card, &out.sam); }, kPlusClass, 0x05,
     hexbytes("05 06 90 00 02 01 02"), 9},
    {"PlusVirtualCardSupport",
     [] { return MFP_SL3_VirtualCardSupport(1, 2, 3, 4, kBlock, &out.card, &out.sam, out.data); }, kPlusClass, 0x06,
     cat(hexbytes("01 02 03 04"), Bytes(kBlock, kBlock + 16)), 22},
    {"PlusDeselectVirtualCard", [] { return MFP_SL3_DeselectVirtualCard(&out.card); }, kPlusClass, 0x07, {}, 2},

    // the DESFire SAM
    {"DesfireSamGetVersion", [] { return DESFIRE_SamGetVersion(&out.length, &out.sam, out.data); }, kDesfireClass,
     0x22, {}, 2},
    {"DesfireSamSelectApplication", [] { return DESFIRE_SamSelectApplication(kAid, &out.sam); }, kDesfireClass, 0x23,
     hexbytes("01 02 03"), 5},
    {"DesfireSamLoadInitVectorInOrder", [] { return DESFIRE_SamLoadInitVector(kIv, &out.sam); }, kDesfireClass, 0x24,
     hexbytes("10 20 30 40 50 60 70 80"), 10},
    {"DesfireSamGetKeyEntry", [] { return DESFIRE_SamGetKeyEntry(0x05, &out.length, &out.sam, out.data); },
     kDesfireClass, 0x25, hexbytes("05"), 3},
    {"DesfireSamGetKucEntry", [] { return DESFIRE_SamGetKucEntry(0x0F, &out.length, &out.sam, out.data); },
     kDesfireClass, 0x26, hexbytes("0F"), 3},
    {"DesfireSamDisableCryptoHighByteFirst", [] { return DESFIRE_SamDisableCrypto(0x1234, &out.sam); },
     kDesfireClass, 0x27, hexbytes("12 34"), 4},
};

class SamPlusFrames : public FrameTest {};

TEST_P(SamPlusFrames, SendsItsPayload) {
    out.mark();
    // statuses that do not say done: no field is promised
    expect_sent(hexbytes("04 6A 6A 82"));
}

INSTANTIATE_TEST_SUITE_P(All, SamPlusFrames, testing::ValuesIn(frame_runs(kFrames)), frame_run_name);

using SamPlusReplies = AnswerTest;

// A reply of LEN 2 carries no status: in CRC mode the bytes after the echo
// are the trailer, never a status.
TEST_F(SamPlusReplies, LenTwoIsDataWrongAndWritesNothing) {
    expect_each_answered(kFrames, {}, RCPL_DataWrong, out);
}

// Refusals come before anything goes on the line.
TEST_F(SamPlusReplies, RefusalsSendNothing) {
    const RefusalCase cases[] = {
        {"key type 0C", [] { return MIFARE_SAMNXP_Authenticate(1, 2, 0x0C, 8, 3, 4, &out.card, &out.sam); },
         RCPL_InvalidParameter},
        {"re-authenticate, key type 00",
         [] { return MIFARE_SAMNXP_ReAuthenticate(1, 2, 0x00, 8, 3, 4, &out.card, &out.sam); }, RCPL_InvalidParameter},
        {"increment block 0", [] { return MIFARE_SAMNXP_Increment(0, kValue, &out.card, &out.sam, &out.write); },
         RCPL_InvalidParameter},
        {"increment trailer 3", [] { return MIFARE_SAMNXP_Increment(3, kValue, &out.card, &out.sam, &out.write); },
         RCPL_InvalidParameter},
        {"decrement trailer 7", [] { return MIFARE_SAMNXP_Decrement(7, kValue, &out.card, &out.sam, &out.write); },
         RCPL_InvalidParameter},
        {"decrement trailer 255", [] { return MIFARE_SAMNXP_Decrement(255, kValue, &out.card, &out.sam, &out.write); },
         RCPL_InvalidParameter},
        {"back-up from trailer 7", [] { return MIFARE_SAMNXP_BackUpValue(7, 5, &out.card, &out.sam, &out.write); },
         RCPL_InvalidParameter},
        {"back-up to block 0", [] { return MIFARE_SAMNXP_BackUpValue(5, 0, &out.card, &out.sam, &out.write); },
         RCPL_InvalidParameter},
        {"sam write without data", [] { return MIFARE_SAMNXP_WriteBlock(4, nullptr, &out.card, &out.sam, &out.write); },
         RCPL_Fail},
        {"sam read without status", [] { return MIFARE_SAMNXP_ReadBlock(4, nullptr, &out.sam, out.data); }, RCPL_Fail},
        {"plus read of 16 blocks", [] { return MFP_SL3_ReadBlock(0x33, 4, 16, &out.card, &out.sam, out.data); },
         RCPL_InvalidParameter},
        {"plus write of 16 blocks", [] { return MFP_SL3_WriteBlock(0xA1, 4, 16, kLong.data(), &out.card, &out.sam); },
         RCPL_InvalidParameter},
        // from 37 blocks the frame would run past the command buffer
        {"plus write of 37 blocks", [] { return MFP_SL3_WriteBlock(0xA1, 4, 37, kLong.data(), &out.card, &out.sam); },
         RCPL_InvalidParameter},
        {"plus authentication of 248 bytes",
         [] { return MFP_SL3_Authentication(1, 2, 0x4002, 248, kLong.data(), &out.card, &out.sam); },
         RCPL_InvalidParameter},
        {"plus change key of 248 bytes",
         [] { return MFP_SL3_ChangeKey(1, 2, 0x4002, 248, kLong.data(), &out.card, &out.sam); },
         RCPL_InvalidParameter},
        {"plus authentication without its data",
         [] { return MFP_SL3_Authentication(1, 2, 0x4002, 4, nullptr, &out.card, &out.sam); }, RCPL_Fail},
        {"plus virtual card without output",
         [] { return MFP_SL3_VirtualCardSupport(1, 2, 3, 4, kBlock, &out.card, &out.sam, nullptr); }, RCPL_Fail},
        {"sam select without AID", [] { return DESFIRE_SamSelectApplication(nullptr, &out.sam); }, RCPL_Fail},
        {"sam key entry without data", [] { return DESFIRE_SamGetKeyEntry(1, &out.length, &out.sam, nullptr); },
         RCPL_Fail},
    };
    expect_sends_nothing(cases, out);
}

// Statuses that refuse are the caller's to judge.
TEST_F(SamPlusReplies, RefusalStatusesStillReturnOk) {
    script.on(kSamClass, 0x04).reply(hexbytes("04 03 69 82 0A"));
    out.mark();
    ASSERT_EQ(MIFARE_SAMNXP_WriteBlock(4, kBlock, &out.card, &out.sam, &out.write), RCPL_Ok);
    EXPECT_EQ(out.card, 0x03);
    EXPECT_EQ(out.sam, 0x6982);
    EXPECT_EQ(out.write, 0x0A);
}

TEST_F(SamPlusReplies, FieldsComeFromTheirOffsets) {
    script.on(kSamClass, 0x03).reply(cat(hexbytes("13 00 90 00"), counting(16, 0x40)));
    script.on(kSamClass, 0x06).reply(hexbytes("04 00 90 00 5A"));
    script.on(kSamClass, 0x09).reply(hexbytes("02 69 85"));
    out.mark();
    ASSERT_EQ(MIFARE_SAMNXP_ReadBlock(4, &out.card, &out.sam, out.data), RCPL_Ok);
    EXPECT_EQ(out.card, 0x00);
    EXPECT_EQ(out.sam, 0x9000);
    EXPECT_EQ(Bytes(out.data, out.data + 17), cat(counting(16, 0x40), {0xEE}));
    ASSERT_EQ(MIFARE_SAMNXP_Increment(5, kValue, &out.card, &out.sam, &out.write), RCPL_Ok);
    EXPECT_EQ(out.write, 0x5A);
    // the kill answers the SAM status alone, at [5-6]
    ASSERT_EQ(MIFARE_SAMNXP_KillAuthentication(&out.sam), RCPL_Ok);
    EXPECT_EQ(out.sam, 0x6985);

    script.on(kPlusClass, 0x03).reply(cat(hexbytes("23 90 90 00"), counting(32, 0x60)));
    script.on(kPlusClass, 0x07).reply(hexbytes("01 90"));
    out.mark();
    ASSERT_EQ(MFP_SL3_ReadBlock(0x33, 0x0104, 2, &out.card, &out.sam, out.data), RCPL_Ok);
    EXPECT_EQ(out.card, 0x90);
    EXPECT_EQ(out.sam, 0x9000);
    EXPECT_EQ(Bytes(out.data, out.data + 33), cat(counting(32, 0x60), {0xEE}));
    out.mark();
    ASSERT_EQ(MFP_SL3_DeselectVirtualCard(&out.card), RCPL_Ok);
    EXPECT_EQ(out.card, 0x90);
}

// A status pair that says done promises the fields behind it.
TEST_F(SamPlusReplies, DoneWithoutItsFieldsIsDataWrong) {
    const AnswerCase cases[] = {
        {"sam read, done, half a block", kSamClass, 0x03, cat(hexbytes("0B 00 90 00"), counting(8)),
         [] { return MIFARE_SAMNXP_ReadBlock(4, &out.card, &out.sam, out.data); }, RCPL_DataWrong},
        {"sam read, refused, no block", kSamClass, 0x03, hexbytes("03 00 69 82"),
         [] { return MIFARE_SAMNXP_ReadBlock(4, &out.card, &out.sam, out.data); }, RCPL_Ok},
        {"sam write, done, no write status", kSamClass, 0x04, hexbytes("03 00 90 00"),
         [] { return MIFARE_SAMNXP_WriteBlock(4, kBlock, &out.card, &out.sam, &out.write); }, RCPL_DataWrong},
        {"sam status cut", kSamClass, 0x01, hexbytes("02 00 90"),
         [] { return MIFARE_SAMNXP_Authenticate(1, 2, 0x0A, 4, 3, 4, &out.card, &out.sam); }, RCPL_DataWrong},
        {"plus read, done, one block of two", kPlusClass, 0x03, cat(hexbytes("13 90 90 00"), counting(16)),
         [] { return MFP_SL3_ReadBlock(0x33, 4, 2, &out.card, &out.sam, out.data); }, RCPL_DataWrong},
        {"plus virtual card, done, count beyond the reply", kPlusClass, 0x06, hexbytes("14 90 90 00 01 02"),
         [] { return MFP_SL3_VirtualCardSupport(1, 2, 3, 4, kBlock, &out.card, &out.sam, out.data); },
         RCPL_DataWrong},
        {"sam key entry, done, count beyond the reply", kDesfireClass, 0x25, hexbytes("0E 90 00 01 02"),
         [] { return DESFIRE_SamGetKeyEntry(1, &out.length, &out.sam, out.data); }, RCPL_DataWrong},
    };
    expect_answers(cases, out);
}

// The virtual card's count at [4] counts itself, both statuses and the data.
TEST_F(SamPlusReplies, VirtualCardOutputFollowsItsOwnCount) {
    struct Case {
        const char* name;
        Bytes reply;
        size_t want;
    } cases[] = {
        {"count 4: no output", cat(hexbytes("04 90 90 00"), counting(16, 0x30)), 0},
        {"count 20: 16 bytes", cat(hexbytes("14 90 90 00"), counting(20, 0x30)), 16},
        {"refused, count beyond the reply: what arrived", cat(hexbytes("40 90 69 82"), counting(3, 0x30)), 3},
    };
    for (const Case& c : cases) {
        script.clear();
        script.on(kPlusClass, 0x06).reply(c.reply);
        out.mark();
        ASSERT_EQ(MFP_SL3_VirtualCardSupport(1, 2, 3, 4, kBlock, &out.card, &out.sam, out.data), RCPL_Ok) << c.name;
        EXPECT_EQ(Bytes(out.data, out.data + c.want + 1), cat(counting(c.want, 0x30), {0xEE})) << c.name;
    }
}

// The longest short reply fills the virtual card's 248 bytes, and no more.
TEST_F(SamPlusReplies, VirtualCardOutputStopsAtTheLongestReply) {
    script.on(kPlusClass, 0x06).reply(cat(hexbytes("FF 90 90 00"), counting(248)));
    out.mark();
    ASSERT_EQ(MFP_SL3_VirtualCardSupport(1, 2, 3, 4, kBlock, &out.card, &out.sam, out.data), RCPL_Ok);
    EXPECT_EQ(Bytes(out.data, out.data + 249), cat(counting(248), {0xEE}));
}

TEST_F(SamPlusReplies, DesfireSamEntriesFollowTheCount) {
    struct Case {
        const char* name;
        Bytes reply;
        uint8_t wantLength;
        size_t wantData;
    } cases[] = {
        {"count 2: no entry", hexbytes("02 90 00"), 2, 0},
        {"count 14: 12 bytes", cat(hexbytes("0E 90 00"), counting(12, 0x50)), 14, 12},
        {"refused, count 14, 3 arrived", cat(hexbytes("0E 6A 82"), counting(3, 0x50)), 5, 3},
    };
    for (const Case& c : cases) {
        script.clear();
        script.on(kDesfireClass, 0x25).reply(c.reply);
        out.mark();
        ASSERT_EQ(DESFIRE_SamGetKeyEntry(1, &out.length, &out.sam, out.data), RCPL_Ok) << c.name;
        EXPECT_EQ(out.length, c.wantLength) << c.name;
        EXPECT_EQ(Bytes(out.data, out.data + c.wantData + 1), cat(counting(c.wantData, 0x50), {0xEE})) << c.name;
    }
}

}  // namespace
