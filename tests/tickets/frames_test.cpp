// The frames the ticket and EMVCo calls send, byte for byte, against a
// scripted coupler.
#include <gtest/gtest.h>

#include <functional>

#include "fixtures.h"

namespace {

// Makes each call in a table once against a scripted reply and compares what was sent with the
// row's class, command and payload. The rows go through frame_runs into the parameterised test,
// which picks a reply by class and leaves the comparison to expect_sent. The outputs the calls
// fill are scratch space that no row looks at; what the answers mean is left to the tests that use
// simulated tickets.
constexpr uint8_t kTickets = 0x06;
constexpr uint8_t kGeneric = 0x01;

// Two different bytes, so a serial sent in reverse order would not match.
const uint8_t kSerial[2] = {0xAB, 0xCD};
const uint8_t kBlock1[3] = {0x11, 0x22, 0x33};
const uint8_t kBlock2[3] = {0x44, 0x55, 0x66};
// Eight bytes although the longest row sends six, so a call that sends too many shows up in the
// frame.
const uint8_t kParameters[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
// The bytes count up from 00, so a wrong offset or length changes the payload. It must hold at
// least the 250 bytes that the largest VLT_Update row reads as two halves.
const Bytes kData = counting(256);

// At namespace scope so that the lambdas in the table can use them without a capture.
uint8_t u8a, u8b, buffer[300];

// The last number of each row is the payload length plus two: VltUpdateLargest sends 2 + 125 + 125
// = 252 bytes, giving 254. Write-block rows show how the type sets the length: type 0 makes 3
// blocks 3 * 2 = 6 bytes, while type 9 falls to four-byte blocks, 62 * 4 = 248. Addresses go low
// byte first, so 500 = 0x01F4 is sent as F4 01 and 5000 = 0x1388 as 88 13. EMVCo operations 2, 3
// and 5 send one parameter, 6 sends six, and 0, 7 and 9 send none even when given some.
const FrameCase kFrames[] = {
    {"VltActive", [] { return VLT_Active(buffer, &u8a); }, kTickets, 0x01, {}, 2},
    {"VltRead", [] { return VLT_Read(3, 4, buffer, &u8a); }, kTickets, 0x02, hexbytes("03 04"), 4},
    {"VltUpdateSendsBothBlocks", [] { return VLT_Update(5, 3, kBlock1, kBlock2, buffer, &u8a); }, kTickets, 0x03,
     hexbytes("05 03 11 22 33 44 55 66"), 10},
    {"VltUpdateLargest", [] { return VLT_Update(0, 125, kData.data(), kData.data() + 125, buffer, &u8a); },
     kTickets, 0x03, cat(hexbytes("00 7D"), counting(250)), 254},
    {"VltRelease", [] { return VLT_Release(7, &u8a); }, kTickets, 0x04, hexbytes("07"), 3},
    {"Vlt9bList", [] { return VLT9B_List(0, &u8a, buffer, &u8b); }, kTickets, 0x20, hexbytes("00"), 3},
    {"Vlt9xListIsTheSameFrame", [] { return VLT9x_List(0, &u8a, buffer, &u8b); }, kTickets, 0x20, hexbytes("00"), 3},
    {"Vlt9bSelectInTheOrderStored", [] { return VLT9B_Select(kSerial, buffer, &u8a); }, kTickets, 0x21,
     hexbytes("AB CD"), 4},
    {"Vlt9xSelect", [] { return VLT9x_Select(kSerial, buffer, &u8a); }, kTickets, 0x21, hexbytes("AB CD"), 4},
    {"Vlt9bRead", [] { return VLT9B_Read(2, 8, buffer, &u8a); }, kTickets, 0x22, hexbytes("02 08"), 4},
    {"Vlt9xRead", [] { return VLT9x_Read(2, 8, buffer, &u8a); }, kTickets, 0x22, hexbytes("02 08"), 4},
    {"Vlt9bUpdate", [] { return VLT9B_Update(4, 3, kData.data(), buffer, &u8a); }, kTickets, 0x23,
     hexbytes("04 03 00 01 02"), 7},
    {"Vlt9xUpdateLargest", [] { return VLT9x_Update(4, 250, kData.data(), buffer, &u8a); }, kTickets, 0x23,
     cat(hexbytes("04 FA"), counting(250)), 254},
    {"Vlt9bHalt", [] { return VLT9B_Halt(0x5A, &u8a); }, kTickets, 0x24, hexbytes("5A"), 3},
    {"Vlt9xHalt", [] { return VLT9x_Halt(0x5A, &u8a); }, kTickets, 0x24, hexbytes("5A"), 3},
    {"Vlt9xWrite", [] { return VLT9x_Write(4, 2, kData.data(), buffer, &u8a); }, kTickets, 0x26,
     hexbytes("04 02 00 01"), 6},
    {"Vlt9xAuthenticate", [] { return VLT9x_Authenticate(9, 0x2E, 0x01, &u8a, &u8b, buffer); }, kTickets, 0x27,
     hexbytes("09 2E 01"), 5},
    {"Vlt9xWriteKey", [] { return VLT9x_WriteKey(0x2E, 0x01, &u8a, &u8b, buffer); }, kTickets, 0x28,
     hexbytes("2E 01"), 4},
    {"SrxActive", [] { return SRX_Active(&u8a, &u8b, buffer); }, kTickets, 0x31, {}, 2},
    {"SrxReadBlock", [] { return SRX_ReadBlock(5, 2, 1, &u8a, &u8b, buffer); }, kTickets, 0x32, hexbytes("05 02"), 4},
    {"SrxWriteBlockTwoByteBlocks", [] { return SRX_WriteBlock(7, 3, kData.data(), 0, &u8a, &u8b, buffer); },
     kTickets, 0x33, cat(hexbytes("07 03"), counting(6)), 10},
    {"SrxWriteBlockSixtyBlocks", [] { return SRX_WriteBlock(0, 60, kData.data(), 2, &u8a, &u8b, buffer); },
     kTickets, 0x33, cat(hexbytes("00 3C"), counting(240)), 244},
    {"SrxWriteBlockUncheckedTypeTakesFourByteBlocks",
     [] { return SRX_WriteBlock(200, 62, kData.data(), 9, &u8a, &u8b, buffer); }, kTickets, 0x33,
     cat(hexbytes("C8 3E"), counting(248)), 252},
    {"SrxReleaseSendsZero", [] { return SRX_Release(0, &u8a); }, kTickets, 0x34, hexbytes("00"), 3},
    {"SrxReadAddressLowByteFirst", [] { return SRX_Read(500, 16, 2, &u8a, &u8b, buffer); }, kTickets, 0x35,
     hexbytes("F4 01 10"), 5},
    {"SrxReadSystemBlockAddress", [] { return SRX_Read(1020, 4, 1, &u8a, &u8b, buffer); }, kTickets, 0x35,
     hexbytes("FC 03 04"), 5},
    {"SrxReadUncheckedType", [] { return SRX_Read(5000, 1, 7, &u8a, &u8b, buffer); }, kTickets, 0x35,
     hexbytes("88 13 01"), 5},
    {"SrxWriteCountIsNotChecked", [] { return SRX_Write(0, 200, kData.data(), 0, &u8a, &u8b, buffer); }, kTickets,
     0x36, cat(hexbytes("00 00 C8"), counting(200)), 205},
    {"SrxWriteLargest", [] { return SRX_Write(0x0102, 249, kData.data(), 9, &u8a, &u8b, buffer); }, kTickets, 0x36,
     cat(hexbytes("02 01 F9"), counting(249)), 254},
    {"EmvOperationSixSendsSixParameters", [] { return EMVCo_Contactless(0x06, kParameters, &u8a, &u8b, buffer); },
     kGeneric, 0x41, hexbytes("06 11 22 33 44 55 66"), 9},
    {"EmvOperationThreeSendsOne", [] { return EMVCo_Contactless(0x03, kParameters, &u8a, &u8b, buffer); }, kGeneric,
     0x41, hexbytes("03 11"), 4},
    {"EmvOperationTwoSendsOne", [] { return EMVCo_Contactless(0x02, kParameters, &u8a, &u8b, buffer); }, kGeneric,
     0x41, hexbytes("02 11"), 4},
    {"EmvOperationFiveSendsOne", [] { return EMVCo_Contactless(0x05, kParameters, &u8a, &u8b, buffer); }, kGeneric,
     0x41, hexbytes("05 11"), 4},
    {"EmvOperationZeroSendsNone", [] { return EMVCo_Contactless(0x00, kParameters, &u8a, &u8b, buffer); }, kGeneric,
     0x41, hexbytes("00"), 3},
    {"EmvOperationOneWithoutParameters", [] { return EMVCo_Contactless(0x01, nullptr, &u8a, &u8b, buffer); },
     kGeneric, 0x41, hexbytes("01"), 3},
    {"EmvOperationSevenSendsNone", [] { return EMVCo_Contactless(0x07, kParameters, &u8a, &u8b, buffer); }, kGeneric,
     0x41, hexbytes("07"), 3},
    {"EmvOperationNineSendsNone", [] { return EMVCo_Contactless(0x09, kParameters, &u8a, &u8b, buffer); }, kGeneric,
     0x41, hexbytes("09"), 3},
    {"EmvOperationFFSendsNone", [] { return EMVCo_Contactless(0xFF, nullptr, &u8a, &u8b, buffer); }, kGeneric, 0x41,
     hexbytes("FF"), 3},
    {"EmvUserInterface", [] { return EMVCo_UserInterface(0x12, &u8a); }, kGeneric, 0x40, hexbytes("12"), 3},
};

// Adds nothing to the shared runner; its own name keeps these rows in a suite of their own.
class TicketFrames : public FrameTest {};

// One body serves every row. Ticket rows get a reply whose first byte, 05, counts the five bytes
// behind it; other rows get two zero bytes. A row with a new class would fall to the second reply,
// so check that its call can read that.
TEST_P(TicketFrames, SendsItsPayload) {
    // an answer every shape reads well: [4] counts what follows it
    expect_sent(frame_case().cls == kTickets ? hexbytes("05 00 AA BB CC DD") : hexbytes("00 00"));
}

// Each row becomes a test of its own, named by frame_run_name. GoogleTest wants such names unique
// and made of letters, digits and underscores, so a new row needs a name that keeps to this.
INSTANTIATE_TEST_SUITE_P(All, TicketFrames, testing::ValuesIn(frame_runs(kFrames)), frame_run_name);

}  // namespace
