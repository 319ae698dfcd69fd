// MIFARE Classic commands against a scripted coupler: the frames they send,
// how they unpack the replies, and the argument checks that send nothing.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "fixtures.h"

namespace {

// Drives the MIFARE Classic calls against scripted replies, mostly from tables that pair a call
// with what is expected of it. One group compares the frames sent, another feeds replies and
// checks which output fields are filled and which stay marked, and a third passes bad arguments
// that must be refused. The calls in the tables write to the one shared object out, so a test has
// to mark it before it can tell untouched fields from old ones. Reply offsets count from the start
// of the library's reply, whose payload begins at offset 4: its first byte is a count, the status
// follows at 5, and further fields start at 6.
constexpr uint8_t kClass = 0x10;

// Six different bytes, so that the reversed order used for slot 31 gives a visibly different
// frame.
const uint8_t kKey[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
const uint8_t kKeyA[6] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
const uint8_t kKeyB[6] = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};
const uint8_t kAccess[4] = {0xFF, 0x07, 0x80, 0x69};
// Goes into the frame in this same order; the library does not turn the bytes round.
const uint8_t kValue[4] = {0x01, 0x02, 0x03, 0x04};
const uint8_t kSerial4[4] = {0x11, 0x22, 0x33, 0x44};
const uint8_t kSerial7[7] = {0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
// Long enough for the largest sector write of 240 bytes and for the 252-byte serial number that is
// still accepted.
const Bytes kData = counting(256);

// Outputs of the calls in the tables, marked before each case.
struct MifareFields {
    // The mark is 0xEE in each byte, so the replies below avoid that value where a written field
    // must be told from an untouched one.
    uint8_t status, type;
    uint8_t serial[4];
    // Has room for the 240 data bytes of a large sector and for a guard byte behind them, which
    // shows a copy that runs too far.
    uint8_t data[256];
    uint32_t value;
};
// At namespace scope, so the table lambdas can write to it without a capture. Its contents outlive
// a single test, which is why marking comes before a check for untouched fields.
Marked<MifareFields> out;

// A row holds name, call, class, command, payload and the payload size plus 2. In most payloads
// the first byte counts the bytes after it; Select sends the bare serial number, and Detect and
// Halt send nothing. Slot 30 gives 08, 06, the slot as 1E and six key bytes: 9 bytes, so 11. Slots
// 31 and 0xFF give 07, 0B and the reversed key without a slot: 8 bytes, so 10. For WriteSectorData
// the type sets the size: 0x08 sends 3 + 48 = 0x33 counted bytes, 0x18 sends 3 + 240 = 0xF3.
const FrameCase kFrames[] = {
    {"LoadKeyIntoSlot30", [] { return MIFARE_LoadReaderKeyIndex(30, kKey, &out.status); }, kClass, 0x01,
     hexbytes("08 06 1E 01 02 03 04 05 06"), 11},
    {"LoadKeyIntoSlot31GoesReversed", [] { return MIFARE_LoadReaderKeyIndex(31, kKey, &out.status); }, kClass, 0x01,
     hexbytes("07 0B 06 05 04 03 02 01"), 10},
    {"LoadKeyIntoSlotFFIsTheSameFrame", [] { return MIFARE_LoadReaderKeyIndex(0xFF, kKey, &out.status); }, kClass, 0x01,
     hexbytes("07 0B 06 05 04 03 02 01"), 10},
    {"SelectFourByteSerial", [] { return MIFARE_Select(kSerial4, 4, &out.status, out.data); }, kClass, 0x02,
     hexbytes("11 22 33 44"), 6},
    {"SelectSevenByteSerial", [] { return MIFARE_Select(kSerial7, 7, &out.status, out.data); }, kClass, 0x02,
     hexbytes("04 11 22 33 44 55 66"), 9},
    {"ChangeKey",
     [] { return MIFARE_ChangeKey(0x0A, 5, 3, 0x0B, kKeyA, kAccess, kKeyB, &out.type, out.serial, &out.status); },
     kClass, 0x03, hexbytes("14 0A 05 03 A0 A1 A2 A3 A4 A5 FF 07 80 69 B0 B1 B2 B3 B4 B5 0B"), 23},
    {"Detect", [] { return MIFARE_Detect(&out.status, &out.type, out.serial); }, kClass, 0x04, {}, 2},
    {"AuthenticateSendsSlotFF", [] { return MIFARE_Authenticate(5, 0x0B, 0xFF, &out.type, out.serial, &out.status); },
     kClass, 0x05, hexbytes("03 0B 05 FF"), 6},
    {"ReadBlock", [] { return MIFARE_ReadBlock(9, out.data, &out.status); }, kClass, 0x06, hexbytes("01 09"), 4},
    {"ReadSector", [] { return MIFARE_ReadSector(2, 0x0A, 7, &out.type, out.serial, out.data, &out.status); }, kClass, 0x07,
     hexbytes("03 0A 02 07"), 6},
    {"WriteBlock", [] { return MIFARE_WriteBlock(8, kData.data(), out.data, &out.status); }, kClass, 0x08,
     cat(hexbytes("11 08"), counting(16)), 20},
    {"Halt", [] { return MIFARE_Halt(); }, kClass, 0x09, {}, 2},
    {"Increment", [] { return MIFARE_IncrementValue(4, kValue, &out.value, &out.status); }, kClass, 0x0A,
     hexbytes("05 04 01 02 03 04"), 8},
    {"DecrementInALargeSector", [] { return MIFARE_DecrementValue(142, kValue, &out.value, &out.status); }, kClass, 0x0B,
     hexbytes("05 8E 01 02 03 04"), 8},
    {"BackUpRestore", [] { return MIFARE_BackUpRestoreValue(4, 5, &out.status); }, kClass, 0x0C, hexbytes("02 04 05"), 5},
    {"ReadFifteenBlocks", [] { return MIFARE_ReadMultipleBlock(4, 15, &out.status, out.data); }, kClass, 0x0D,
     hexbytes("02 04 0F"), 5},
    {"SimpleWriteBlock", [] { return MIFARE_SimpleWriteBlock(1, kData.data(), &out.status); }, kClass, 0x0E,
     cat(hexbytes("11 01"), counting(16)), 20},
    {"ReadSectorDataTakesKeyTypeFirst",
     [] { return MIFARE_ReadSectorData(0x0B, 3, 1, &out.status, &out.type, out.serial, out.data); }, kClass, 0x0F,
     hexbytes("03 0B 03 01"), 6},
    {"WriteSectorDataOfA1KCard", [] { return MIFARE_WriteSectorData(0x0A, 1, 2, kData.data(), 0x08, &out.status); },
     kClass, 0x10, cat(hexbytes("33 0A 01 02"), counting(48)), 54},
    {"WriteSectorDataOfAnyOtherType",
     [] { return MIFARE_WriteSectorData(0x0A, 33, 2, kData.data(), 0x18, &out.status); }, kClass, 0x10,
     cat(hexbytes("F3 0A 21 02"), counting(240)), 246},
};

// Adds nothing to FrameTest but a suite name of its own, to which the table above is bound.
class MifareFrames : public FrameTest {};

// One reply serves all rows: status 00, type 08, a serial number and 240 zeros. That is enough for
// the longest read in the table, 15 blocks of 16 bytes, which starts right after the status.
TEST_P(MifareFrames, SendsItsPayload) {
    out.mark();
    // a success status promises the fields: zeros stand for the data
    expect_sent(cat(hexbytes("06 00 08 C1 4D 1F 2A"), Bytes(240, 0x00)));
}

INSTANTIATE_TEST_SUITE_P(All, MifareFrames, testing::ValuesIn(frame_runs(kFrames)), frame_run_name);

// ------------------------------------------------------- reply unpacking

using MifareReplies = CouplerTest;

// A call together with the command it sends. The scripted reply is registered under cmd, so cmd
// must match what call really puts into its frame. The status table further down uses the same
// type.
struct IdentityCase {
    const char* name;
    uint8_t cmd;
    std::function<ResultCode()> call;
};

// The argument order differs between these calls, but their replies all begin with status, type
// and serial number, so a single reply and a single set of checks fit each row.
const IdentityCase kIdentities[] = {
    {"Detect", 0x04, [] { return MIFARE_Detect(&out.status, &out.type, out.serial); }},
    {"Authenticate", 0x05, [] { return MIFARE_Authenticate(1, 0x0A, 0, &out.type, out.serial, &out.status); }},
    {"ChangeKey", 0x03,
     [] { return MIFARE_ChangeKey(0x0A, 1, 0, 0x0A, kKeyA, kAccess, kKeyB, &out.type, out.serial, &out.status); }},
    {"ReadSector", 0x07, [] { return MIFARE_ReadSector(1, 0x0A, 0, &out.type, out.serial, out.data, &out.status); }},
    {"ReadSectorData", 0x0F,
     [] { return MIFARE_ReadSectorData(0x0A, 1, 0, &out.status, &out.type, out.serial, out.data); }},
};

// CouplerTest is not a parameterised fixture, so WithParamInterface is mixed in to supply
// GetParam().
class MifareIdentity : public CouplerTest, public testing::WithParamInterface<IdentityCase> {};

// A refused authentication is the card's verdict, not the library's.
TEST_P(MifareIdentity, StatusTypeAndSerialFromTheReply) {
    // After the count 06 come status 02 at offset 5, type 18 at offset 6 and the serial number at
    // 7 to 10. The status has to be an error: with 00, the two sector reads would also demand
    // their data, which this short reply lacks.
    script.on(kClass, GetParam().cmd).reply(hexbytes("06 02 18 C1 4D 1F 2A"));
    out.mark();
    ASSERT_EQ(GetParam().call(), RCPL_Ok);
    EXPECT_EQ(out.status, 0x02);
    EXPECT_EQ(out.type, 0x18);
    EXPECT_EQ(hexstring(Bytes(out.serial, out.serial + 4)), "C1 4D 1F 2A");
}

// The row names become test names, so they must be unique within the table and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(All, MifareIdentity, testing::ValuesIn(kIdentities),
                         [](const testing::TestParamInfo<IdentityCase>& i) { return std::string(i.param.name); });

// The card status at offset 5, of a value that no unread field reads as.
const IdentityCase kStatuses[] = {
    {"LoadKey", 0x01, [] { return MIFARE_LoadReaderKeyIndex(1, kKey, &out.status); }},
    {"ReadBlock", 0x06, [] { return MIFARE_ReadBlock(4, out.data, &out.status); }},
    {"WriteBlock", 0x08, [] { return MIFARE_WriteBlock(4, kData.data(), out.data, &out.status); }},
    {"SimpleWriteBlock", 0x0E, [] { return MIFARE_SimpleWriteBlock(4, kData.data(), &out.status); }},
    {"Increment", 0x0A, [] { return MIFARE_IncrementValue(5, kValue, &out.value, &out.status); }},
    {"Decrement", 0x0B, [] { return MIFARE_DecrementValue(5, kValue, &out.value, &out.status); }},
    {"BackUpRestore", 0x0C, [] { return MIFARE_BackUpRestoreValue(5, 6, &out.status); }},
    {"WriteSectorData", 0x10, [] { return MIFARE_WriteSectorData(0x0A, 1, 1, kData.data(), 0x08, &out.status); }},
};

// A second class over the same case type keeps the two tables apart: each suite runs its own test
// with its own rows.
class MifareStatus : public CouplerTest, public testing::WithParamInterface<IdentityCase> {};

TEST_P(MifareStatus, ComesFromOffsetFive) {
    // 7A differs from both the zeros around it and the 0xEE mark, so no neighbouring byte can pass
    // for it. As it is an error status, the rows that expect a block or a value accept the reply
    // without one. The leading 00 shows that the count byte does not decide how the status is
    // read.
    script.on(kClass, GetParam().cmd).reply(hexbytes("00 7A 00 00 00 00"));
    out.mark();
    ASSERT_EQ(GetParam().call(), RCPL_Ok);
    EXPECT_EQ(out.status, 0x7A);
}

INSTANTIATE_TEST_SUITE_P(All, MifareStatus, testing::ValuesIn(kStatuses),
                         [](const testing::TestParamInfo<IdentityCase>& i) { return std::string(i.param.name); });

TEST_F(MifareReplies, ReadSectorCopiesSixtyFourBytesFromOffsetEleven) {
    // The count 0x46 is 70: status, type, four serial bytes and 64 data bytes. With the payload at
    // offset 4, the data starts at 4 + 1 + 1 + 1 + 4 = 11.
    script.on(kClass, 0x07).reply(cat(hexbytes("46 00 08 C1 4D 1F 2A"), counting(64, 0x40)));
    out.mark();
    ASSERT_EQ(MIFARE_ReadSector(1, 0x0A, 0, &out.type, out.serial, out.data, &out.status), RCPL_Ok);
    EXPECT_EQ(Bytes(out.data, out.data + 64), counting(64, 0x40));
    // The first byte behind the sector still carries the mark, so exactly 64 bytes were copied.
    EXPECT_EQ(out.data[64], 0xEE);
}

TEST_F(MifareReplies, ReadSectorDataLengthFollowsTheTypeInTheReply) {
    // a 1K card: 48 bytes
    script.on(kClass, 0x0F).reply(cat(hexbytes("36 00 08 C1 4D 1F 2A"), counting(48, 0x10))).times(1);
    out.mark();
    ASSERT_EQ(MIFARE_ReadSectorData(0x0A, 1, 0, &out.status, &out.type, out.serial, out.data), RCPL_Ok);
    EXPECT_EQ(Bytes(out.data, out.data + 48), counting(48, 0x10));
    // A 1K caller may own just 48 bytes, so byte 48 must stay untouched.
    EXPECT_EQ(out.data[48], 0xEE);

    // a 4K card: 240 bytes, even for a 4-block sector
    for (uint8_t type : {0x18, 0x38}) {
        // Drops the rule of the round before, so that this round's type is the one answered.
        script.clear();
        // The count 0xF6 is 246: status, type, four serial bytes and 240 data bytes.
        script.on(kClass, 0x0F).reply(cat(cat(hexbytes("F6 00"), {type}), cat(hexbytes("C1 4D 1F 2A"), counting(240, 0x10))));
        // Without a new mark, the bytes left by type 0x18 would let type 0x38 pass even if nothing
        // were copied.
        out.mark();
        ASSERT_EQ(MIFARE_ReadSectorData(0x0A, 1, 0, &out.status, &out.type, out.serial, out.data), RCPL_Ok);
        EXPECT_EQ(Bytes(out.data, out.data + 240), counting(240, 0x10));
        EXPECT_EQ(out.data[240], 0xEE);
    }
}

// A type the header gives no size for: the caller's buffer may hold only
// 48 bytes, so none is written, and a success status without its data is a
// malformed reply.
TEST_F(MifareReplies, ReadSectorDataRefusesATypeOfNoKnownSize) {
    // The rows differ in status, type and length. A success status with one of these types is
    // refused whether 240 or 48 bytes arrive, so the length of the reply does not stand in for the
    // type. With error status 05 the call succeeds, as no data is promised, and still copies none.
    const struct {
        const char* name;
        Bytes reply;
        ResultCode rc;
    } cases[] = {
        {"type 00, 240 bytes", cat(hexbytes("F6 00 00 C1 4D 1F 2A"), counting(240, 0x10)), RCPL_DataWrong},
        {"type 88, 240 bytes", cat(hexbytes("F6 00 88 C1 4D 1F 2A"), counting(240, 0x10)), RCPL_DataWrong},
        {"type 6F, 240 bytes", cat(hexbytes("F6 00 6F C1 4D 1F 2A"), counting(240, 0x10)), RCPL_DataWrong},
        {"type 28, 48 bytes", cat(hexbytes("36 00 28 C1 4D 1F 2A"), counting(48, 0x10)), RCPL_DataWrong},
        {"error status, type 00", cat(hexbytes("F6 05 00 C1 4D 1F 2A"), counting(240, 0x10)), RCPL_Ok},
    };
    for (const auto& c : cases) {
        script.clear();
        script.on(kClass, 0x0F).reply(c.reply);
        out.mark();
        EXPECT_EQ(MIFARE_ReadSectorData(0x0A, 1, 0, &out.status, &out.type, out.serial, out.data), c.rc) << c.name;
        // Holds for each row, the accepted error reply included: no sector data reaches the
        // caller.
        EXPECT_EQ(out.data[0], 0xEE) << c.name;
        // A malformed reply must leave status, type and serial number alone as well. The error row
        // is left out, because there the status is written.
        if (c.rc == RCPL_DataWrong) {
            EXPECT_TRUE(out.untouched()) << c.name;
        }
    }
}

// A refusal answered with the status alone reads as type 0, which would ask
// for 240 bytes: only what arrived is copied, so a 48-byte buffer is safe.
TEST_F(MifareReplies, ReadSectorDataCopiesNothingThatDidNotArrive) {
    // Count 01 and status 02, and nothing behind them.
    script.on(kClass, 0x0F).reply(hexbytes("01 02"));
    out.mark();
    ASSERT_EQ(MIFARE_ReadSectorData(0x0A, 1, 0, &out.status, &out.type, out.serial, out.data), RCPL_Ok);
    EXPECT_EQ(out.status, 0x02);
    // an error status: what the reply does not reach stays as it was
    EXPECT_EQ(out.type, 0xEE);
    // The serial number is left marked rather than filled from bytes behind the end of the reply.
    EXPECT_EQ(hexstring(Bytes(out.serial, out.serial + 4)), "EE EE EE EE");
    EXPECT_EQ(out.data[0], 0xEE);
}

TEST_F(MifareReplies, BlocksComeFromOffsetSix) {
    // The three replies start at 0x80, 0x90 and 0xA0, so a block left over from an earlier call
    // cannot pass for the next one.
    script.on(kClass, 0x06).reply(cat(hexbytes("11 00"), counting(16, 0x80)));
    script.on(kClass, 0x08).reply(cat(hexbytes("11 00"), counting(16, 0x90)));
    script.on(kClass, 0x0D).reply(cat(hexbytes("31 00"), counting(48, 0xA0)));
    out.mark();
    ASSERT_EQ(MIFARE_ReadBlock(4, out.data, &out.status), RCPL_Ok);
    // Seventeen bytes are compared: the block and one guard byte. The later calls need no new
    // mark, since the bytes behind the first block are still untouched.
    EXPECT_EQ(Bytes(out.data, out.data + 17), cat(counting(16, 0x80), {0xEE}));
    ASSERT_EQ(MIFARE_WriteBlock(4, kData.data(), out.data, &out.status), RCPL_Ok);
    EXPECT_EQ(Bytes(out.data, out.data + 17), cat(counting(16, 0x90), {0xEE}));
    ASSERT_EQ(MIFARE_ReadMultipleBlock(4, 3, &out.status, out.data), RCPL_Ok);
    // Three blocks make 48 bytes, and byte 48 is the guard.
    EXPECT_EQ(Bytes(out.data, out.data + 49), cat(counting(48, 0xA0), {0xEE}));
}

TEST_F(MifareReplies, ReadingNoBlocksWritesOnlyTheStatus) {
    script.on(kClass, 0x0D).reply(hexbytes("01 05"));
    out.mark();
    // A null buffer is accepted here because zero blocks leave nothing to copy; the refusal table
    // has the same call with one block, which fails.
    ASSERT_EQ(MIFARE_ReadMultipleBlock(4, 0, &out.status, nullptr), RCPL_Ok);
    EXPECT_EQ(out.status, 0x05);
}

TEST_F(MifareReplies, ValueResultIsLeastSignificantByteFirst) {
    // The count 05 covers the status and four value bytes; 78 56 34 12 reads as 0x12345678.
    script.on(kClass, 0x0A).reply(hexbytes("05 00 78 56 34 12"));
    // With the top bit set, the result must still come out as the unsigned 0xFFFFFFFF.
    script.on(kClass, 0x0B).reply(hexbytes("05 00 FF FF FF FF"));
    ASSERT_EQ(MIFARE_IncrementValue(4, kValue, &out.value, &out.status), RCPL_Ok);
    EXPECT_EQ(out.value, 0x12345678u);
    ASSERT_EQ(MIFARE_DecrementValue(4, kValue, &out.value, &out.status), RCPL_Ok);
    EXPECT_EQ(out.value, 0xFFFFFFFFu);
}

TEST_F(MifareReplies, SelectReturnsTheSerialFromOffsetSeven) {
    // The count 09 covers the status, the byte 44 and seven serial bytes. The serial number starts
    // behind 44, at offset 4 + 3 = 7.
    script.on(kClass, 0x02).reply(hexbytes("09 00 44 04 11 22 33 44 55 66"));
    out.mark();
    ASSERT_EQ(MIFARE_Select(kSerial7, 7, &out.status, out.data), RCPL_Ok);
    EXPECT_EQ(out.status, 0x00);
    // The eighth byte is the guard: the seven serial bytes are copied and 44 is not among them.
    EXPECT_EQ(Bytes(out.data, out.data + 8), hexbytes("04 11 22 33 44 55 66 EE"));
}

TEST_F(MifareReplies, SelectCopiesNoMoreThanTheReplyHolds) {
    // Seven serial bytes were sent but two come back. The error status makes the short reply
    // acceptable, and the copy ends with the reply: the third byte keeps its mark.
    script.on(kClass, 0x02).reply(hexbytes("04 01 44 04 11"));
    out.mark();
    ASSERT_EQ(MIFARE_Select(kSerial7, 7, &out.status, out.data), RCPL_Ok);
    EXPECT_EQ(out.status, 0x01);
    EXPECT_EQ(Bytes(out.data, out.data + 3), hexbytes("04 11 EE"));
}

// ---------------------------------------------------------- LEN rules

// Every call, with each output marked.
const std::pair<const char*, std::function<ResultCode()>> kAllCalls[] = {
    {"Detect", [] { return MIFARE_Detect(&out.status, &out.type, out.serial); }},
    {"Halt", [] { return MIFARE_Halt(); }},
    {"Select", [] { return MIFARE_Select(kSerial4, 4, &out.status, out.data); }},
    {"LoadKey", [] { return MIFARE_LoadReaderKeyIndex(1, kKey, &out.status); }},
    {"Authenticate", [] { return MIFARE_Authenticate(1, 0x0A, 1, &out.type, out.serial, &out.status); }},
    {"ReadBlock", [] { return MIFARE_ReadBlock(4, out.data, &out.status); }},
    {"ReadMultiple", [] { return MIFARE_ReadMultipleBlock(4, 2, &out.status, out.data); }},
    {"WriteBlock", [] { return MIFARE_WriteBlock(4, kData.data(), out.data, &out.status); }},
    {"SimpleWrite", [] { return MIFARE_SimpleWriteBlock(4, kData.data(), &out.status); }},
    {"Increment", [] { return MIFARE_IncrementValue(5, kValue, &out.value, &out.status); }},
    {"Decrement", [] { return MIFARE_DecrementValue(5, kValue, &out.value, &out.status); }},
    {"BackUp", [] { return MIFARE_BackUpRestoreValue(5, 6, &out.status); }},
    {"ReadSector", [] { return MIFARE_ReadSector(1, 0x0A, 1, &out.type, out.serial, out.data, &out.status); }},
    {"ReadSectorData", [] { return MIFARE_ReadSectorData(0x0A, 1, 1, &out.status, &out.type, out.serial, out.data); }},
    {"WriteSectorData", [] { return MIFARE_WriteSectorData(0x0A, 1, 1, kData.data(), 0x08, &out.status); }},
    {"ChangeKey",
     [] { return MIFARE_ChangeKey(0x0A, 1, 1, 0x0B, kKeyA, kAccess, kKeyB, &out.type, out.serial, &out.status); }},
};

TEST_F(MifareReplies, LenBelowThreeIsDataWrongAndWritesNothing) {
    // Commands 0x01 to 0x10 cover the calls in the table. A reply without payload has LEN 2, one
    // short of the smallest accepted.
    for (uint8_t cmd = 0x01; cmd <= 0x10; ++cmd) script.on(kClass, cmd).reply({});
    for (const auto& [name, call] : kAllCalls) {
        out.mark();
        // Halt is held to this rule too, although it has no status to hand back.
        EXPECT_EQ(call(), RCPL_DataWrong) << name;
        EXPECT_TRUE(out.untouched()) << name;
    }
}

// The coupler restarting in the middle answers 0x10 alone: it carries no LEN.
TEST_F(MifareReplies, ASingleByteReplyIsDataWrong) {
    // Unlike the empty payload above, this reply consists of the one byte 0x10, so there is no
    // length that could be checked.
    for (uint8_t cmd = 0x01; cmd <= 0x10; ++cmd) script.on(kClass, cmd).reply_status(0x10);
    for (const auto& [name, call] : kAllCalls) {
        out.mark();
        EXPECT_EQ(call(), RCPL_DataWrong) << name;
        EXPECT_TRUE(out.untouched()) << name;
    }
}

// LEN 3 passes the length rule, but holds no status: no verdict, no success.
TEST_F(MifareReplies, LenThreeWithoutAStatusIsDataWrong) {
    // One payload byte makes LEN 3, but it sits at offset 4, where the count belongs; the status
    // would be at offset 5.
    for (uint8_t cmd = 0x01; cmd <= 0x10; ++cmd) script.on(kClass, cmd).reply({0x01});
    for (const auto& [name, call] : kAllCalls) {
        out.mark();
        // Halt has no status output and so nothing to miss in this reply. The name is a char
        // pointer, so it is turned into a string to compare its text and not its address.
        EXPECT_EQ(call(), std::string(name) == "Halt" ? RCPL_Ok : RCPL_DataWrong) << name;
        if (std::string(name) != "Halt") {
            EXPECT_EQ(out.status, 0xEE) << name;
        }
    }
}

// A success status promises the fields behind it; an error status does not.
TEST_F(MifareReplies, SuccessWithoutItsFieldsIsDataWrong) {
    // The count byte says 11, or 17 bytes, in each row, so what decides is how much really
    // arrived: with status 00, 8 bytes are refused and 16 accepted, while error status 04 needs
    // none.
    struct Case {
        const char* name;
        Bytes reply;
        ResultCode want;
    } cases[] = {
        {"status 00, no block", hexbytes("11 00"), RCPL_DataWrong},
        {"status 00, half a block", cat(hexbytes("11 00"), counting(8)), RCPL_DataWrong},
        {"status 00, the block", cat(hexbytes("11 00"), counting(16)), RCPL_Ok},
        {"error status, no block", hexbytes("11 04"), RCPL_Ok},
    };
    for (const Case& c : cases) {
        script.clear();
        script.on(kClass, 0x06).reply(c.reply);
        out.mark();
        EXPECT_EQ(MIFARE_ReadBlock(4, out.data, &out.status), c.want) << c.name;
        if (c.want != RCPL_Ok) {
            // The status came with the reply but is held back: a caller that looks at the status
            // alone must not find a success there.
            EXPECT_EQ(out.status, 0xEE) << c.name << ": nothing written";
        } else if (c.reply.size() == 2) {
            // A reply of two bytes is the error row, which has no block to copy.
            EXPECT_EQ(out.data[0], 0xEE) << c.name;
        }
    }
}

// -------------------------------------------------------- argument checks

const RefusalCase kRefusals[] = {
    {"AuthenticateKeyTypeC", [] { return MIFARE_Authenticate(1, 0x0C, 0, &out.type, out.serial, &out.status); },
     RCPL_InvalidParameter},
    {"AuthenticateSlot32", [] { return MIFARE_Authenticate(1, 0x0A, 32, &out.type, out.serial, &out.status); },
     RCPL_InvalidParameter},
    {"AuthenticateSector40", [] { return MIFARE_Authenticate(40, 0x0A, 0, &out.type, out.serial, &out.status); },
     RCPL_InvalidParameter},
    {"ReadSectorSlotFF",
     [] { return MIFARE_ReadSector(1, 0x0A, 0xFF, &out.type, out.serial, out.data, &out.status); },
     RCPL_InvalidParameter},
    {"ReadSectorSector40", [] { return MIFARE_ReadSector(40, 0x0B, 0, &out.type, out.serial, out.data, &out.status); },
     RCPL_InvalidParameter},
    {"ReadSectorKeyTypeC",
     [] { return MIFARE_ReadSector(1, 0x0C, 0, &out.type, out.serial, out.data, &out.status); },
     RCPL_InvalidParameter},
    {"ReadSectorSlot32", [] { return MIFARE_ReadSector(1, 0x0A, 32, &out.type, out.serial, out.data, &out.status); },
     RCPL_InvalidParameter},
    {"ReadSectorDataSlotFF",
     [] { return MIFARE_ReadSectorData(0x0A, 1, 0xFF, &out.status, &out.type, out.serial, out.data); },
     RCPL_InvalidParameter},
    {"ReadSectorDataKeyType0",
     [] { return MIFARE_ReadSectorData(0x00, 1, 0, &out.status, &out.type, out.serial, out.data); },
     RCPL_InvalidParameter},
    {"ReadSectorDataSector40",
     [] { return MIFARE_ReadSectorData(0x0A, 40, 0, &out.status, &out.type, out.serial, out.data); },
     RCPL_InvalidParameter},
    {"ReadSectorDataSlot32",
     [] { return MIFARE_ReadSectorData(0x0B, 1, 32, &out.status, &out.type, out.serial, out.data); },
     RCPL_InvalidParameter},
    {"WriteSectorDataSlotFF", [] { return MIFARE_WriteSectorData(0x0A, 1, 0xFF, kData.data(), 0x08, &out.status); },
     RCPL_InvalidParameter},
    {"WriteSectorDataSector40", [] { return MIFARE_WriteSectorData(0x0A, 40, 0, kData.data(), 0x08, &out.status); },
     RCPL_InvalidParameter},
    {"WriteSectorDataKeyTypeC", [] { return MIFARE_WriteSectorData(0x0C, 1, 0, kData.data(), 0x08, &out.status); },
     RCPL_InvalidParameter},
    {"WriteSectorDataSlot32", [] { return MIFARE_WriteSectorData(0x0A, 1, 32, kData.data(), 0x08, &out.status); },
     RCPL_InvalidParameter},
    {"ChangeKeySlotFF",
     [] { return MIFARE_ChangeKey(0x0A, 1, 0xFF, 0x0B, kKeyA, kAccess, kKeyB, &out.type, out.serial, &out.status); },
     RCPL_InvalidParameter},
    {"ChangeKeySecondKeyTypeC",
     [] { return MIFARE_ChangeKey(0x0A, 1, 0, 0x0C, kKeyA, kAccess, kKeyB, &out.type, out.serial, &out.status); },
     RCPL_InvalidParameter},
    {"ChangeKeyKeyTypeC",
     [] { return MIFARE_ChangeKey(0x0C, 1, 0, 0x0B, kKeyA, kAccess, kKeyB, &out.type, out.serial, &out.status); },
     RCPL_InvalidParameter},
    {"ChangeKeySector40",
     [] { return MIFARE_ChangeKey(0x0A, 40, 0, 0x0B, kKeyA, kAccess, kKeyB, &out.type, out.serial, &out.status); },
     RCPL_InvalidParameter},
    {"ChangeKeySlot32",
     [] { return MIFARE_ChangeKey(0x0A, 1, 32, 0x0B, kKeyA, kAccess, kKeyB, &out.type, out.serial, &out.status); },
     RCPL_InvalidParameter},
    {"LoadKeySlot32", [] { return MIFARE_LoadReaderKeyIndex(32, kKey, &out.status); }, RCPL_InvalidParameter},
    {"LoadKeySlotFE", [] { return MIFARE_LoadReaderKeyIndex(0xFE, kKey, &out.status); }, RCPL_InvalidParameter},
    {"IncrementManufacturerBlock", [] { return MIFARE_IncrementValue(0, kValue, &out.value, &out.status); },
     RCPL_InvalidParameter},
    {"IncrementTrailer3", [] { return MIFARE_IncrementValue(3, kValue, &out.value, &out.status); },
     RCPL_InvalidParameter},
    {"IncrementTrailer7", [] { return MIFARE_IncrementValue(7, kValue, &out.value, &out.status); },
     RCPL_InvalidParameter},
    {"IncrementTrailer127", [] { return MIFARE_IncrementValue(127, kValue, &out.value, &out.status); },
     RCPL_InvalidParameter},
    {"IncrementTrailer143", [] { return MIFARE_IncrementValue(143, kValue, &out.value, &out.status); },
     RCPL_InvalidParameter},
    {"IncrementTrailer255", [] { return MIFARE_IncrementValue(255, kValue, &out.value, &out.status); },
     RCPL_InvalidParameter},
    {"DecrementTrailer159", [] { return MIFARE_DecrementValue(159, kValue, &out.value, &out.status); },
     RCPL_InvalidParameter},
    {"DecrementManufacturerBlock", [] { return MIFARE_DecrementValue(0, kValue, &out.value, &out.status); },
     RCPL_InvalidParameter},
    {"BackUpAcrossSectors", [] { return MIFARE_BackUpRestoreValue(4, 8, &out.status); }, RCPL_InvalidParameter},
    {"BackUpFromBlock0", [] { return MIFARE_BackUpRestoreValue(0, 1, &out.status); }, RCPL_InvalidParameter},
    {"BackUpToBlock0", [] { return MIFARE_BackUpRestoreValue(1, 0, &out.status); }, RCPL_InvalidParameter},
    {"BackUpAbove63", [] { return MIFARE_BackUpRestoreValue(64, 65, &out.status); }, RCPL_InvalidParameter},
    {"BackUpFromTrailer", [] { return MIFARE_BackUpRestoreValue(7, 5, &out.status); }, RCPL_InvalidParameter},
    {"BackUpToTrailer63", [] { return MIFARE_BackUpRestoreValue(61, 63, &out.status); }, RCPL_InvalidParameter},
    {"BackUpFromTrailer3", [] { return MIFARE_BackUpRestoreValue(3, 2, &out.status); }, RCPL_InvalidParameter},
    {"BackUpToTrailer3", [] { return MIFARE_BackUpRestoreValue(2, 3, &out.status); }, RCPL_InvalidParameter},
    {"ReadSixteenBlocks", [] { return MIFARE_ReadMultipleBlock(4, 16, &out.status, out.data); },
     RCPL_InvalidParameter},
    {"SelectSerialOf253", [] { return MIFARE_Select(kData.data(), 253, &out.status, out.data); },
     RCPL_InvalidParameter},
    {"SelectWithoutSerial", [] { return MIFARE_Select(nullptr, 4, &out.status, out.data); }, RCPL_Fail},
    // a missing serial number is refused first, whatever its length
    {"SelectWithoutSerialOf253", [] { return MIFARE_Select(nullptr, 253, &out.status, out.data); }, RCPL_Fail},
    {"SelectWithoutOutput", [] { return MIFARE_Select(kSerial4, 4, &out.status, nullptr); }, RCPL_Fail},
    {"LoadKeyWithoutKey", [] { return MIFARE_LoadReaderKeyIndex(1, nullptr, &out.status); }, RCPL_Fail},
    {"ReadBlockWithoutData", [] { return MIFARE_ReadBlock(4, nullptr, &out.status); }, RCPL_Fail},
    {"ReadMultipleWithoutData", [] { return MIFARE_ReadMultipleBlock(4, 1, &out.status, nullptr); }, RCPL_Fail},
    {"IncrementWithoutValue", [] { return MIFARE_IncrementValue(5, nullptr, &out.value, &out.status); }, RCPL_Fail},
    {"ChangeKeyWithoutKeyB",
     [] { return MIFARE_ChangeKey(0x0A, 1, 0, 0x0B, kKeyA, kAccess, nullptr, &out.type, out.serial, &out.status); },
     RCPL_Fail},
    {"DetectWithoutStatus", [] { return MIFARE_Detect(nullptr, &out.type, out.serial); }, RCPL_Fail},
};

// The rows follow two codes: RCPL_Fail for a missing pointer, RCPL_InvalidParameter for a value
// out of range. Sectors end at 39 and slots at 31; 0xFF also names a slot for LoadReaderKeyIndex
// and Authenticate, but not for the sector commands and ChangeKey. Value calls refuse block 0 and
// trailers, which are every fourth block below 128 (3, 7, 127) and every sixteenth from there on
// (143, 159, 255). BackUpRestore also keeps source and target in one sector and below block 64.
class MifareRefusals : public RefusalTest {};

// Valid rows of the same kind are sent by the frame table and by the edge test below, so the two
// sides together fix where each limit lies.
TEST_P(MifareRefusals, SendNothing) { expect_refused(out); }

INSTANTIATE_TEST_SUITE_P(All, MifareRefusals, testing::ValuesIn(kRefusals), refusal_case_name);

// The edges of the same rules that do go out.
TEST_F(MifareReplies, EdgesOfTheRulesAreSent) {
    // A success status needs its four value bytes, or the increment would end as a malformed reply
    // although its block is valid.
    script.on(kClass, 0x0A).reply(hexbytes("05 00 00 00 00 00"));
    script.on(kClass, 0x0C).reply(hexbytes("01 00"));
    // a 252-byte serial cannot come back in a short reply: a refusal answers
    script.on(kClass, 0x02).reply(hexbytes("01 01"));
    // Block 1 follows the manufacturer block, 4 opens sector 1, 128 opens the first 16-block
    // sector, and 142 is the last one before its trailer 143.
    for (uint8_t block : {1, 4, 128, 142}) {
        // Without this, the frame of the block before would satisfy the check that something was
        // sent.
        clear_sent();
        EXPECT_EQ(MIFARE_IncrementValue(block, kValue, &out.value, &out.status), RCPL_Ok) << int(block);
        EXPECT_FALSE(sent().empty()) << int(block);
    }
    // Blocks 62 and 61 are data blocks of sector 15, which ends with trailer 63. The target may
    // lie below the source.
    EXPECT_EQ(MIFARE_BackUpRestoreValue(62, 61, &out.status), RCPL_Ok);
    clear_sent();
    EXPECT_EQ(MIFARE_Select(kData.data(), 252, &out.status, out.data), RCPL_Ok);
    // The second byte of the frame is LEN: 252 serial bytes plus 2 give 254. This is the longest
    // serial number accepted, as 253 is refused.
    EXPECT_EQ(sent()[1], 254);
}

// Uses no fixture, so no coupler is set up here, and closing first makes the outcome independent
// of the tests that ran before. The calls in the table have valid arguments, so the error comes
// from the closed connection and not from an argument check.
TEST(MifareClosed, EveryCallIsOpenComError) {
    CPL_Close();
    for (const auto& [name, call] : kAllCalls) EXPECT_EQ(call(), RCPL_OpenCOMError) << name;
}

}  // namespace
