// No PIN reaches the trace log: not in a call's own texts, not in the
// exchange line's frame or reply dumps, whatever the call's outcome.
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

using namespace tables;

// Bytes no other field of these calls carries.
const uint8_t kPin[] = {0x9A, 0x9B, 0x9C, 0x9D};
const uint8_t kNewPin[] = {0x8A, 0x8B, 0x8C, 0x8D};
uint8_t st[3];

// A traced coupler on any of the three links.
struct PinLog : Traced<LinkCoupler> {};

TEST_F(PinLog, NoPinDigitInAnyLine) {
    const struct {
        const char* name;
        uint8_t cls, cmd;
        Call call;
    } cases[] = {
        {"VerifyPIN", 0x05, 0x0B, [] { return VerifyPIN(kAcc, kPin, st); }},
        {"ChangePIN", 0x05, 0x02, [] { return ChangePIN(kAcc, kPin, kNewPin, st); }},
        {"LQ62_VerifyPIN", 0x03, 0x0B, [] { return LQ62_VerifyPIN(kPin, st); }},
        {"LQ62_VerifyPINExt", 0x03, 0x0B, [] { return LQ62_VerifyPINExt(1, kPin, 0, 0, 0, 0, st); }},
        {"LQ62_ChangePIN", 0x03, 0x02, [] { return LQ62_ChangePIN(kPin, kNewPin, st); }},
        {"LQ62_ChangePINExt", 0x03, 0x02, [] { return LQ62_ChangePINExt(4, kPin, kNewPin, 0, 0, 0, 0, 0, st); }},
        {"BRVK_VerifyPIN", 0x02, 0x0B, [] { return BRVK_VerifyPIN(kPin, st); }},
        {"BRVK_ChangePIN", 0x02, 0x02, [] { return BRVK_ChangePIN(kPin, kNewPin, st); }},
    };
    // a card that echoes the PIN back must not carry it into the log either
    const char* replies[] = {"00 90 00", "63 C2 00 9A 9B 9C 9D 8A 8B 8C 8D", "90 00"};
    // (two PIN bytes in a row: a lone one may be some other byte)
    const std::string digits[] = {"9A 9B", "9B 9C", "9C 9D", "8A 8B", "8B 8C", "8C 8D", "9A9B", "9C9D", "8A8B",
                                  "8C8D", "154", "138"};
    for (Form link : {Form::Crc, Form::Plain, Form::Bus}) {
        use(link);
        for (const auto& c : cases) {
            for (const char* reply : replies) {
                testenv::write_file(testenv::log_file(), "");
                script.clear();
                script.on(c.cls, c.cmd).reply(hexbytes(reply));
                (void)c.call();
                const std::string lines = log();
                SCOPED_TRACE(std::string(c.name) + " " + form_name(link) + ", reply " + reply);
                EXPECT_NE(lines.find("****"), std::string::npos) << lines;
                EXPECT_NE(lines.find("CPL_SendReceive"), std::string::npos) << "the exchange is logged";
                for (const std::string& d : digits) EXPECT_EQ(lines.find(d), std::string::npos) << d << "\n" << lines;
                // frame and reply: every byte after the header hidden, the
                // CRC too (over a four-digit PIN it picks the PIN out of the
                // 10 000); only the trailer's 00 shows
                const std::string call = "CPL_SendReceive(", reply = "... ";
                for (size_t at = lines.find(call); at != std::string::npos; at = lines.find(call, at + 1)) {
                    const bool isReply = lines.compare(at + call.size(), reply.size(), reply) == 0;
                    const size_t from = at + call.size() + (isReply ? reply.size() : 0);
                    std::istringstream dump(lines.substr(from, lines.find(" , ", from) - from));
                    std::vector<std::string> b;
                    for (std::string t; dump >> t;) b.push_back(t);
                    const size_t head = 4 + (!isReply && link == Form::Bus ? 1 : 0);
                    ASSERT_GT(b.size(), head) << lines;
                    for (size_t i = head; i < b.size(); ++i)
                        EXPECT_EQ(b[i], link != Form::Plain && i + 3 == b.size() ? "00" : "**")
                            << (isReply ? "reply" : "frame") << " byte " << i << "\n" << lines;
                }
            }
        }
    }
}

TEST_F(PinLog, TheTextsMaskEachPinField) {
    const struct {
        uint8_t cls, cmd;
        Call call;
        const char* line;
    } cases[] = {
        {0x05, 0x0B, [] { return VerifyPIN(kAcc, kPin, st); },
         "[RCPL_Ok] VerifyPIN(NKEY:2-RFU:5A-PIN:****-STATUS:009000)"},
        {0x05, 0x02, [] { return ChangePIN(kAcc, kPin, kNewPin, st); },
         "[RCPL_Ok] ChangePIN( NKEY:2-RFU:5A, **** ,**** , 009000)"},
        {0x05, 0x02, [] { return ChangePIN(kAcc, kPin, nullptr, st); }, "[RCPL_Fail] ChangePIN(NKEY:2-RFU:5A, ****, )"},
        {0x03, 0x0B, [] { return LQ62_VerifyPINExt(0, kPin, 0, 0, 0, 0, nullptr); },
         "[RCPL_Ok] LQ62_VerifyPINExt( **** )"},
        {0x02, 0x02, [] { return BRVK_ChangePIN(kPin, kNewPin, st); },
         "[RCPL_Ok] BRVK_ChangePIN(**** , **** , 009000)"},
        {0x03, 0x0B, [] { return LQ62_VerifyPIN(nullptr, st); }, "[RCPL_Fail] LQ62_VerifyPIN( )"},
    };
    for (const auto& c : cases) {
        script.clear();
        script.on(c.cls, c.cmd).reply(hexbytes("00 90 00"));
        (void)c.call();
        EXPECT_EQ(last_entry(), c.line);
    }
}

// The PIN status carries no PIN: its exchange stays readable.
TEST_F(PinLog, PinStatusIsNotMasked) {
    script.on(0x05, 0x0B).reply(hexbytes("63 C3 00"));
    ASSERT_EQ(PINStatus(st), RCPL_Ok);
    const std::string lines = log();
    EXPECT_NE(lines.find("0B 00 00 00 00 00 00 00"), std::string::npos) << lines;
    EXPECT_NE(lines.find("63 C3 00"), std::string::npos) << lines;
    EXPECT_EQ(last_entry(), "[RCPL_Ok] PINStatus(status : 63C300)");
}

}  // namespace
