// What the Ultralight, NXP SAM, MIFARE Plus and DESFire SAM commands write to
// the trace log: the Ultralight family's three texts, the other families'
// entry and result texts, and never a password or a PACK.
#include <gtest/gtest.h>

#include <functional>

#include "fixtures.h"
#include "traces.h"

namespace {

// The same bytes come back as the created password in the scripted replies, so one search of the
// log covers a password that was sent and one that was received.
const uint8_t kPassword[4] = {0xA1, 0xB2, 0xC3, 0xD4};
const uint8_t kPage[4] = {0x01, 0x02, 0x03, 0x04};
// Distinct values that appear as "04 11 22 " wherever a command logs its diversification data, in
// contrast to the starred passwords.
const uint8_t kDiversify[3] = {0x04, 0x11, 0x22};
const uint8_t kBlock[16] = {};
// Eight different bytes, so that the exchange line can be matched in full and shows that the
// vector is logged as sent.
const uint8_t kIv[8] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};

// Plain globals that the lambdas without captures can reach. They are not marked between cases,
// because these tests judge the log text; a test that needs an output's value reads it right after
// the call.
uint8_t u8, flag, length, data[300], password[4], pack[2];
uint16_t u16;
uint32_t counter;

// Each row gives a name, the class, command and reply to script, the call, and the last log line
// expected. Rows with 0, 0 and no reply script nothing, so the call is either refused before the
// exchange or ends in RCPL_UnknowClassCommand. The text is compared as it stands, uneven spaces
// and commas included. Values follow the reply: count 05 in the Read row is one status byte and
// four data bytes, logged as 04, and counter bytes 00 01 02 are logged as 258. The write of 251
// bytes from nullptr gives 8012, so the length is checked before the pointer.
const TraceCase kTraces[] = {
    // the first text: a refusal logs the name with empty brackets
    {"WriteRefusedShowsTheFirstText", 0, 0, {},
     [] { return MFUL_Write(4, 251, nullptr, &u8, &length, data); }, "[Unknown Error = 8012] MFUL_Write( )"},
    {"PasswordRefusedShowsTheFirstText", 0, 0, {}, [] { return MFULEV1_PasswordAuthenticate(nullptr, &u8, pack); },
     "[RCPL_Fail] MFULEV1_PasswordAuthenticate( )"},
    // the second: the arguments, when the exchange fails
    {"IdentifyArguments", 0, 0, {}, [] { return MFUL_Identify(0x26, &u8); },
     "[RCPL_UnknowClassCommand] MFUL_Identify(26 ,...)"},
    {"WriteArguments", 0, 0, {}, [] { return MFUL_Write(4, 4, kPage, &u8, &length, data); },
     "[RCPL_UnknowClassCommand] MFUL_Write(04, 04, 01 02 03 04 , ...)"},
    {"IncrementArgumentsInDecimal", 0, 0, {}, [] { return MFULEV1_IncrementCounter(1, 300, &u8); },
     "[RCPL_UnknowClassCommand] MFULEV1_IncrementCounter(01, 300 ...)"},
    {"PasswordArgumentsMasked", 0, 0, {}, [] { return MFULEV1_PasswordAuthenticate(kPassword, &u8, pack); },
     "[RCPL_UnknowClassCommand] MFULEV1_PasswordAuthenticate(** ** ** ** , ...)"},
    {"CreatedPasswordArguments", 0, 0, {},
     [] { return MFULEV1_CreateDiversifiedPasswordandPACK(1, 2, 3, kDiversify, &u16, password, pack); },
     "[RCPL_UnknowClassCommand] MFULEV1_CreateDiversifiedPasswordandPACK(01, 02, 03, 04 11 22 , ...)"},
    // a null output keeps the second text: nothing was written
    {"NullOutputKeepsTheSecondText", 0x16, 0x27, hexbytes("04 00 00 01 02"),
     [] { return MFULEV1_ReadCounter(2, &u8, nullptr); }, "[RCPL_Ok] MFULEV1_ReadCounter(02, ...)"},
    // the third: arguments and outputs
    {"Identify", 0x16, 0x00, hexbytes("01 00"), [] { return MFUL_Identify(0x26, &u8); },
     "[RCPL_Ok] MFUL_Identify(26, 00)"},
    {"Read", 0x16, 0x22, hexbytes("05 00 0A 0B 0C 0D"), [] { return MFUL_Read(4, 0x30, &u8, &length, data); },
     "[RCPL_Ok] MFUL_Read(04 ,30, 00, 04, 0A 0B 0C 0D )"},
    {"Write", 0x16, 0x23, hexbytes("01 00"), [] { return MFUL_Write(4, 4, kPage, &u8, &length, data); },
     "[RCPL_Ok] MFUL_Write(04, 04, ..., 00, 00, )"},
    {"AuthenticateC", 0x16, 0x24, hexbytes("03 00 90 00"),
     [] { return MFULC_Authenticate(1, 2, 3, kDiversify, &u8, &u16); },
     "[RCPL_Ok] MFULC_Authenticate(01, 02, 03, 04 11 22 , 00, 9000)"},
    {"WriteKeyFromSam", 0x16, 0x25, hexbytes("03 00 90 00"),
     [] { return MFULC_WriteKeyFromSAM(1, 2, 0, nullptr, &u8, &u16); },
     "[RCPL_Ok] MFULC_WriteKeyFromSAM(01, 02, 00, , 00, 9000)"},
    {"PasswordAndPackMasked", 0x16, 0x26, hexbytes("03 00 5A 5B"),
     [] { return MFULEV1_PasswordAuthenticate(kPassword, &u8, pack); },
     "[RCPL_Ok] MFULEV1_PasswordAuthenticate(** ** ** ** , 00, ** **)"},
    {"ReadCounterInDecimal", 0x16, 0x27, hexbytes("04 00 00 01 02"),
     [] { return MFULEV1_ReadCounter(2, &u8, &counter); }, "[RCPL_Ok] MFULEV1_ReadCounter(02, 00, 258)"},
    {"IncrementCounter", 0x16, 0x28, hexbytes("01 00"), [] { return MFULEV1_IncrementCounter(1, 300, &u8); },
     "[RCPL_Ok] MFULEV1_IncrementCounter(01, 300, 00)"},
    {"GetVersion", 0x16, 0x29, hexbytes("03 00 04 03"), [] { return MFULEV1_GetVersion(&u8, &length, data); },
     "[RCPL_Ok] MFULEV1_GetVersion(00, 2,04 03 )"},
    {"CheckTearingEvent", 0x16, 0x2A, hexbytes("02 00 BD"),
     [] { return MFULEV1_CheckTearingEvent(1, &u8, &flag); }, "[RCPL_Ok] MFULEV1_CheckTearingEvent(01, 00, BD)"},
    {"CreatedPasswordAndPackMasked", 0x16, 0x2B, hexbytes("08 90 00 A1 B2 C3 D4 5A 5B"),
     [] { return MFULEV1_CreateDiversifiedPasswordandPACK(1, 2, 3, kDiversify, &u16, password, pack); },
     "[RCPL_Ok] MFULEV1_CreateDiversifiedPasswordandPACK(01, 02, 03, 04 11 22 , 9000, ** ** ** **, ** **)"},

    // MIFARE Classic through the SAM
    {"SamAuthenticateRefused", 0, 0, {},
     [] { return MIFARE_SAMNXP_Authenticate(1, 2, 0x0C, 8, 3, 4, &u8, &u16); },
     "[Unknown Error = 8012] MIFARE_SAMNXP_Authenticate(NumBlock : 08)"},
    {"SamReadBlock", 0x14, 0x03, cat(hexbytes("13 00 90 00"), Bytes(16, 0)),
     [] { return MIFARE_SAMNXP_ReadBlock(4, &u8, &u16, data); },
     "[RCPL_Ok] MIFARE_SAMNXP_ReadBlock(StatusCard: 00, StatusSam: 9000)"},
    {"SamChangeKeyIsNotMasked", 0x14, 0x05, hexbytes("04 00 90 00 00"),
     [] { return MIFARE_SAMNXP_ChangeKey(1, 2, 3, kPage, 7, 4, 5, &u8, &u16, &flag); },
     "[RCPL_Ok] MIFARE_SAMNXP_ChangeKey(StatusCard: 00, StatusSam: 9000)"},
    {"SamBackUpCallLine", 0, 0, {}, [] { return MIFARE_SAMNXP_BackUpValue(5, 7, &u8, &u16, &flag); },
     "[Unknown Error = 8012] MIFARE_SAMNXP_BackUpValue(Source : 05, Destination : 07)"},
    {"SamKill", 0x14, 0x09, hexbytes("02 90 00"), [] { return MIFARE_SAMNXP_KillAuthentication(&u16); },
     "[RCPL_Ok] MIFARE_SAMNXP_KillAuthentication(StatusSam: 9000)"},

    // MIFARE Plus SL3
    {"PlusCallLineIsTheName", 0, 0, {}, [] { return MFP_SL3_ReadBlock(0x33, 4, 16, &u8, &u16, data); },
     "[Unknown Error = 8012] MFP_SL3_ReadBlock"},
    {"PlusAuthentication", 0x13, 0x01, hexbytes("03 90 90 00"),
     [] { return MFP_SL3_Authentication(1, 2, 0x4000, 0, nullptr, &u8, &u16); },
     "[RCPL_Ok] MFP_SL3_Authentication(StatusCard: 90, StatusSam: 9000)"},
    {"PlusChangeKeyIsNotMasked", 0x13, 0x05, hexbytes("03 90 90 00"),
     [] { return MFP_SL3_ChangeKey(1, 2, 0x9000, 3, kDiversify, &u8, &u16); },
     "[RCPL_Ok] MFP_SL3_ChangeKey(StatusCard: 90, StatusSam: 9000)"},
    {"PlusDeselect", 0x13, 0x07, hexbytes("01 90"), [] { return MFP_SL3_DeselectVirtualCard(&u8); },
     "[RCPL_Ok] MFP_SL3_DeselectVirtualCard(StatusCard: 90)"},

    // the DESFire SAM
    {"DesfireSamGetVersion", 0x11, 0x22, hexbytes("02 90 00"),
     [] { return DESFIRE_SamGetVersion(&length, &u16, data); }, "[RCPL_Ok] DESFIRE_SamGetVersion(Status: 9000)"},
    {"DesfireSamSelectCallLine", 0, 0, {}, [] { return DESFIRE_SamSelectApplication(nullptr, &u16); },
     "[RCPL_Fail] DESFIRE_SamSelectApplication(DirFileAID : 00)"},
    {"DesfireSamLoadInitVectorIsNotMasked", 0x11, 0x24, hexbytes("02 90 00"),
     [] { return DESFIRE_SamLoadInitVector(kIv, &u16); }, "[RCPL_Ok] DESFIRE_SamLoadInitVector(Status: 9000)"},
    {"DesfireSamKucEntryCallLine", 0, 0, {}, [] { return DESFIRE_SamGetKucEntry(0x0F, &length, &u16, nullptr); },
     "[RCPL_Fail] DESFIRE_SamGetKucEntry(RefKucNum : 0F)"},
    {"DesfireSamDisableCrypto", 0, 0, {}, [] { return DESFIRE_SamDisableCrypto(0x1234, nullptr); },
     "[RCPL_Fail] DESFIRE_SamDisableCrypto(PROMAS : 1234)"},
};

