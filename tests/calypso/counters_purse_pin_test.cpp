// Counters, purse, PIN, key change and certificates of the current API:
// their frames on every link, the LEN rules of their replies, what lands
// in the caller's buffers and what the log says.
#include <cstring>

#include "fixtures.h"

namespace {

using namespace tables;

const uint8_t kLong[] = {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18};
const uint8_t kEntries[] = {0xE1, 0xE2, 0xE3, 0xE4, 0xF1, 0xF2, 0xF3, 0xF4};
const uint8_t kData7[] = {0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7};
const uint8_t kExtra6[] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
const uint8_t kPin[] = {0x31, 0x32, 0x33, 0x34};
const uint8_t kNewPin[] = {0x35, 0x36, 0x37, 0x38};
const uint8_t kBuffer[] = {0xB1, 0xB2};
const uint8_t kCert[] = {0xC1, 0xC2, 0xC3};
uint8_t big[300];
uint8_t out[300];
uint8_t st[3];
uint8_t cs;
uint32_t value;
uint32_t balance;

constexpr AccessRecord kNoKey{0x01, 0x07, 0x1234, 0x00, 0x5A};

// status 00 90 00, balance 00 03 E8, then n purse bytes 40 41 …
std::string purse_reply(size_t n) {
    std::string s = "00 90 00 00 03 E8";
    for (size_t i = 0; i < n; ++i) {
        s += ' ';
        s += hexstring({static_cast<uint8_t>(0x40 + i)});
    }
    return s;
}
const std::string kPurse19 = purse_reply(19);

struct Current : LinkCoupler {};

const FrameCase kFrames[] = {
    // only the low 24 bits of the value go out
    {"Increase", [] { return Increase(kAcc, 3, 0x01020304, &value, st); }, 0x05, 0x04, "01 07 02 03 04 12 34 03 02 5A"},
    {"Decrease", [] { return Decrease(kAcc, 3, 0x000102, &value, st); }, 0x05, 0x03, "01 07 00 01 02 12 34 03 02 5A"},
    {"IncreaseLG", [] { return IncreaseLG(kAcc, 4, kLong, st, &value); }, 0x05, 0x24,
     "01 07 11 12 13 14 15 16 17 18 12 34 04 02 5A"},
    {"DecreaseLG", [] { return DecreaseLG(kAcc, 4, kLong, st, &value); }, 0x05, 0x23,
     "01 07 11 12 13 14 15 16 17 18 12 34 04 02 5A"},
    // LID right after SID, then the keys, the count and the entries
    {"MultiIncrease", [] { return MultiIncrease(kAcc, 2, kEntries, out, st); }, 0x05, 0x15,
     "01 07 12 34 02 5A 02 E1 E2 E3 E4 F1 F2 F3 F4"},
    {"MultiDecrease", [] { return MultiDecrease(kAcc, 2, kEntries, out, st); }, 0x05, 0x14,
     "01 07 12 34 02 5A 02 E1 E2 E3 E4 F1 F2 F3 F4"},
    {"Purchase_LQ62 type 0 without extra data", [] { return Purchase_LQ62(0, kData7, nullptr, st); }, 0x05, 0x0D,
     "00 D1 D2 D3 D4 D5 D6 D7"},
    {"Purchase_LQ62 type 1", [] { return Purchase_LQ62(1, kData7, kExtra6, st); }, 0x05, 0x0D,
     "01 D1 D2 D3 D4 D5 D6 D7 A1 A2 A3 A4 A5 A6"},
    {"CancelPurchase_LQ62", [] { return CancelPurchase_LQ62(2, kData7, kExtra6, st); }, 0x05, 0x13,
     "02 D1 D2 D3 D4 D5 D6 D7 A1 A2 A3 A4 A5 A6"},
    {"ReloadEP_LQ62", [] { return ReloadEP_LQ62(kData7, kExtra6, st); }, 0x05, 0x0F,
     "D1 D2 D3 D4 D5 A1 A2 A3 A4 A5"},
    {"GetEPStatus_LQ62", [] { return GetEPStatus_LQ62(kAcc, 1, &balance, out, st); }, 0x05, 0x0E, "01 02 5A", 5,
     kPurse19.c_str()},
    {"VerifyPIN with a key ciphers", [] { return VerifyPIN(kAcc, kPin, st); }, 0x05, 0x0B, "01 31 32 33 34 02 5A"},
    {"VerifyPIN without a key", [] { return VerifyPIN(kNoKey, kPin, st); }, 0x05, 0x0B, "02 31 32 33 34 00 5A"},
    {"ChangePIN", [] { return ChangePIN(kAcc, kPin, kNewPin, st); }, 0x05, 0x02,
     "04 00 31 32 33 34 35 36 37 38 02 5A"},
    {"PINStatus", [] { return PINStatus(st); }, 0x05, 0x0B, "00 00 00 00 00 00 00"},
    {"ChangeKey", [] { return ChangeKey(3, 0x11, 0x22, 0x33, 0x44, 0x55, st); }, 0x05, 0x02, "05 03 11 22 33 44 55"},
    {"CheckCertificate empty", [] { return CheckCertificate(0xA1, 0xA2, 0, nullptr, 0, nullptr, &cs); }, 0x04, 0x04,
     "A1 A2 00 00"},
    {"CheckCertificate", [] { return CheckCertificate(0xA1, 0xA2, 2, kBuffer, 3, kCert, &cs); }, 0x04, 0x04,
     "A1 A2 02 B1 B2 03 C1 C2 C3"},
    {"GiveCertificate", [] { return GiveCertificate(0xA1, 0xA2, 2, kBuffer, 0x20, out, &cs); }, 0x04, 0x05,
     "A1 A2 02 B1 B2 20"},
};

class CurrentFrames : public FrameTest {};

TEST_P(CurrentFrames, EachCommandByteForByte) { expect_sent(hexbytes("00 90 00")); }

INSTANTIATE_TEST_SUITE_P(All, CurrentFrames, testing::ValuesIn(frame_runs(kFrames)), frame_run_name);

TEST_F(Current, LenRulesOfTheReplies) {
    const RuleCase cases[] = {
        {"Increase", [] { return Increase(kAcc, 1, 1, &value, st); }, 0x05, 0x04, Rule::Value, st},
        {"Decrease", [] { return Decrease(kAcc, 1, 1, &value, st); }, 0x05, 0x03, Rule::Value, st},
        {"IncreaseLG", [] { return IncreaseLG(kAcc, 1, kLong, st, &value); }, 0x05, 0x24, Rule::Value, st},
        {"DecreaseLG", [] { return DecreaseLG(kAcc, 1, kLong, st, &value); }, 0x05, 0x23, Rule::Value, st},
        {"MultiIncrease", [] { return MultiIncrease(kAcc, 2, kEntries, out, st); }, 0x05, 0x15, Rule::AtLeast5, st},
        {"MultiDecrease", [] { return MultiDecrease(kAcc, 2, kEntries, out, st); }, 0x05, 0x14, Rule::AtLeast5, st},
        {"Purchase_LQ62", [] { return Purchase_LQ62(0, kData7, nullptr, st); }, 0x05, 0x0D, Rule::Exactly5, st},
        {"CancelPurchase_LQ62", [] { return CancelPurchase_LQ62(0, kData7, nullptr, st); }, 0x05, 0x13,
         Rule::Exactly5, st},
        {"ReloadEP_LQ62", [] { return ReloadEP_LQ62(kData7, kExtra6, st); }, 0x05, 0x0F, Rule::Exactly5, st},
        {"VerifyPIN", [] { return VerifyPIN(kAcc, kPin, st); }, 0x05, 0x0B, Rule::Exactly5, st},
        {"ChangePIN", [] { return ChangePIN(kAcc, kPin, kNewPin, st); }, 0x05, 0x02, Rule::Exactly5, st},
        {"PINStatus", [] { return PINStatus(st); }, 0x05, 0x0B, Rule::Exactly5, st},
        {"ChangeKey", [] { return ChangeKey(1, 0, 1, 0, 0, 0, st); }, 0x05, 0x02, Rule::Exactly5, st},
    };
    expect_len_rules(cases);
}

TEST_F(Current, NewValueIsZeroWithoutOneAndRefusedWhenCutShort) {
    struct {
        const char* reply;
        ResultCode rc;
        uint32_t value;
    } cases[] = {
        {"6A 82 00", RCPL_Ok, 0},                   // the card refused: no value, 0
        {"00 90 00 00 01 00", RCPL_Ok, 0x000100},   // 256
        {"00 90 00 12 34 56 77", RCPL_Ok, 0x123456},  // a byte more is ignored
        {"00 90 00 00 01", RCPL_DataWrong, 0xEEEEEEEE},
    };
    for (auto call : {+[](uint32_t* v) { return Increase(kAcc, 1, 5, v, st); },
                      +[](uint32_t* v) { return IncreaseLG(kAcc, 1, kLong, st, v); }}) {
        for (const auto& c : cases) {
            script.clear();
            script.on(0x05, 0x04).reply(hexbytes(c.reply));
            script.on(0x05, 0x24).reply(hexbytes(c.reply));
            value = 0xEEEEEEEE;
            EXPECT_EQ(call(&value), c.rc) << c.reply;
            EXPECT_EQ(value, c.value) << c.reply;
        }
        EXPECT_EQ(call(nullptr), RCPL_DataWrong) << "the reply is judged whether or not the value is wanted";
    }
}

TEST_F(Current, MultipleResultsAreTheReplyData) {
    script.on(0x05, 0x15).reply(hexbytes("00 90 00 01 00 00 0A 02 00 00 0B"));
    std::memset(out, 0xEE, sizeof out);
    ASSERT_EQ(MultiIncrease(kAcc, 2, kEntries, out, st), RCPL_Ok);
    EXPECT_EQ(hexstring(Bytes(out, out + 9)), "01 00 00 0A 02 00 00 0B EE");
    EXPECT_EQ(hexstring(Bytes(st, st + 3)), "00 90 00");
}

// A count of 61 gives LEN 253; 62 would need 257.
TEST_F(Current, SixtyOneEntriesAtMost) {
    script.on(0x05, 0x14).reply(hexbytes("00 90 00"));
    clear_sent();
    ASSERT_EQ(MultiDecrease(kAcc, 61, big, out, st), RCPL_Ok);
    ASSERT_EQ(sent().size(), 2u + 253 + 3);
    EXPECT_EQ(sent()[1], 0xFD);
    const std::pair<const char*, Call> refused[] = {
        {"MultiDecrease 62", [] { return MultiDecrease(kAcc, 62, big, out, st); }},
        {"MultiIncrease 147", [] { return MultiIncrease(kAcc, 147, big, out, st); }},
        {"MultiIncrease 255", [] { return MultiIncrease(kAcc, 255, big, out, st); }},
    };
    expect_refused(refused);
}

TEST_F(Current, PurseStatusInTwoStages) {
    struct {
        const char* name;
        uint8_t type;
        std::string reply;
        ResultCode rc;
        uint32_t balance;
        size_t copied;
    } cases[] = {
        {"LEN 7 has no balance", 0, "00 90 00 00 03", RCPL_DataWrong, 0xEEEEEEEE, 0},
        {"type 0, LEN 29: the balance only", 0, purse_reply(21), RCPL_DataWrong, 1000, 0},
        {"type 1, LEN 29", 1, purse_reply(21), RCPL_Ok, 1000, 19},
        {"type 0, LEN 30", 0, purse_reply(22), RCPL_Ok, 1000, 22},
        {"type 2, LEN 27", 2, purse_reply(19), RCPL_Ok, 1000, 19},
        {"type 2, LEN 26", 2, purse_reply(18), RCPL_DataWrong, 1000, 0},
    };
    for (const auto& c : cases) {
        script.clear();
        script.on(0x05, 0x0E).reply(hexbytes(c.reply));
        balance = 0xEEEEEEEE;
        std::memset(out, 0xEE, sizeof out);
        std::memset(st, 0xEE, sizeof st);
        EXPECT_EQ(GetEPStatus_LQ62(kAcc, c.type, &balance, out, st), c.rc) << c.name;
        EXPECT_EQ(balance, c.balance) << c.name;
        if (c.copied) {
            EXPECT_EQ(out[0], 0x40) << c.name;
            EXPECT_EQ(out[c.copied - 1], 0x40 + c.copied - 1) << c.name;
        }
        EXPECT_EQ(out[c.copied], 0xEE) << c.name;
        EXPECT_EQ(hexstring(Bytes(st, st + 3)), c.rc == RCPL_Ok ? "00 90 00" : "EE EE EE") << c.name;
    }
    script.clear();
    script.on(0x05, 0x0E).reply(hexbytes(purse_reply(22)));
    EXPECT_EQ(GetEPStatus_LQ62(kAcc, 0, &balance, nullptr, nullptr), RCPL_Ok) << "purse data may be left out";
}

TEST_F(Current, CertificateRepliesCarryOneStatusByte) {
    struct {
        const char* reply;
        ResultCode rc;
        uint8_t status;
        const char* certificate;
    } cases[] = {
        {"", RCPL_DataWrong, 0xEE, "EE"},
        {"07", RCPL_Ok, 0x07, "EE"},
        {"00 C1 C2 C3", RCPL_Ok, 0x00, "C1 C2 C3 EE"},
    };
    for (const auto& c : cases) {
        script.clear();
        script.on(0x04, 0x05).reply(hexbytes(c.reply));
        script.on(0x04, 0x04).reply(hexbytes(c.reply));
        std::memset(out, 0xEE, sizeof out);
        cs = 0xEE;
        EXPECT_EQ(GiveCertificate(1, 2, 2, kBuffer, 3, out, &cs), c.rc) << c.reply;
        EXPECT_EQ(cs, c.status) << c.reply;
        EXPECT_EQ(hexstring(Bytes(out, out + std::strlen(c.certificate) / 3 + 1)), c.certificate) << c.reply;
        cs = 0xEE;
        EXPECT_EQ(CheckCertificate(1, 2, 2, kBuffer, 3, kCert, &cs), c.rc) << c.reply;
        EXPECT_EQ(cs, c.status) << c.reply;
    }
}

TEST_F(Current, CertificatesUpToLen254) {
    script.on(0x04, 0x04).reply(hexbytes("00"));
    script.on(0x04, 0x05).reply(hexbytes("00"));
    for (Call call : {Call([] { return CheckCertificate(1, 2, 200, big, 48, big, &cs); }),
                      Call([] { return GiveCertificate(1, 2, 248, big, 0, out, &cs); })}) {
        clear_sent();
        ASSERT_EQ(call(), RCPL_Ok);
        ASSERT_EQ(sent().size(), 2u + 254 + 3);
        EXPECT_EQ(sent()[1], 0xFE);
    }
}

TEST_F(Current, BadArgumentsSendNothing) {
    const std::pair<const char*, Call> cases[] = {
        {"IncreaseLG null LongValue", [] { return IncreaseLG(kAcc, 1, nullptr, st, &value); }},
        {"DecreaseLG null LongValue", [] { return DecreaseLG(kAcc, 1, nullptr, st, &value); }},
        {"MultiIncrease null Entries", [] { return MultiIncrease(kAcc, 2, nullptr, out, st); }},
        {"MultiDecrease null Results", [] { return MultiDecrease(kAcc, 2, kEntries, nullptr, st); }},
        {"Purchase_LQ62 null Data", [] { return Purchase_LQ62(0, nullptr, kExtra6, st); }},
        {"Purchase_LQ62 type 1 null ExtraData", [] { return Purchase_LQ62(1, kData7, nullptr, st); }},
        {"CancelPurchase_LQ62 type 1 null ExtraData", [] { return CancelPurchase_LQ62(1, kData7, nullptr, st); }},
        {"ReloadEP_LQ62 null Data", [] { return ReloadEP_LQ62(nullptr, kExtra6, st); }},
        {"ReloadEP_LQ62 null ExtraData", [] { return ReloadEP_LQ62(kData7, nullptr, st); }},
        {"GetEPStatus_LQ62 null Balance", [] { return GetEPStatus_LQ62(kAcc, 0, nullptr, out, st); }},
        {"VerifyPIN null PIN", [] { return VerifyPIN(kAcc, nullptr, st); }},
        {"ChangePIN null OldPIN", [] { return ChangePIN(kAcc, nullptr, kNewPin, st); }},
        {"ChangePIN null NewPIN", [] { return ChangePIN(kAcc, kPin, nullptr, st); }},
        {"ChangeKey index 0", [] { return ChangeKey(0, 1, 1, 0, 0, 0, st); }},
        {"ChangeKey index 4", [] { return ChangeKey(4, 1, 1, 0, 0, 0, st); }},
        {"ChangeKey KeyArg2 0", [] { return ChangeKey(1, 1, 0, 0, 0, 0, st); }},
        {"CheckCertificate null Buffer", [] { return CheckCertificate(1, 2, 1, nullptr, 0, nullptr, &cs); }},
        {"CheckCertificate null Certificat", [] { return CheckCertificate(1, 2, 0, nullptr, 1, nullptr, &cs); }},
        {"CheckCertificate null CertStatus", [] { return CheckCertificate(1, 2, 0, nullptr, 0, nullptr, nullptr); }},
        {"CheckCertificate 249 bytes", [] { return CheckCertificate(1, 2, 200, big, 49, big, &cs); }},
        {"GiveCertificate null Buffer", [] { return GiveCertificate(1, 2, 1, nullptr, 0, out, &cs); }},
        {"GiveCertificate null Certificate", [] { return GiveCertificate(1, 2, 0, nullptr, 0, nullptr, &cs); }},
        {"GiveCertificate null CertStatus", [] { return GiveCertificate(1, 2, 0, nullptr, 0, out, nullptr); }},
        {"GiveCertificate 249 bytes", [] { return GiveCertificate(1, 2, 249, big, 0, out, &cs); }},
    };
    expect_refused(cases);
}

TEST_F(NoCoupler, CountersPursePinCertificatesWantACouplerFirst) {
    Call calls[] = {
        [] { return Increase(kAcc, 1, 1, nullptr, nullptr); },
        [] { return IncreaseLG(kAcc, 1, nullptr, nullptr, nullptr); },
        [] { return MultiIncrease(kAcc, 255, nullptr, nullptr, nullptr); },
        [] { return Purchase_LQ62(1, nullptr, nullptr, nullptr); },
        [] { return ReloadEP_LQ62(nullptr, nullptr, nullptr); },
        [] { return GetEPStatus_LQ62(kAcc, 0, nullptr, nullptr, nullptr); },
        [] { return VerifyPIN(kAcc, nullptr, nullptr); },
        [] { return ChangePIN(kAcc, nullptr, nullptr, nullptr); },
        [] { return PINStatus(nullptr); },
        [] { return ChangeKey(0, 0, 0, 0, 0, 0, nullptr); },
        [] { return CheckCertificate(0, 0, 9, nullptr, 9, nullptr, nullptr); },
        [] { return GiveCertificate(0, 0, 9, nullptr, 0, nullptr, nullptr); },
    };
    for (size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(calls[i](), RCPL_OpenCOMError) << "call " << i;
}

// ---------------------------------------------------------------- traces

struct CurrentTraces : TracedCoupler {};

TEST_F(CurrentTraces, ClosingTexts) {
    struct {
        uint8_t cls, cmd;
        std::string reply;
        Call call;
        const char* line;
    } cases[] = {
        {0x05, 0x04, "00 90 00 00 01 00", [] { return Increase(kAcc, 3, 0x01020304, &value, st); },
         "[RCPL_Ok] Increase(AccMode:01-SID:07-LID:1234-NKEY:2-RFU:5A, 1020304, 000100, 009000)"},
        {0x05, 0x04, "00 90 00 00 01 00", [] { return Increase(kAcc, 3, 0x01020304, nullptr, st); },
         "[RCPL_Ok] Increase(AccMode:01-SID:07-LID:1234-NKEY:2-RFU:5A, 1020304, 000000, 009000)"},
        {0x05, 0x04, "00 90 00 00 01 00", [] { return Increase(kAcc, 3, 0x01020304, &value, nullptr); },
         "[RCPL_Ok] Increase(AccMode:01-SID:07-LID:1234-NKEY:2-RFU:5A, 3, 1020304)"},
        {0x05, 0x03, "00 90 00", [] { return Decrease(kAcc, 3, 5, &value, st); },
         "[RCPL_Ok] Decrease(AccMode:01-SID:07-LID:1234-NKEY:2-RFU:5A, 000005, 000000, 009000)"},
        {0x05, 0x24, "00 90 00 00 00 20", [] { return IncreaseLG(kAcc, 4, kLong, st, &value); },
         "[RCPL_Ok] IncreaseLG(AccMode:01-SID:07-LID:1234-NKEY:2-RFU:5A, 000011, 000020, 009000)"},
        {0x05, 0x23, "00 90 00", [] { return DecreaseLG(kAcc, 4, kLong, nullptr, &value); },
         "[RCPL_Ok] DecreaseLG(AccMode:01-SID:07-LID:1234-NKEY:2-RFU:5A, 4, 00000011)"},
        // only the results the reply wrote, not four per entry
        {0x05, 0x15, "00 90 00 01 00 00 0A", [] { return MultiIncrease(kAcc, 2, kEntries, out, st); },
         "[RCPL_Ok] MultiIncrease(AccMode:01-SID:07-LID:1234-NKEY:2-RFU:5A, 2, E1 E2 E3 E4 F1 F2 F3 F4 , "
         "01 00 00 0A , 009000)"},
        {0x05, 0x14, "00 90 00", [] { return MultiDecrease(kAcc, 2, kEntries, out, st); },
         "[RCPL_Ok] MultiDecrease(AccMode:01-SID:07-LID:1234-NKEY:2-RFU:5A, 2, E1 E2 E3 E4 F1 F2 F3 F4 , , 009000)"},
        {0x05, 0x0D, "00 90 00", [] { return Purchase_LQ62(1, kData7, kExtra6, st); },
         "[RCPL_Ok] Purchase_LQ62(1, D1 D2 D3 D4 D5 D6 D7 , 009000)"},
        {0x05, 0x13, "00 90 00", [] { return CancelPurchase_LQ62(0, kData7, nullptr, nullptr); },
         "[RCPL_Ok] CancelPurchase_LQ62(0, D1 D2 D3 D4 D5 D6 D7 )"},
        {0x05, 0x0F, "00 90 00", [] { return ReloadEP_LQ62(kData7, kExtra6, st); },
         "[RCPL_Ok] ReloadEP_LQ62(D1 D2 D3 D4 D5  , A1 A2 A3 A4 A5  , 009000)"},
        {0x05, 0x0E, purse_reply(19), [] { return GetEPStatus_LQ62(kAcc, 1, &balance, out, st); },
         "[RCPL_Ok] GetEPStatus_LQ62(NKEY:2-RFU:5A, 1, 3E8009000)"},
        {0x05, 0x0E, purse_reply(19), [] { return GetEPStatus_LQ62(kAcc, 0, &balance, out, st); },
         "[RCPL_DataWrong] GetEPStatus_LQ62(NKEY:2-RFU:5A, 0)"},
        {0x05, 0x0B, "63 C2 00", [] { return PINStatus(st); }, "[RCPL_Ok] PINStatus(status : 63C200)"},
        {0x05, 0x02, "00 90 00", [] { return ChangeKey(2, 0x11, 0x22, 0, 0, 0, st); },
         "[RCPL_Ok] ChangeKey(2 , 34 , 009000)"},
        {0x04, 0x04, "07", [] { return CheckCertificate(0xA1, 0xA2, 2, kBuffer, 3, kCert, &cs); },
         "[RCPL_Ok] CheckCertificate(Status: 07  )"},
        // the give's closing text carries the check's name
        {0x04, 0x05, "00 C1 C2", [] { return GiveCertificate(0xA1, 0xA2, 2, kBuffer, 3, out, &cs); },
         "[RCPL_Ok] CheckCertificate(Status: 00  - Cerificat: C1 C2  )"},
    };
    for (const auto& c : cases) {
        script.clear();
        script.on(c.cls, c.cmd).reply(hexbytes(c.reply));
        (void)c.call();
        EXPECT_TRUE(logEndsWith(c.line)) << c.line << "\n" << last_entry();
    }
}

TEST_F(CurrentTraces, EntryTextsOfRefusedCalls) {
    struct {
        Call call;
        const char* line;
    } cases[] = {
        // the multiple decrease's first text spells it in lower case
        {[] { return MultiDecrease(kAcc, 1, kEntries, nullptr, st); },
         "[RCPL_Fail] Multidecrease(AccMode:01-SID:07-LID:1234-NKEY:2-RFU:5A, 1, E1 E2 E3 E4 )"},
        // a null list is never read
        {[] { return MultiIncrease(kAcc, 2, nullptr, out, st); },
         "[RCPL_Fail] MultiIncrease(AccMode:01-SID:07-LID:1234-NKEY:2-RFU:5A, 2, )"},
        {[] { return IncreaseLG(kAcc, 4, nullptr, st, &value); },
         "[RCPL_Fail] IncreaseLG(AccMode:01-SID:07-LID:1234-NKEY:2-RFU:5A, 4, 00000000)"},
        {[] { return CheckCertificate(0xA1, 0xA2, 2, nullptr, 3, kCert, &cs); },
         "[RCPL_Fail] CheckCertificate(KeyType: A1-Param: A2-Buffer: -Certificat: C1 C2 C3 )"},
        {[] { return GiveCertificate(0xA1, 0xA2, 2, kBuffer, 0x20, nullptr, &cs); },
         "[RCPL_Fail] GiveCertificate(KeyType: A1-Param: A2-Buffer: B1 B2 -LngCertificat: 20)"},
        {[] { return Purchase_LQ62(1, kData7, nullptr, st); }, "[RCPL_Fail] Purchase_LQ62(1)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), RCPL_Fail) << c.line;
        EXPECT_TRUE(logEndsWith(c.line)) << c.line << "\n" << last_entry();
    }
}

}  // namespace
