// What the NXP commands write to the trace log: their own texts, spelled as
// the log's readers know them (typos included), and never a key.
#include <gtest/gtest.h>

#include <functional>

#include "fixtures.h"
#include "traces.h"
#include "sim/cards/desfire.h"
#include "sim/cards/mifare_classic.h"

namespace {

const uint8_t kSerial[4] = {0x11, 0x22, 0x33, 0x44};
const uint8_t kValue[4] = {0x01, 0x02, 0x03, 0x04};
const Bytes kData = counting(64);

uint8_t u8, serial[4], data[256];
uint16_t u16, word;

const TraceCase kTraces[] = {
    {"MifareDetect", 0x10, 0x04, hexbytes("06 00 08 C1 4D 1F 2A"), [] { return MIFARE_Detect(&u8, &u8, serial); },
     "[RCPL_Ok] MIFARE_Detect(Status: 00 , Type : 08, NumSerie :  c1 4d 1f 2a)"},
    {"MifareSelectShowsBothDumps", 0x10, 0x02, hexbytes("07 00 08 AA BB CC DD"),
     [] { return MIFARE_Select(kSerial, 4, &u8, data); },
     "[RCPL_Ok] MIFARE_Select(serialNumber: 11 22 33 44  / Status: 00 - serialNumberOut: AA BB CC DD )"},
    {"MifareSelectWithoutSerial", 0, 0, {}, [] { return MIFARE_Select(nullptr, 4, &u8, data); },
     "[RCPL_Fail] MIFARE_Select(serialNumber : )"},
    {"MifareHaltKeepsItsCallLine", 0x10, 0x09, hexbytes("01 00"), [] { return MIFARE_Halt(); },
     "[RCPL_Ok] MIFARE_Halt"},
    {"MifareLoadKey", 0x10, 0x01, hexbytes("01 00"), [] { return MIFARE_LoadReaderKeyIndex(7, kData.data(), &u8); },
     "[RCPL_Ok] MIFARE_LoadReaderKeyIndex(Status: 00  )"},
    {"MifareAuthenticateRefused", 0x10, 0x05, hexbytes("06 02 08 C1 4D 1F 2A"),
     [] { return MIFARE_Authenticate(1, 0x0A, 0, &u8, serial, &u8); },
     "[RCPL_Ok] MIFARE_Authenticate(Status: 02 , Type : 08, NumSerie :  c1 4d 1f 2a)"},
    {"MifareIncrementRefused", 0, 0, {}, [] { return MIFARE_IncrementValue(3, kValue, nullptr, &u8); },
     "[Unknown Error = 8012] MIFARE_IncrementValue(NumBlock : 03, Value : 01 02 )"},
    {"MifareIncrementWithoutValue", 0, 0, {}, [] { return MIFARE_IncrementValue(4, nullptr, nullptr, &u8); },
     "[RCPL_Fail] MIFARE_IncrementValue(NumBlock : 04, Value : 00 00 )"},
    {"MifareBackUpInDecimal", 0, 0, {}, [] { return MIFARE_BackUpRestoreValue(12, 16, &u8); },
     "[Unknown Error = 8012] MIFARE_BackUpRestoreValue(Origine: 12, Destination : 16)"},
    {"MifareReadMultiple", 0x10, 0x0D, hexbytes("01 03"), [] { return MIFARE_ReadMultipleBlock(0x10, 0, &u8, data); },
     "[RCPL_Ok] MIFARE_ReadMultipleBlock(Status: 03  )"},
    {"MifareWriteSectorData", 0x10, 0x10, hexbytes("01 00"),
     [] { return MIFARE_WriteSectorData(0x0A, 1, 0, kData.data(), 0x08, &u8); },
     "[RCPL_Ok] MIFARE_WriteSectorData(Status: 00 )"},
    {"MifareChangeKeyCallLine", 0, 0, {},
     [] { return MIFARE_ChangeKey(0x0A, 0x21, 0, 0x0B, kData.data(), kData.data(), nullptr, &u8, serial, &u8); },
     "[RCPL_Fail] MIFARE_ChangeKey(NumSector : 21)"},
    {"DesfireAbortKeepsItsSpelling", 0x11, 0x0A, hexbytes("02 91 00"), [] { return DESFIRE_AbortTransaction(&u16); },
     "[RCPL_Ok] DESFIRE_AbordTransaction(Status: 9100)"},
    {"DesfirePrepareAuthentication", 0x11, 0x00, hexbytes("02 91 00"),
     [] { return DESFIRE_PrepareAuthentication(1, 2, 3, &u16); },
     "[RCPL_Ok] DESFIRE_PrepareAuthentication(01, 02, 03, Status 9100)"},
    {"DesfireAuthenticateEV1", 0x11, 0x30, hexbytes("02 91 AE"),
     [] { return DESFIRE_AuthenticateEV1(1, 2, 3, 4, 5, 0, nullptr, &u16); },
     "[RCPL_Ok] DESFIRE_AuthenticateEV1(..., Status 91AE)"},
    {"DesfireAuthenticateEV1ShowsTheLengthAsGiven", 0, 0, {},
     [] { return DESFIRE_AuthenticateEV1(1, 2, 3, 4, 5, 40, nullptr, &u16); },
     "[RCPL_Fail] DESFIRE_AuthenticateEV1(01, 02, 03, 04, 05, 28, ...)"},
    {"DesfireChangeKeyCallLine", 0, 0, {}, [] { return DESFIRE_ChangeKey(1, 2, 3, 4, 5, 6, 7, 40, nullptr, &u16); },
     "[RCPL_Fail] DESFIRE_ChangeKey(01, 02, 03, 04, 05, 06, 07, 28, ...)"},
    {"DesfireCreateApplicationWithoutAppId", 0, 0, {},
     [] { return DESFIRE_CreateApplication(nullptr, 0, 1, &u16); }, "[RCPL_Fail] DESFIRE_CreateApplication(AppID : 00)"},
    {"DesfireSelectRefused", 0x11, 0x03, hexbytes("02 91 A0"),
     [] { return DESFIRE_SelectApplication(kSerial, &u16); }, "[RCPL_Ok] DESFIRE_SelectApplication(Status: 91A0)"},
    {"DesfireApplicationIdsRefused", 0, 0, {}, [] { return DESFIRE_GetApplicationIDs(33, &u8, &u16, data); },
     "[Unknown Error = 8012] DESFIRE_GetApplicationIDs(NumID : 21)"},
    {"DesfireReadRecord", 0x11, 0x1F, hexbytes("02 91 BE"),
     [] { return DESFIRE_ReadRecord(3, 0, 0, 0, 16, &u16, &word, data); },
     "[RCPL_Ok] DESFIRE_ReadRecord(Status: 91BE)"},
};

class TraceTexts : public TraceTest {};

TEST_P(TraceTexts, LastLine) { expect_last_line(); }

INSTANTIATE_TEST_SUITE_P(All, TraceTexts, testing::ValuesIn(kTraces), trace_case_name);

struct NoCouplerTraced : ClosedTraced {};

TEST_F(NoCouplerTraced, ClosedCouplerLogsTheCallLine) {
    EXPECT_EQ(MIFARE_ReadBlock(4, data, &u8), RCPL_OpenCOMError);
    EXPECT_EQ(DESFIRE_GetFileID(5, &u16, &u8, data), RCPL_OpenCOMError);
    std::string log = testenv::read_file(testenv::log_file());
    EXPECT_NE(log.find("[RCPL_OpenCOMError] MIFARE_ReadBlock(NumBlock : 04)\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[RCPL_OpenCOMError] DESFIRE_GetFileID(MaxFileID: 05)\r\n"), std::string::npos) << log;
}

// ---------------------------------------------------------------- keys

struct KeysInTheLog : Traced<ModelTest> {
    void SetUp() override {
        sim::install_mifare_classic(model);
        sim::install_desfire(model);
        mifare = &static_cast<sim::MifareClassicCard&>(model.add_card(sim::make_mifare_classic_card()));
        model.add_card(sim::make_desfire_card());
        Traced<ModelTest>::SetUp();
    }
    sim::MifareClassicCard* mifare = nullptr;
    // A key's bytes as any dump would show them, in either order, with or
    // without the spaces.
    void expect_absent(const Bytes& key) {
        std::string text = log();
        Bytes reversed(key.rbegin(), key.rend());
        for (const Bytes& k : {key, reversed}) {
            std::string spaced = hexstring(k), packed;
            for (char ch : spaced)
                if (ch != ' ') packed += ch;
            EXPECT_EQ(text.find(spaced), std::string::npos) << spaced << " in\n" << text;
            EXPECT_EQ(text.find(packed), std::string::npos) << packed << " in\n" << text;
        }
    }
};

const Bytes kReaderKey = hexbytes("5A C3 E1 7B 9D 2F");
const Bytes kLastSlotKey = hexbytes("6B D4 F2 8C AE 30");
const Bytes kNewKeyA = hexbytes("3C 96 E4 18 B7 D5");
const Bytes kNewKeyB = hexbytes("71 A8 2E C9 04 F3");
const Bytes kDesfireKey = hexbytes("C4 1D 8B 77 E2 5F 39 A6 0B D8 93 6E 4C F1 27 B5");

TEST_F(KeysInTheLog, MifareKeysNeverShow) {
    uint8_t status = 0, type = 0;
    // the card's sector 1 opens with the first key: it did reach the coupler
    mifare->set_trailer(1, {0x5A, 0xC3, 0xE1, 0x7B, 0x9D, 0x2F}, sim::MifareClassicCard::kTransportAccess,
                        sim::MifareClassicCard::kTransportKey);
    ASSERT_EQ(MIFARE_LoadReaderKeyIndex(3, kReaderKey.data(), &status), RCPL_Ok);
    ASSERT_EQ(MIFARE_LoadReaderKeyIndex(31, kLastSlotKey.data(), &status), RCPL_Ok);
    ASSERT_EQ(MIFARE_Authenticate(1, 0x0A, 3, &type, serial, &status), RCPL_Ok);
    ASSERT_EQ(status, sim::mifare_status::kOk);
    ASSERT_EQ(MIFARE_ChangeKey(0x0A, 1, 3, 0x0B, kNewKeyA.data(), sim::MifareClassicCard::kTransportAccess.data(),
                               kNewKeyB.data(), &type, serial, &status),
              RCPL_Ok);
    ASSERT_EQ(status, sim::mifare_status::kOk);

    for (const Bytes& key : {kReaderKey, kLastSlotKey, kNewKeyA, kNewKeyB}) expect_absent(key);
    std::string text = log();
    // the exchange lines keep header and trailer readable
    EXPECT_NE(text.find("CPL_SendReceive(80 0B 10 01 ** ** ** ** ** ** ** ** ** 00 "), std::string::npos) << text;
    EXPECT_NE(text.find("CPL_SendReceive(80 0A 10 01 ** ** ** ** ** ** ** ** 00 "), std::string::npos) << text;
    // the command between the secret ones is not masked
    EXPECT_NE(text.find("CPL_SendReceive(80 06 10 05 03 0A 01 03 00 "), std::string::npos) << text;
}

TEST_F(KeysInTheLog, DesfireKeyNeverShows) {
    uint16_t status = 0;
    ASSERT_EQ(DESFIRE_Authenticate(0, &status), RCPL_Ok);
    ASSERT_EQ(DESFIRE_ChangeKey(0, 1, 0, 0, 0, 0, 0, 16, kDesfireKey.data(), &status), RCPL_Ok);
    ASSERT_EQ(status, 0x9100);
    expect_absent(kDesfireKey);
    EXPECT_NE(log().find("[RCPL_Ok] DESFIRE_ChangeKey(Status: 9100)"), std::string::npos);
}

// Authentication data may carry a key or what derives one: it is masked
// as a key is, its length readable in the call line.
TEST_F(KeysInTheLog, AuthenticationDataIsMasked) {
    uint16_t status = 0;
    const Bytes auth = hexbytes("0A 0B 0C 0D");
    ASSERT_EQ(DESFIRE_AuthenticateEV1(0, 0, 0, 0, 0, 4, auth.data(), &status), RCPL_Ok);
    expect_absent(auth);
    EXPECT_NE(log().find("CPL_SendReceive(80 0C 11 30 ** ** ** ** ** ** ** ** ** ** 00 "), std::string::npos) << log();
}

}  // namespace