class NxpSamTraceTexts : public TraceTest {};

// Only the last line of the log is checked, the one with the call's result; exchange lines written
// before it are left to the tests further down.
TEST_P(NxpSamTraceTexts, LastLine) { expect_last_line(); }

// Every row of kTraces becomes a test of its own, named after the row's first field, so those
// names must stay unique.
INSTANTIATE_TEST_SUITE_P(All, NxpSamTraceTexts, testing::ValuesIn(kTraces), trace_case_name);

struct UltralightClosedTraced : ClosedTraced {};

// Both calls have valid arguments, so the closed coupler is the only reason to fail. The open
// check comes before the arguments are put into the text, which leaves the brackets empty and the
// password out of the log.
TEST_F(UltralightClosedTraced, ClosedCouplerLogsTheFirstText) {
    EXPECT_EQ(MFULEV1_PasswordAuthenticate(kPassword, &u8, pack), RCPL_OpenCOMError);
    EXPECT_EQ(MFUL_Read(4, 0, &u8, &length, data), RCPL_OpenCOMError);
    // The whole file is read and searched, because two calls have logged to it and neither line
    // needs to be the last.
    std::string log = testenv::read_file(testenv::log_file());
    // The \r\n in the searched text shows that the line ends right after the empty brackets.
    EXPECT_NE(log.find("[RCPL_OpenCOMError] MFULEV1_PasswordAuthenticate( )\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[RCPL_OpenCOMError] MFUL_Read( )\r\n"), std::string::npos) << log;
}

