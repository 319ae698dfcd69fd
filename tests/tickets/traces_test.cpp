// What the ticket and EMVCo calls write to the trace log: each family's own
// texts, and never a byte the call did not have.
#include <gtest/gtest.h>

#include <functional>

#include "fixtures.h"
#include "traces.h"

namespace {

const uint8_t kSerial[2] = {0xAB, 0xCD};
const uint8_t kParameters[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
const uint8_t kWrite[3] = {0x0A, 0x0B, 0x0C};
uint8_t u8a, u8b, buffer[300];

const TraceCase kTraces[] = {
    // the twins send one frame and say their own names
    {"Vlt9bHalt", 0x06, 0x24, hexbytes("03"), [] { return VLT9B_Halt(0x1F, &u8a); },
     "[RCPL_Ok] VLT9B_Halt(param:1F / status:3 )"},
    {"Vlt9xHalt", 0x06, 0x24, hexbytes("03"), [] { return VLT9x_Halt(0x1F, &u8a); },
     "[RCPL_Ok] VLT9x_Halt(param:1F / status:3 )"},
    {"Vlt9bList", 0x06, 0x20, hexbytes("06 00 02 AB CD 12 34"), [] { return VLT9B_List(1, &u8a, buffer, &u8b); },
     "[RCPL_Ok] VLT9B_List(RFU:1 / nb tickets:2, serial numbers:AB CD 12 34 , Status:00)"},
    {"Vlt9xRead", 0x06, 0x22, hexbytes("03 0E 41 42"), [] { return VLT9x_Read(10, 2, buffer, &u8a); },
     "[RCPL_Ok] VLT9x_Read(add:10, nb:2 / dataRead:41 42 , Status:0E, )"},
    {"Vlt9bSelect", 0x06, 0x21, hexbytes("03 00 AB CD"), [] { return VLT9B_Select(kSerial, buffer, &u8a); },
     "[RCPL_Ok] VLT9B_Select(serialNumber:ABCD / serialNumberRead:ABCD, Status:00)"},
    // an answer with one serial byte shows that byte alone
    {"Vlt9xSelectShowsOnlyWhatCame", 0x06, 0x21, hexbytes("02 00 AB"),
     [] {
         buffer[0] = buffer[1] = 0x99;
         return VLT9x_Select(kSerial, buffer, &u8a);
     },
     "[RCPL_Ok] VLT9x_Select(serialNumber:ABCD / serialNumberRead:AB, Status:00)"},
    {"Vlt9bUpdate", 0x06, 0x23, hexbytes("04 00 0A 0B 0C"), [] { return VLT9B_Update(4, 3, kWrite, buffer, &u8a); },
     "[RCPL_Ok] VLT9B_Update(add:4 ,bnBytes:3 ,dataToWrite:0A 0B 0C  / dataRead:0A 0B 0C , status:0)"},
    {"Vlt9xWriteRefused", 0, 0, {}, [] { return VLT9x_Write(4, 3, kWrite, nullptr, &u8a); },
     "[RCPL_Fail] VLT9x_Write(4, 3, 0A 0B 0C )"},
    {"Vlt9xAuthenticate", 0x06, 0x27, hexbytes("03 00 5A A5"),
     [] { return VLT9x_Authenticate(1, 46, 2, &u8a, &u8b, buffer); },
     "[RCPL_Ok] VLT9x_Authenticate(add:1 ,kif_kref:46 ,kvc_zero:2 / status:0, dataSAMLength:2, dataSAM:5A A5 )"},
    {"Vlt9xWriteKey", 0x06, 0x28, hexbytes("01 07"), [] { return VLT9x_WriteKey(46, 2, &u8a, &u8b, buffer); },
     "[RCPL_Ok] VLT9x_WriteKey(kif_kref:46 ,kvc_zero:2 / status:7, dataSAMLength:0, dataSAM:)"},
    {"VltActive", 0x06, 0x01, hexbytes("03 00 C0 C1"), [] { return VLT_Active(buffer, &u8a); },
     "[RCPL_Ok] VLT_Active(Status:00-DATA:C0 C1 )"},
    {"VltRead", 0x06, 0x02, hexbytes("02 00 55"), [] { return VLT_Read(2, 1, buffer, &u8a); },
     "[RCPL_Ok] VLT_Read(2 , 1 , 55  )"},
    {"VltUpdate", 0x06, 0x03, hexbytes("03 01 0A 0B"),
     [] { return VLT_Update(2, 1, kWrite, kWrite + 1, buffer, &u8a); },
     "[RCPL_Ok] VLT_Update(2 , 1 , 01 , 0A 0B  )"},
    {"VltRelease", 0x06, 0x04, hexbytes("00"), [] { return VLT_Release(0, &u8a); },
     "[RCPL_Ok] VLT_Release(Status: 00  )"},
    {"VltReadTooShort", 0x06, 0x02, hexbytes("02 00"), [] { return VLT_Read(2, 1, buffer, &u8a); },
     "[RCPL_DataWrong] VLT_Read(2 , 1 )"},
    // the activation of an SRx ticket has its own spelling
    {"SrxActive", 0x06, 0x31, hexbytes("02 00 02"), [] { return SRX_Active(&u8a, &u8b, buffer); },
     "[RCPL_Ok] SR_Active(Status: 00, ChipType: 02)"},
    {"SrxReadBlock", 0x06, 0x32, hexbytes("01 13"), [] { return SRX_ReadBlock(0, 1, 0, &u8a, &u8b, buffer); },
     "[RCPL_Ok] SRX_ReadBlock(Status: 13)"},
    {"SrxReadRefused", 0, 0, {}, [] { return SRX_Read(64, 1, 1, &u8a, &u8b, buffer); },
     "[Unknown Error = 8012] SRX_Read"},
    {"SrxRelease", 0x06, 0x34, hexbytes("00"), [] { return SRX_Release(0, &u8a); },
     "[RCPL_Ok] SRX_Release(Status: 00)"},
    {"EmvContactless", 0x01, 0x41, hexbytes("00 02 9F 02"),
     [] { return EMVCo_Contactless(0x03, kParameters, &u8a, &u8b, buffer); },
     "[RCPL_Ok] EMVCo_Contactless(03, 11, ..., 00, 02, 9F 02 )"},
    // the detail line shows the block given, and nothing of one not given
    {"EmvContactlessDetailShowsAllEightBytes", 0x01, 0x41, hexbytes("00"),
     [] { return EMVCo_Contactless(0x06, kParameters, &u8a, &u8b, buffer); },
     "[RCPL_DataWrong] EMVCo_Contactless(06, 11 22 33 44 55 66 77 88 , ...)"},
    {"EmvContactlessWithoutParameters", 0x01, 0x41, hexbytes("00"),
     [] { return EMVCo_Contactless(0x00, nullptr, &u8a, &u8b, buffer); },
     "[RCPL_DataWrong] EMVCo_Contactless(00, , ...)"},
    {"EmvContactlessResultWithoutParameters", 0x01, 0x41, hexbytes("01 00"),
     [] { return EMVCo_Contactless(0x00, nullptr, &u8a, &u8b, buffer); },
     "[RCPL_Ok] EMVCo_Contactless(00, 00, ..., 01, 00, )"},
    {"EmvContactlessRefusedKeepsTheEntryText", 0, 0, {},
     [] { return EMVCo_Contactless(0x04, nullptr, &u8a, &u8b, buffer); }, "[RCPL_Fail] EMVCo_Contactless( )"},
    {"EmvUserInterface", 0x01, 0x40, hexbytes("02"), [] { return EMVCo_UserInterface(0x21, &u8a); },
     "[RCPL_Fail] EMVCo_UserInterface(21, 02)"},
    {"EmvUserInterfaceWithoutStatus", 0x01, 0x40, hexbytes("00"), [] { return EMVCo_UserInterface(0x21, nullptr); },
     "[RCPL_Ok] EMVCo_UserInterface(21, ...)"},
};

class TicketTraces : public TraceTest {};

TEST_P(TicketTraces, LastLine) { expect_last_line(); }

INSTANTIATE_TEST_SUITE_P(All, TicketTraces, testing::ValuesIn(kTraces), trace_case_name);

}  // namespace
