// MIFARE Ultralight, Ultralight C and EV1 commands against a scripted
// coupler: their frames, their reply fields, the rule that outputs are
// written only when every output pointer is given, and the refusals.
#include <gtest/gtest.h>

#include <functional>

#include "fixtures.h"

namespace {

// The class byte shared by every command in these tables; the command byte beside it tells them
// apart.
constexpr uint8_t kClass = 0x16;

const uint8_t kPage[4] = {0x01, 0x02, 0x03, 0x04};
const uint8_t kPassword[4] = {0xA1, 0xB2, 0xC3, 0xD4};
const uint8_t kDiversify[7] = {0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
// Longer than the largest length passed with it, 251, so the refusal cases hand over a buffer that
// really holds the bytes they announce. Its first n bytes equal counting(n, 0x20), which is how
// the expected payloads are built.
const Bytes kLong = counting(256, 0x20);

// Outputs of the calls, marked before each case.
struct UltralightFields {
    uint8_t status, length, card, flag;
    uint16_t word;
    uint32_t counter;
    uint8_t password[4], pack[2];
    // Larger than the 250 bytes a reply can deliver, so the byte after the longest copy is still
    // inside the array and can be checked for its mark.
    uint8_t data[300];
};
// Shared at namespace level because the calls in the tables are lambdas without captures. Every
// case must call mark() again, or the values left by the case before it would count as written.
Marked<UltralightFields> out;

// Each row gives a name, the call, the class and command bytes, the payload expected after them
// and the frame's length byte. That length counts class, command and payload: ReadCounter has one
// payload byte, so 3. The longest rows both reach 254: a write carries 2 + 250 payload bytes, an
// Ultralight C authentication 3 + 249, and class and command add 2. This is why the two limits
// differ by one.
const FrameCase kFrames[] = {
    {"Identify", [] { return MFUL_Identify(0x26, &out.status); }, kClass, 0x00, hexbytes("26"), 3},
    {"Read", [] { return MFUL_Read(0x04, 0x30, &out.status, &out.length, out.data); }, kClass, 0x22, hexbytes("04 30"), 4},
    {"WriteFourBytes", [] { return MFUL_Write(0x05, 4, kPage, &out.status, &out.length, out.data); }, kClass, 0x23,
     hexbytes("05 04 01 02 03 04"), 8},
    {"WriteOf250Bytes", [] { return MFUL_Write(0x05, 250, kLong.data(), &out.status, &out.length, out.data); }, kClass, 0x23,
     cat(hexbytes("05 FA"), counting(250, 0x20)), 254},
    {"WriteOfNothing", [] { return MFUL_Write(0x05, 0, nullptr, &out.status, &out.length, out.data); }, kClass, 0x23,
     hexbytes("05 00"), 4},
    {"AuthenticateCWithSevenBytes",
     [] { return MFULC_Authenticate(0x01, 0x02, 7, kDiversify, &out.card, &out.word); }, kClass, 0x24,
     cat(hexbytes("01 02 07"), Bytes(kDiversify, kDiversify + 7)), 12},
    {"AuthenticateCOf249Bytes", [] { return MFULC_Authenticate(0x01, 0x02, 249, kLong.data(), &out.card, &out.word); },
     kClass, 0x24, cat(hexbytes("01 02 F9"), counting(249, 0x20)), 254},
    {"WriteKeyFromSam", [] { return MFULC_WriteKeyFromSAM(0x03, 0x04, 0, nullptr, &out.card, &out.word); }, kClass, 0x25,
     hexbytes("03 04 00"), 5},
    {"PasswordInOrder", [] { return MFULEV1_PasswordAuthenticate(kPassword, &out.status, out.pack); }, kClass, 0x26,
     hexbytes("A1 B2 C3 D4"), 6},
    {"ReadCounter", [] { return MFULEV1_ReadCounter(0x02, &out.status, &out.counter); }, kClass, 0x27, hexbytes("02"), 3},
    // the low 24 bits, most significant first; bits 24-31 are dropped
    {"IncrementCounterDropsTheTopByte", [] { return MFULEV1_IncrementCounter(0x02, 0x01020304, &out.status); }, kClass, 0x28,
     hexbytes("02 02 03 04"), 6},
    {"GetVersion", [] { return MFULEV1_GetVersion(&out.status, &out.length, out.data); }, kClass, 0x29, {}, 2},
    {"CheckTearingEvent", [] { return MFULEV1_CheckTearingEvent(0x01, &out.status, &out.flag); }, kClass, 0x2A,
     hexbytes("01"), 3},
    {"CreateDiversifiedPassword",
     [] {
         // The entry, the version and the count go ahead of the seven diversification bytes, so
         // the payload is 3 + 7 = 10 and the length 12.
         return MFULEV1_CreateDiversifiedPasswordandPACK(0x10, 0x20, 7, kDiversify, &out.word, out.password, out.pack);
     },
     kClass, 0x2B, cat(hexbytes("10 20 07"), Bytes(kDiversify, kDiversify + 7)), 12},
};

class UltralightFrames : public FrameTest {};

TEST_P(UltralightFrames, SendsItsPayload) {
    out.mark();
    // a status that does not say done: no field is promised
    expect_sent(hexbytes("03 6A 6A 82"));
}

INSTANTIATE_TEST_SUITE_P(All, UltralightFrames, testing::ValuesIn(frame_runs(kFrames)), frame_run_name);

using UltralightReplies = AnswerTest;

// A reply of LEN 2 carries no status: in CRC mode the bytes after the echo
// are its trailer, and no CRC byte comes back as a Status, PACK or StatusSam.
TEST_F(UltralightReplies, LenTwoIsDataWrongAndWritesNothing) {
    // Runs over the same table as the frame test, so a command added to kFrames is covered here as
    // well. The empty list is a reply with nothing after the echo.
    expect_each_answered(kFrames, {}, RCPL_DataWrong, out);
}

// One null output pointer: the frame still goes, the call succeeds, and
// not one output is written.
TEST_F(UltralightReplies, AllOutputsOrNone) {
    // Each reply is complete and reports success, so the null pointer is the only reason for the
    // outputs to stay unwritten.
    struct Case {
        const char* name;
        uint8_t cmd;
        Bytes reply;
        std::function<ResultCode()> call;
    } cases[] = {
        {"identify, no status", 0x00, hexbytes("01 00"), [] { return MFUL_Identify(0x26, nullptr); }},
        {"read, no data buffer", 0x22, cat(hexbytes("11 00"), counting(16)),
         [] { return MFUL_Read(4, 0, &out.status, &out.length, nullptr); }},
        {"read, no length", 0x22, cat(hexbytes("11 00"), counting(16)),
         [] { return MFUL_Read(4, 0, &out.status, nullptr, out.data); }},
        {"write, no status", 0x23, hexbytes("01 00"),
         [] { return MFUL_Write(4, 4, kPage, nullptr, &out.length, out.data); }},
        {"authenticate C, no SAM status", 0x24, hexbytes("03 00 90 00"),
         [] { return MFULC_Authenticate(1, 2, 0, nullptr, &out.card, nullptr); }},
        {"password, no PACK", 0x26, hexbytes("03 00 5A 5B"),
         [] { return MFULEV1_PasswordAuthenticate(kPassword, &out.status, nullptr); }},
        {"counter, no value", 0x27, hexbytes("04 00 00 01 02"),
         [] { return MFULEV1_ReadCounter(0, &out.status, nullptr); }},
        {"increment, no status", 0x28, hexbytes("01 00"), [] { return MFULEV1_IncrementCounter(0, 5, nullptr); }},
        {"version, no status", 0x29, cat(hexbytes("09 00"), counting(8)),
         [] { return MFULEV1_GetVersion(nullptr, &out.length, out.data); }},
        {"tearing, no flag", 0x2A, hexbytes("02 00 BD"),
         [] { return MFULEV1_CheckTearingEvent(0, &out.status, nullptr); }},
        {"created password, no password buffer", 0x2B, hexbytes("08 90 00 01 02 03 04 05 06"),
         [] { return MFULEV1_CreateDiversifiedPasswordandPACK(1, 2, 0, nullptr, &out.word, nullptr, out.pack); }},
    };
    for (const Case& c : cases) {
        // Several rows answer the same command, so the previous row's reply has to go before the
        // new one is scripted.
        script.clear();
        script.on(kClass, c.cmd).reply(c.reply);
        // Without this, frames from an earlier row would satisfy the check that this row sent one.
        clear_sent();
        out.mark();
        EXPECT_EQ(c.call(), RCPL_Ok) << c.name;
        EXPECT_FALSE(sent().empty()) << c.name << ": the frame still goes";
        // Covers the outputs that were given as well: a status with a valid pointer must also keep
        // its mark.
        EXPECT_TRUE(out.untouched()) << c.name;
    }
}

// Refusals come after the open check and before anything goes on the line.
TEST_F(UltralightReplies, RefusalsSendNothing) {
    // Two kinds of refusal: a length over the limit gives RCPL_InvalidParameter, a missing buffer
    // gives RCPL_Fail. The lengths are the first ones too long, 251 for a write and 250 for the
    // commands with three bytes ahead of their data. A null buffer is refused only where bytes are
    // announced; kFrames has a write of 0 bytes with nullptr that does go out.
    const RefusalCase cases[] = {
        {"write of 251 bytes", [] { return MFUL_Write(4, 251, kLong.data(), &out.status, &out.length, out.data); },
         RCPL_InvalidParameter},
        {"write without its bytes", [] { return MFUL_Write(4, 4, nullptr, &out.status, &out.length, out.data); },
         RCPL_Fail},
        {"authenticate C with 250 bytes", [] { return MFULC_Authenticate(1, 2, 250, kLong.data(), &out.card, &out.word); },
         RCPL_InvalidParameter},
        {"write key with 250 bytes",
         [] { return MFULC_WriteKeyFromSAM(1, 2, 250, kLong.data(), &out.card, &out.word); }, RCPL_InvalidParameter},
        {"authenticate C without its data", [] { return MFULC_Authenticate(1, 2, 3, nullptr, &out.card, &out.word); },
         RCPL_Fail},
        {"password creation with 250 bytes",
         [] {
             return MFULEV1_CreateDiversifiedPasswordandPACK(1, 2, 250, kLong.data(), &out.word, out.password, out.pack);
         },
         RCPL_InvalidParameter},
        {"password without one", [] { return MFULEV1_PasswordAuthenticate(nullptr, &out.status, out.pack); },
         RCPL_Fail},
    };
    expect_sends_nothing(cases, out);
}

TEST_F(UltralightReplies, FieldsComeFromTheirOffsets) {
    // Replies are scripted by class and command, so all five can be set up before the calls. The
    // first byte of each is the count of the bytes behind it: 04 covers one status byte and three
    // counter bytes.
    script.on(kClass, 0x27).reply(hexbytes("04 00 00 01 02"));
    script.on(kClass, 0x2A).reply(hexbytes("02 00 BD"));
    script.on(kClass, 0x26).reply(hexbytes("03 00 5A 5B"));
    script.on(kClass, 0x24).reply(hexbytes("03 01 69 82"));
    script.on(kClass, 0x2B).reply(hexbytes("08 90 00 01 02 03 04 05 06"));
    out.mark();
    ASSERT_EQ(MFULEV1_ReadCounter(0, &out.status, &out.counter), RCPL_Ok);
    EXPECT_EQ(out.status, 0x00);
    EXPECT_EQ(out.counter, 258u) << "00 01 02, most significant first";
    ASSERT_EQ(MFULEV1_CheckTearingEvent(0, &out.status, &out.flag), RCPL_Ok);
    EXPECT_EQ(out.flag, 0xBD);
    ASSERT_EQ(MFULEV1_PasswordAuthenticate(kPassword, &out.status, out.pack), RCPL_Ok);
    EXPECT_EQ(hexstring(Bytes(out.pack, out.pack + 2)), "5A 5B");
    ASSERT_EQ(MFULC_Authenticate(1, 2, 0, nullptr, &out.card, &out.word), RCPL_Ok);
    // The card status is not 00 here, yet the SAM status behind it is still delivered, because the
    // reply does contain it.
    EXPECT_EQ(out.card, 0x01);
    EXPECT_EQ(out.word, 0x6982);
    // This reply has no card status. It opens with the two-byte SAM status, followed by four
    // password bytes and two PACK bytes: 2 + 4 + 2 = 8, the count.
    ASSERT_EQ(MFULEV1_CreateDiversifiedPasswordandPACK(1, 2, 0, nullptr, &out.word, out.password, out.pack), RCPL_Ok);
    EXPECT_EQ(out.word, 0x9000);
    EXPECT_EQ(hexstring(Bytes(out.password, out.password + 4)), "01 02 03 04");
    EXPECT_EQ(hexstring(Bytes(out.pack, out.pack + 2)), "05 06");
}

// The count at [4] counts the status and the data; the copy stops at what
// arrived and at the 250 bytes a short reply carries.
TEST_F(UltralightReplies, DataFollowsTheCount) {
    // The length is the count less the status byte, so 17 gives 16. A count of 0 has to be caught
    // before that subtraction, or an 8-bit result would wrap to 255. A count of FF asks for 254
    // bytes and is cut to the 250 that arrived. Fewer bytes than announced are accepted with a
    // refused status such as 1F, but with status 00 they make the reply wrong.
    struct Case {
        const char* name;
        Bytes reply;
        ResultCode want;
        uint8_t wantLength;
    } cases[] = {
        {"count 17: 16 bytes", cat(hexbytes("11 00"), counting(16, 0x40)), RCPL_Ok, 16},
        {"count 1: no data", hexbytes("01 00"), RCPL_Ok, 0},
        {"count 0: no data, not 255", hexbytes("00 00"), RCPL_Ok, 0},
        {"refused, count 17, 4 arrived: those 4", cat(hexbytes("11 1F"), counting(4, 0x40)), RCPL_Ok, 4},
        {"done, count 17, 4 arrived", cat(hexbytes("11 00"), counting(4, 0x40)), RCPL_DataWrong, 0},
        {"longest reply: 250 bytes", cat(hexbytes("FF 00"), counting(250, 0x40)), RCPL_Ok, 250},
    };
    for (const Case& c : cases) {
        script.clear();
        script.on(kClass, 0x22).reply(c.reply);
        out.mark();
        ASSERT_EQ(MFUL_Read(4, 0, &out.status, &out.length, out.data), c.want) << c.name;
        // A reply judged wrong leaves even the status and the length unwritten, so there is
        // nothing more to compare.
        if (c.want != RCPL_Ok) {
            EXPECT_TRUE(out.untouched()) << c.name;
            continue;
        }
        EXPECT_EQ(out.length, c.wantLength) << c.name;
        // Compares one byte more than the expected length. That last byte must still be the 0xEE
        // mark, which catches a copy that runs on; with a length of 0 it is the only byte
        // compared.
        EXPECT_EQ(Bytes(out.data, out.data + c.wantLength + 1), cat(counting(c.wantLength, 0x40), {0xEE})) << c.name;
    }
}

// A status that says done promises the fields behind it.
TEST_F(UltralightReplies, DoneWithoutItsFieldsIsDataWrong) {
    // The two counter rows show the rule. With status 00 the three value bytes are required, and
    // two are not enough; with status 1F the value may be missing and the call still succeeds. For
    // password creation, done is the SAM status 90 00, and then both the password and the PACK
    // must be there.
    const AnswerCase cases[] = {
        {"counter, done, two bytes", kClass, 0x27, hexbytes("03 00 00 01"),
         [] { return MFULEV1_ReadCounter(0, &out.status, &out.counter); }, RCPL_DataWrong},
        {"counter, refused, no value", kClass, 0x27, hexbytes("01 1F"),
         [] { return MFULEV1_ReadCounter(0, &out.status, &out.counter); }, RCPL_Ok},
        {"PACK, done, one byte", kClass, 0x26, hexbytes("02 00 5A"),
         [] { return MFULEV1_PasswordAuthenticate(kPassword, &out.status, out.pack); }, RCPL_DataWrong},
        {"tearing, done, no flag", kClass, 0x2A, hexbytes("01 00"),
         [] { return MFULEV1_CheckTearingEvent(0, &out.status, &out.flag); }, RCPL_DataWrong},
        {"SAM status cut", kClass, 0x24, hexbytes("02 00 90"),
         [] { return MFULC_Authenticate(1, 2, 0, nullptr, &out.card, &out.word); }, RCPL_DataWrong},
        {"created, done, no PACK", kClass, 0x2B, hexbytes("06 90 00 01 02 03 04"),
         [] { return MFULEV1_CreateDiversifiedPasswordandPACK(1, 2, 0, nullptr, &out.word, out.password, out.pack); },
         RCPL_DataWrong},
    };
    // The outputs are passed along with the table so that each answer can be checked against the
    // marks as well as the return code.
    expect_answers(cases, out);
}

}  // namespace