// The exchange line of the two password commands shows neither the
// password sent nor the password and PACK that came back.
using PasswordsInTheLog = Traced<CouplerTest>;

TEST_F(PasswordsInTheLog, ExchangeLinesAreMasked) {
    script.on(0x16, 0x26).reply(hexbytes("03 00 5A 5B"));
    // The reply brings back a password equal to kPassword and the same PACK as the reply above, so
    // the short list of secrets below covers both commands in both directions.
    script.on(0x16, 0x2B).reply(hexbytes("08 90 00 A1 B2 C3 D4 5A 5B"));
    ASSERT_EQ(MFULEV1_PasswordAuthenticate(kPassword, &u8, pack), RCPL_Ok);
    ASSERT_EQ(MFULEV1_CreateDiversifiedPasswordandPACK(1, 2, 3, kDiversify, &u16, password, pack), RCPL_Ok);
    // Masking applies to the log alone: the caller still receives the real bytes. Without this
    // check, the search below would also pass if the PACK had never come back.
    EXPECT_EQ(hexstring(Bytes(pack, pack + 2)), "5A 5B") << "the PACK did arrive";
    const std::string text = log();
    // Each secret is searched for with and without spaces, so a change in how the log prints bytes
    // cannot hide a leak.
    for (const char* secret : {"A1 B2 C3 D4", "A1B2C3D4", "5A 5B", "5A5B"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
    // the exchange lines are there, masked
    EXPECT_NE(text.find("CPL_SendReceive(80 06 16 26 ** ** ** ** 00 "), std::string::npos) << text;
    // This is the reply side. The length 06 counts class, command and the four bytes 03 00 5A 5B,
    // and all four are starred: the count and the status are hidden together with the PACK.
    EXPECT_NE(text.find("CPL_SendReceive(... 01 06 16 26 ** ** ** ** 00 "), std::string::npos) << text;
    // Length 0B is 11: class, command and nine reply bytes, from the count 08 to the end of the
    // PACK. The nine pairs of stars match them one for one.
    EXPECT_NE(text.find("CPL_SendReceive(... 01 0B 16 2B ** ** ** ** ** ** ** ** ** 00 "), std::string::npos) << text;
}

// The commands whose keys stay in the SAM carry none in their frames: their
// exchange lines show what they sent.
TEST_F(PasswordsInTheLog, LookAlikesWithoutSecretsAreNotMasked) {
    // The replies only have to be good enough for each call to return RCPL_Ok; what is examined is
    // the frame that went out.
    script.on(0x16, 0x25).reply(hexbytes("03 00 90 00"));
    script.on(0x13, 0x05).reply(hexbytes("03 90 90 00"));
    script.on(0x14, 0x05).reply(hexbytes("04 00 90 00 0A"));
    script.on(0x11, 0x24).reply(hexbytes("02 90 00"));
    ASSERT_EQ(MFULC_WriteKeyFromSAM(1, 2, 3, kDiversify, &u8, &u16), RCPL_Ok);
    // The 16-bit argument 0x4003 goes out most significant byte first, and is looked for below as
    // 40 03.
    ASSERT_EQ(MFP_SL3_ChangeKey(1, 2, 0x4003, 3, kDiversify, &u8, &u16), RCPL_Ok);
    ASSERT_EQ(MIFARE_SAMNXP_ChangeKey(1, 2, 3, kPage, 7, 4, 5, &u8, &u16, &flag), RCPL_Ok);
    ASSERT_EQ(DESFIRE_SamLoadInitVector(kIv, &u16), RCPL_Ok);
    const std::string text = log();
    // Each text runs from the class byte to the 00 that closes the payload, with the arguments in
    // the order of the call. For the first, 16 25 is followed by 01 02 03 and then the three
    // diversification bytes 04 11 22.
    for (const char* sent : {"16 25 01 02 03 04 11 22 00", "13 05 01 02 40 03 03 04 11 22 00",
                             "14 05 01 02 03 01 02 03 04 07 04 05 00", "11 24 10 20 30 40 50 60 70 80 00"})
        EXPECT_NE(text.find(sent), std::string::npos) << sent << " in\n" << text;
    // Searches the entire log, result lines included, so a call to one of the masked password
    // commands must not be added to this test.
    EXPECT_EQ(text.find("**"), std::string::npos) << text;
}

}  // namespace
