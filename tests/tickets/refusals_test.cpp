// Arguments the ticket calls refuse before anything goes on the line: SRx
// addresses, blocks and counts outside the layout named, payloads a frame
// cannot hold, and pointers the call would have to read or write through.
#include <gtest/gtest.h>

#include <functional>

#include "fixtures.h"

namespace {

const Bytes kData = counting(256);
uint8_t u8a, u8b, buffer[300];
const uint8_t kSerial[2] = {0xAB, 0xCD};

// ------------------------------------------------------------ SRx limits

enum class Kind { Read, ReadBlock, Write, WriteBlock };

struct LimitCase {
    Kind kind;
    uint16_t where;  // address or block
    uint8_t count;
    uint8_t srxType;
    bool accepted;
};

ResultCode call(const LimitCase& c) {
    switch (c.kind) {
    case Kind::Read: return SRX_Read(c.where, c.count, c.srxType, &u8a, &u8b, buffer);
    case Kind::ReadBlock: return SRX_ReadBlock(static_cast<uint8_t>(c.where), c.count, c.srxType, &u8a, &u8b, buffer);
    case Kind::Write: return SRX_Write(c.where, c.count, kData.data(), c.srxType, &u8a, &u8b, buffer);
    case Kind::WriteBlock:
        return SRX_WriteBlock(static_cast<uint8_t>(c.where), c.count, kData.data(), c.srxType, &u8a, &u8b, buffer);
    }
    return 0;
}

const LimitCase kLimits[] = {
    // type 0: 32 bytes, 16 blocks of 2 bytes, no system block
    {Kind::Read, 31, 32, 0, true},
    {Kind::Read, 32, 1, 0, false},
    {Kind::Read, 0, 33, 0, false},
    {Kind::Read, 0, 0, 0, false},
    {Kind::Read, 1020, 1, 0, false},
    {Kind::ReadBlock, 15, 16, 0, true},
    {Kind::ReadBlock, 16, 1, 0, false},
    {Kind::ReadBlock, 0xFF, 1, 0, false},
    {Kind::ReadBlock, 0, 17, 0, false},
    {Kind::WriteBlock, 0, 0, 0, false},
    {Kind::Write, 0, 200, 0, true},  // the count of a write by address is the ticket's business
    {Kind::Write, 32, 1, 0, false},
    // type 1: 64 bytes, 16 blocks of 4 bytes and the system block
    {Kind::Read, 63, 64, 1, true},
    {Kind::Read, 64, 1, 1, false},
    {Kind::Read, 1019, 1, 1, false},
    {Kind::Read, 1020, 1, 1, true},
    {Kind::Read, 1023, 1, 1, true},
    {Kind::Read, 1024, 1, 1, false},
    {Kind::Read, 0, 65, 1, false},
    {Kind::ReadBlock, 0xFF, 1, 1, true},
    {Kind::ReadBlock, 16, 1, 1, false},
    {Kind::WriteBlock, 15, 16, 1, true},
    {Kind::WriteBlock, 0, 17, 1, false},
    {Kind::Write, 1023, 1, 1, true},
    // type 2: 512 bytes, 128 blocks of 4 bytes and the system block
    {Kind::Read, 511, 240, 2, true},
    {Kind::Read, 512, 1, 2, false},
    {Kind::Read, 0, 241, 2, false},
    {Kind::Read, 1020, 1, 2, true},
    {Kind::ReadBlock, 127, 60, 2, true},
    {Kind::ReadBlock, 0xFF, 1, 2, true},
    {Kind::ReadBlock, 128, 1, 2, false},
    {Kind::ReadBlock, 0, 61, 2, false},
    {Kind::WriteBlock, 0xFF, 1, 2, true},
    {Kind::WriteBlock, 128, 1, 2, false},
    // any other type: nothing checked
    {Kind::Read, 5000, 0, 7, true},
    {Kind::ReadBlock, 200, 0, 3, true},
};

using SrxLimits = CouplerTest;

TEST_F(SrxLimits, PerLayout) {
    for (uint8_t cmd : {0x32, 0x33, 0x35, 0x36}) script.on(0x06, cmd).reply(hexbytes("01 00"));
    for (const LimitCase& c : kLimits) {
        clear_sent();
        const ResultCode rc = call(c);
        const std::string what = "kind " + std::to_string(int(c.kind)) + " at " + std::to_string(c.where) +
                                 " count " + std::to_string(c.count) + " type " + std::to_string(c.srxType);
        if (c.accepted) {
            EXPECT_EQ(rc, RCPL_Ok) << what;
            EXPECT_FALSE(sent().empty()) << what;
        } else {
            EXPECT_EQ(rc, RCPL_InvalidParameter) << what;
            EXPECT_TRUE(sent().empty()) << what;
        }
    }
}

// ------------------------------------------------ refused, nothing sent

const RefusalCase kRefusals[] = {
    // a one-byte LEN stops at 254
    {"Vlt9bUpdateOf251Bytes", [] { return VLT9B_Update(0, 251, kData.data(), buffer, &u8a); }, RCPL_Fail},
    {"Vlt9xWriteOf251Bytes", [] { return VLT9x_Write(0, 251, kData.data(), buffer, &u8a); }, RCPL_Fail},
    {"VltUpdateOf126BytesABlock", [] { return VLT_Update(0, 126, kData.data(), kData.data(), buffer, &u8a); },
     RCPL_Fail},
    {"SrxWriteOf250Bytes", [] { return SRX_Write(0, 250, kData.data(), 9, &u8a, &u8b, buffer); }, RCPL_Fail},
    // 63 four-byte blocks of an unchecked type would be 252 bytes
    {"SrxWriteBlockOf63UncheckedBlocks", [] { return SRX_WriteBlock(0, 63, kData.data(), 9, &u8a, &u8b, buffer); },
     RCPL_Fail},
    {"SrxWriteBlockOf64UncheckedBlocks", [] { return SRX_WriteBlock(0, 64, kData.data(), 9, &u8a, &u8b, buffer); },
     RCPL_Fail},
    {"SrxReleaseWithAParameter", [] { return SRX_Release(1, &u8a); }, RCPL_InvalidParameter},
    // pointers the call would go through
    {"Vlt9bListWithoutSerials", [] { return VLT9B_List(0, &u8a, nullptr, &u8b); }, RCPL_Fail},
    {"Vlt9xListWithoutCount", [] { return VLT9x_List(0, nullptr, buffer, &u8b); }, RCPL_Fail},
    {"Vlt9bReadWithoutData", [] { return VLT9B_Read(0, 1, nullptr, &u8a); }, RCPL_Fail},
    {"Vlt9xReadWithoutStatus", [] { return VLT9x_Read(0, 1, buffer, nullptr); }, RCPL_Fail},
    {"Vlt9bSelectWithoutSerial", [] { return VLT9B_Select(nullptr, buffer, &u8a); }, RCPL_Fail},
    {"Vlt9xSelectWithoutOutput", [] { return VLT9x_Select(kSerial, nullptr, &u8a); }, RCPL_Fail},
    {"Vlt9bUpdateWithoutData", [] { return VLT9B_Update(0, 4, nullptr, buffer, &u8a); }, RCPL_Fail},
    {"Vlt9xUpdateWithoutDataRead", [] { return VLT9x_Update(0, 4, kData.data(), nullptr, &u8a); }, RCPL_Fail},
    {"Vlt9xWriteWithoutData", [] { return VLT9x_Write(0, 4, nullptr, buffer, &u8a); }, RCPL_Fail},
    {"Vlt9bHaltWithoutStatus", [] { return VLT9B_Halt(0, nullptr); }, RCPL_Fail},
    {"Vlt9xAuthenticateWithoutSamData", [] { return VLT9x_Authenticate(0, 0, 0, &u8a, &u8b, nullptr); }, RCPL_Fail},
    {"Vlt9xWriteKeyWithoutLength", [] { return VLT9x_WriteKey(0, 0, &u8a, nullptr, buffer); }, RCPL_Fail},
    {"VltActiveWithoutData", [] { return VLT_Active(nullptr, &u8a); }, RCPL_Fail},
    {"VltReadWithoutData", [] { return VLT_Read(0, 1, nullptr, &u8a); }, RCPL_Fail},
    {"VltUpdateWithoutSecondBlock", [] { return VLT_Update(0, 2, kData.data(), nullptr, buffer, &u8a); }, RCPL_Fail},
    {"VltReleaseWithoutStatus", [] { return VLT_Release(0, nullptr); }, RCPL_Fail},
    {"SrxActiveWithoutChipType", [] { return SRX_Active(&u8a, nullptr, buffer); }, RCPL_Fail},
    {"SrxReadWithoutData", [] { return SRX_Read(0, 1, 0, &u8a, &u8b, nullptr); }, RCPL_Fail},
    {"SrxReadBlockWithoutCountByte", [] { return SRX_ReadBlock(0, 1, 0, nullptr, &u8b, buffer); }, RCPL_Fail},
    {"SrxWriteWithoutData", [] { return SRX_Write(0, 4, nullptr, 0, &u8a, &u8b, buffer); }, RCPL_Fail},
    {"SrxWriteBlockWithoutData", [] { return SRX_WriteBlock(0, 1, nullptr, 1, &u8a, &u8b, buffer); }, RCPL_Fail},
    {"SrxReleaseWithoutStatus", [] { return SRX_Release(0, nullptr); }, RCPL_Fail},
    // parameters an operation sends must be there
    {"EmvOperationTwoWithoutParameters", [] { return EMVCo_Contactless(0x02, nullptr, &u8a, &u8b, buffer); },
     RCPL_Fail},
    {"EmvOperationSixWithoutParameters", [] { return EMVCo_Contactless(0x06, nullptr, &u8a, &u8b, buffer); },
     RCPL_Fail},
};

class TicketRefusal : public RefusalTest {};

TEST_P(TicketRefusal, NothingSent) { expect_refused(); }

INSTANTIATE_TEST_SUITE_P(All, TicketRefusal, testing::ValuesIn(kRefusals), refusal_case_name);

// Zero bytes to write need no buffer.
TEST_F(SrxLimits, EmptyWritesNeedNoData) {
    for (uint8_t cmd : {0x03, 0x23, 0x36}) script.on(0x06, cmd).reply(hexbytes("02 00 00"));
    EXPECT_EQ(VLT9B_Update(3, 0, nullptr, buffer, &u8a), RCPL_Ok);
    EXPECT_EQ(VLT_Update(3, 0, nullptr, nullptr, buffer, &u8a), RCPL_Ok);
    EXPECT_EQ(SRX_Write(3, 0, nullptr, 0, &u8a, &u8b, buffer), RCPL_Ok);
}

TEST(TicketsClosed, EveryFamilyWantsAnOpenCoupler) {
    CPL_Close();
    EXPECT_EQ(VLT9B_Halt(0, &u8a), RCPL_OpenCOMError);
    EXPECT_EQ(VLT9x_WriteKey(0, 0, &u8a, &u8b, buffer), RCPL_OpenCOMError);
    EXPECT_EQ(VLT_Active(buffer, &u8a), RCPL_OpenCOMError);
    EXPECT_EQ(SRX_Read(0, 1, 0, &u8a, &u8b, buffer), RCPL_OpenCOMError);
    EXPECT_EQ(EMVCo_UserInterface(0, &u8a), RCPL_OpenCOMError);
}

}  // namespace
