// How the ticket and EMVCo calls read the coupler's answers: where the
// status lies, what data each shape delivers, the shortest answer each
// takes, and the answers that are malformed.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "fixtures.h"

namespace {

constexpr uint8_t kTickets = 0x06;
constexpr uint8_t kGeneric = 0x01;

const uint8_t kSerial[2] = {0xAB, 0xCD};
const uint8_t kParameters[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
const Bytes kData = counting(256);

// Outputs of the calls, marked before each case.
struct TicketFields {
    uint8_t status, count, type;
    uint8_t data[300];

    Bytes bytes(size_t n) const { return Bytes(data, data + n); }
};
Marked<TicketFields> out;

using Call = std::function<ResultCode()>;

// --------------------------------------------------------------- statuses

struct StatusCase {
    const char* name;
    uint8_t cls, cmd;
    Call call;
    size_t statusAt;  // 4 or 5
};

const StatusCase kStatuses[] = {
    {"VltRelease", kTickets, 0x04, [] { return VLT_Release(0, &out.status); }, 4},
    {"Vlt9bHalt", kTickets, 0x24, [] { return VLT9B_Halt(0, &out.status); }, 4},
    {"Vlt9xHalt", kTickets, 0x24, [] { return VLT9x_Halt(0, &out.status); }, 4},
    {"SrxRelease", kTickets, 0x34, [] { return SRX_Release(0, &out.status); }, 4},
    {"VltActive", kTickets, 0x01, [] { return VLT_Active(out.data, &out.status); }, 5},
    {"VltRead", kTickets, 0x02, [] { return VLT_Read(0, 1, out.data, &out.status); }, 5},
    {"VltUpdate", kTickets, 0x03,
     [] { return VLT_Update(0, 1, kData.data(), kData.data(), out.data, &out.status); }, 5},
    {"Vlt9bList", kTickets, 0x20, [] { return VLT9B_List(0, &out.count, out.data, &out.status); }, 5},
    {"Vlt9bSelect", kTickets, 0x21, [] { return VLT9B_Select(kSerial, out.data, &out.status); }, 5},
    {"Vlt9bRead", kTickets, 0x22, [] { return VLT9B_Read(0, 1, out.data, &out.status); }, 5},
    {"Vlt9bUpdate", kTickets, 0x23, [] { return VLT9B_Update(0, 1, kData.data(), out.data, &out.status); }, 5},
    {"Vlt9xList", kTickets, 0x20, [] { return VLT9x_List(0, &out.count, out.data, &out.status); }, 5},
    {"Vlt9xSelect", kTickets, 0x21, [] { return VLT9x_Select(kSerial, out.data, &out.status); }, 5},
    {"Vlt9xRead", kTickets, 0x22, [] { return VLT9x_Read(0, 1, out.data, &out.status); }, 5},
    {"Vlt9xUpdate", kTickets, 0x23, [] { return VLT9x_Update(0, 1, kData.data(), out.data, &out.status); }, 5},
    {"Vlt9xWrite", kTickets, 0x26, [] { return VLT9x_Write(0, 1, kData.data(), out.data, &out.status); }, 5},
    {"Vlt9xAuthenticate", kTickets, 0x27, [] { return VLT9x_Authenticate(0, 0, 0, &out.status, &out.count, out.data); },
     5},
    {"Vlt9xWriteKey", kTickets, 0x28, [] { return VLT9x_WriteKey(0, 0, &out.status, &out.count, out.data); }, 5},
    {"SrxActive", kTickets, 0x31, [] { return SRX_Active(&out.status, &out.type, out.data); }, 5},
    {"SrxRead", kTickets, 0x35, [] { return SRX_Read(0, 1, 0, &out.count, &out.status, out.data); }, 5},
    {"SrxReadBlock", kTickets, 0x32, [] { return SRX_ReadBlock(0, 1, 0, &out.count, &out.status, out.data); }, 5},
    {"SrxWrite", kTickets, 0x36, [] { return SRX_Write(0, 1, kData.data(), 0, &out.count, &out.status, out.data); }, 5},
    {"SrxWriteBlock", kTickets, 0x33,
     [] { return SRX_WriteBlock(0, 1, kData.data(), 0, &out.count, &out.status, out.data); }, 5},
    {"EmvContactless", kGeneric, 0x41, [] { return EMVCo_Contactless(0, nullptr, &out.status, &out.count, out.data); },
     4},
};

class TicketStatus : public CouplerTest, public testing::WithParamInterface<StatusCase> {};

// A ticket status of FF is the ticket's verdict, not a failure of the call.
TEST_P(TicketStatus, ComesFromItsOffsetAndIsNotJudged) {
    const StatusCase& c = GetParam();
    // [4] and [5] differ; the counts in [4] and [5] announce no more than arrives
    const Bytes reply = c.statusAt == 4 ? hexbytes("FF 02 00 00") : hexbytes("03 FF 00 00");
    script.on(c.cls, c.cmd).reply(reply);
    out.mark();
    ASSERT_EQ(c.call(), RCPL_Ok);
    EXPECT_EQ(out.status, 0xFF);
}

INSTANTIATE_TEST_SUITE_P(All, TicketStatus, testing::ValuesIn(kStatuses),
                         [](const testing::TestParamInfo<StatusCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------- shortest answers

struct LengthCase {
    const char* name;
    uint8_t cls, cmd;
    Call call;
    Bytes shortest;  // the answer's data at the shortest LEN the call takes
};

// An answer one byte shorter than `shortest` is refused.
const LengthCase kLengths[] = {
    {"VltRelease", kTickets, 0x04, [] { return VLT_Release(0, &out.status); }, hexbytes("00")},
    {"Vlt9bHalt", kTickets, 0x24, [] { return VLT9B_Halt(0, &out.status); }, hexbytes("00")},
    {"VltActive", kTickets, 0x01, [] { return VLT_Active(out.data, &out.status); }, hexbytes("01 00")},
    {"Vlt9bSelect", kTickets, 0x21, [] { return VLT9B_Select(kSerial, out.data, &out.status); }, hexbytes("01 00")},
    {"VltRead", kTickets, 0x02, [] { return VLT_Read(0, 1, out.data, &out.status); }, hexbytes("02 00 AA")},
    {"VltUpdate", kTickets, 0x03, [] { return VLT_Update(0, 1, kData.data(), kData.data(), out.data, &out.status); },
     hexbytes("02 00 AA")},
    {"Vlt9bRead", kTickets, 0x22, [] { return VLT9B_Read(0, 1, out.data, &out.status); }, hexbytes("02 00 AA")},
    {"Vlt9xUpdate", kTickets, 0x23, [] { return VLT9x_Update(0, 1, kData.data(), out.data, &out.status); },
     hexbytes("02 00 AA")},
    {"Vlt9xWrite", kTickets, 0x26, [] { return VLT9x_Write(0, 1, kData.data(), out.data, &out.status); },
     hexbytes("02 00 AA")},
    {"Vlt9xList", kTickets, 0x20, [] { return VLT9x_List(0, &out.count, out.data, &out.status); },
     hexbytes("02 00 00")},
    {"Vlt9xAuthenticate", kTickets, 0x27, [] { return VLT9x_Authenticate(0, 0, 0, &out.status, &out.count, out.data); },
     hexbytes("01 00")},
    {"Vlt9xWriteKey", kTickets, 0x28, [] { return VLT9x_WriteKey(0, 0, &out.status, &out.count, out.data); },
     hexbytes("01 00")},
    {"SrxRelease", kTickets, 0x34, [] { return SRX_Release(0, &out.status); }, hexbytes("00")},
    // the reads and writes need their status behind the count byte
    {"SrxRead", kTickets, 0x35, [] { return SRX_Read(0, 1, 0, &out.count, &out.status, out.data); },
     hexbytes("01 00")},
    {"SrxReadBlock", kTickets, 0x32, [] { return SRX_ReadBlock(0, 1, 0, &out.count, &out.status, out.data); },
     hexbytes("01 00")},
    {"SrxWrite", kTickets, 0x36, [] { return SRX_Write(0, 1, kData.data(), 0, &out.count, &out.status, out.data); },
     hexbytes("01 00")},
    {"SrxWriteBlock", kTickets, 0x33,
     [] { return SRX_WriteBlock(0, 1, kData.data(), 0, &out.count, &out.status, out.data); }, hexbytes("01 00")},
    // and the activation its chip type
    {"SrxActive", kTickets, 0x31, [] { return SRX_Active(&out.status, &out.type, out.data); }, hexbytes("02 00 02")},
    {"EmvUserInterface", kGeneric, 0x40, [] { return EMVCo_UserInterface(0, &out.status); }, hexbytes("00")},
    {"EmvContactless", kGeneric, 0x41, [] { return EMVCo_Contactless(0, nullptr, &out.status, &out.count, out.data); },
     hexbytes("00 00")},
};

class TicketLength : public CouplerTest, public testing::WithParamInterface<LengthCase> {};

TEST_P(TicketLength, ShortestIsTakenOneLessIsRefusedUntouched) {
    const LengthCase& c = GetParam();
    script.on(c.cls, c.cmd).reply(c.shortest).times(1);
    out.mark();
    EXPECT_EQ(c.call(), RCPL_Ok);

    script.on(c.cls, c.cmd).reply(Bytes(c.shortest.begin(), c.shortest.end() - 1));
    out.mark();
    EXPECT_EQ(c.call(), RCPL_DataWrong);
    EXPECT_TRUE(out.untouched());
}

INSTANTIATE_TEST_SUITE_P(All, TicketLength, testing::ValuesIn(kLengths),
                         [](const testing::TestParamInfo<LengthCase>& i) { return std::string(i.param.name); });

// ------------------------------------------------------------- what arrives

using TicketReplies = CouplerTest;

TEST_F(TicketReplies, ReadDeliversTheBytesAfterTheStatus) {
    script.on(kTickets, 0x22).reply(hexbytes("05 00 10 20 30 40"));
    out.mark();
    ASSERT_EQ(VLT9B_Read(0, 4, out.data, &out.status), RCPL_Ok);
    EXPECT_EQ(hexstring(out.bytes(5)), "10 20 30 40 EE");
}

// LEN 254 carries 250 bytes: the whole of them, and nothing past them.
TEST_F(TicketReplies, LongestReadFillsItsRoomAndNoMore) {
    script.on(kTickets, 0x02).reply(cat(hexbytes("FB 00"), counting(250)));
    out.mark();
    ASSERT_EQ(VLT_Read(0, 250, out.data, &out.status), RCPL_Ok);
    EXPECT_EQ(out.bytes(250), counting(250));
    EXPECT_EQ(out.data[250], 0xEE);
}

TEST_F(TicketReplies, SelectWithTheStatusAloneDeliversNoSerial) {
    script.on(kTickets, 0x21).reply(hexbytes("01 07"));
    out.mark();
    ASSERT_EQ(VLT9B_Select(kSerial, out.data, &out.status), RCPL_Ok);
    EXPECT_EQ(out.status, 0x07);
    EXPECT_EQ(out.data[0], 0xEE);
}

TEST_F(TicketReplies, ListTakesTheCountAndTheSerials) {
    script.on(kTickets, 0x20).reply(hexbytes("06 00 02 AB CD 12 34"));
    out.mark();
    ASSERT_EQ(VLT9B_List(0, &out.count, out.data, &out.status), RCPL_Ok);
    EXPECT_EQ(out.count, 2);
    EXPECT_EQ(hexstring(out.bytes(5)), "AB CD 12 34 EE");
}

TEST_F(TicketReplies, SamAnswerCountsTheStatusWithItsBytes) {
    script.on(kTickets, 0x27).reply(hexbytes("05 00 A1 A2 A3 A4")).times(1);
    out.mark();
    ASSERT_EQ(VLT9x_Authenticate(1, 2, 3, &out.status, &out.count, out.data), RCPL_Ok);
    EXPECT_EQ(out.count, 4);
    EXPECT_EQ(hexstring(out.bytes(5)), "A1 A2 A3 A4 EE");
}

// A count of 0 would read as 255 bytes; a count past the answer announces
// bytes that never came. Both are malformed.
TEST_F(TicketReplies, SamAnswerWithABadCountIsRefused) {
    for (const char* reply : {"00 00 A1 A2 A3", "09 00 A1 A2 A3 A4"}) {
        script.on(kTickets, 0x28).reply(hexbytes(reply)).times(1);
        out.mark();
        EXPECT_EQ(VLT9x_WriteKey(1, 2, &out.status, &out.count, out.data), RCPL_DataWrong) << reply;
        EXPECT_TRUE(out.untouched()) << reply;
    }
}

TEST_F(TicketReplies, SrxActivationDeliversStatusChipTypeAndData) {
    script.on(kTickets, 0x31).reply(cat(hexbytes("0A 00 02"), counting(8, 0xD0))).times(1);
    out.mark();
    ASSERT_EQ(SRX_Active(&out.status, &out.type, out.data), RCPL_Ok);
    EXPECT_EQ(out.status, 0x00);
    EXPECT_EQ(out.type, 0x02);
    EXPECT_EQ(out.bytes(9), cat(counting(8, 0xD0), {0xEE}));

    script.on(kTickets, 0x31).reply(hexbytes("02 04 01"));
    out.mark();
    ASSERT_EQ(SRX_Active(&out.status, &out.type, out.data), RCPL_Ok);
    EXPECT_EQ(out.status, 0x04);
    EXPECT_EQ(out.type, 0x01);
    EXPECT_EQ(out.data[0], 0xEE);
}

TEST_F(TicketReplies, SrxReadHandsOverTheCountByte) {
    script.on(kTickets, 0x35).reply(hexbytes("05 00 61 62 63 64")).times(1);
    out.mark();
    ASSERT_EQ(SRX_Read(0, 4, 0, &out.count, &out.status, out.data), RCPL_Ok);
    EXPECT_EQ(out.count, 5);
    EXPECT_EQ(hexstring(out.bytes(5)), "61 62 63 64 EE");

    // a count of 1 covers the status alone
    script.on(kTickets, 0x35).reply(hexbytes("01 03")).times(1);
    out.mark();
    ASSERT_EQ(SRX_Read(0, 4, 0, &out.count, &out.status, out.data), RCPL_Ok);
    EXPECT_EQ(out.count, 1);
    EXPECT_EQ(out.status, 0x03);
    EXPECT_EQ(out.data[0], 0xEE);
}

TEST_F(TicketReplies, SrxCountPastTheAnswerIsRefused) {
    script.on(kTickets, 0x32).reply(hexbytes("09 00 61 62"));
    out.mark();
    EXPECT_EQ(SRX_ReadBlock(0, 2, 0, &out.count, &out.status, out.data), RCPL_DataWrong);
    EXPECT_TRUE(out.untouched());
}

// ----------------------------------------------------------------- EMVCo

TEST_F(TicketReplies, EmvAnswerGoesToTheCaller) {
    script.on(kGeneric, 0x41).reply(hexbytes("00 03 9F 02 06"));
    out.mark();
    ASSERT_EQ(EMVCo_Contactless(0x03, kParameters, &out.status, &out.count, out.data), RCPL_Ok);
    EXPECT_EQ(out.status, 0x00);
    EXPECT_EQ(out.count, 3);
    EXPECT_EQ(hexstring(out.bytes(4)), "9F 02 06 EE");
}

TEST_F(TicketReplies, EmvWithAnOutputMissingWritesNothing) {
    script.on(kGeneric, 0x41).reply(hexbytes("05 02 9F 02"));
    out.mark();
    EXPECT_EQ(EMVCo_Contactless(0x00, nullptr, &out.status, &out.count, nullptr), RCPL_Ok);
    EXPECT_TRUE(out.untouched());
}

// The coupler's refusal is the call's failure; the status still goes back.
TEST_F(TicketReplies, EmvUserInterfaceRefusalIsAFailure) {
    script.on(kGeneric, 0x40).reply(hexbytes("02"));
    out.mark();
    EXPECT_EQ(EMVCo_UserInterface(0x10, &out.status), RCPL_Fail);
    EXPECT_EQ(out.status, 0x02);
    EXPECT_EQ(EMVCo_UserInterface(0x10, nullptr), RCPL_Fail);
}

TEST_F(TicketReplies, EmvUserInterfaceAcceptedWithoutAStatusPointer) {
    script.on(kGeneric, 0x40).reply(hexbytes("00"));
    EXPECT_EQ(EMVCo_UserInterface(0x10, nullptr), RCPL_Ok);
}

// An answer shorter than the length it gives, checked even with no output
// to write: its bytes would be read.
TEST_F(TicketReplies, EmvAnswerShorterThanItsLengthIsRefused) {
    script.on(kGeneric, 0x41).reply(hexbytes("00 05 9F 02"));
    out.mark();
    EXPECT_EQ(EMVCo_Contactless(0x00, nullptr, &out.status, &out.count, out.data), RCPL_DataWrong);
    EXPECT_TRUE(out.untouched());
    EXPECT_EQ(EMVCo_Contactless(0x00, nullptr, nullptr, nullptr, nullptr), RCPL_DataWrong);
}

}  // namespace
