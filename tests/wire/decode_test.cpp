// tavcpl decode on trace logs the library writes here, against the
// simulated coupler: in CRC and plain mode, on an RS-485 bus, a long reply
// in both long forms, a one-byte answer, a failed exchange and a masked PIN.
// Each exchange line's decoding is checked field by field; every other line
// comes out as it went in.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "simcoupler.h"
#include "toolrun.h"

namespace {

using Json = nlohmann::json;

class DecodeTest : public Traced<CouplerTest> {
protected:
    // The log decoded by the tool, one JSON object per line.
    std::vector<Json> decoded_json(const std::string& path) {
        testenv::ShellRun r = testenv::run_tool("decode --json " + path);
        EXPECT_EQ(r.status, 0) << r.out;
        std::vector<Json> out;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
        return out;
    }
    // The log from `from` on (what the test's own calls wrote).
    std::string write_log(size_t from) {
        const std::string path = testenv::dir() + "/decode.log";
        testenv::write_file(path, log().substr(from));
        return path;
    }
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// What one exchange's decoding must say; empty texts and -1 are not checked.
struct Exchange {
    const char* name;
    const char* exportName;  // among "exports"
    int cls, cmd;
    const char* sent;        // hex, "**" for a masked byte
    const char* sentForm;
    int address;
    const char* sentCrc;
    const char* replyForm;
    const char* replyCrc;
    const char* answer;      // a one-byte answer's name
    const char* field;       // "name=value" of the payload
    int replyDataLength;     // hex characters of the reply's data
};

TEST_F(DecodeTest, EachExchangeOfTheLibrarysLogIsDecoded) {
    char version[256] = {};
    uint8_t reply[600], status[3] = {}, data[250] = {};
    uint32_t replyLength = 0;
    const uint8_t pin[4] = {0x12, 0x34, 0x56, 0x78};
    const size_t opened = log().size();

    // CRC mode: the version request, then AntennaOFF
    ASSERT_EQ(CPL_VersionCPL(version), RCPL_Ok);
    script.on(0x01, 0x0E).reply({});
    ASSERT_EQ(CPL_AntennaOFF(), RCPL_Ok);
    // a long reply in both long forms, through frames the host built
    script.on(0x01, 0x12).reply(counting(300, 1)).form(sim::ReplyForm::Extended).times(1);
    script.on(0x01, 0x12).reply(counting(400, 2)).form(sim::ReplyForm::Long).times(1);
    const uint8_t iso[] = {0x80, 0x08, 0x01, 0x12, 0x05, 0x05, 0x00, 0xB0, 0x00, 0x00, 0x00};
    uint8_t framed[16];
    std::memcpy(framed, iso, sizeof iso);
    uint32_t length = sizeof iso;
    ASSERT_EQ(CPL_AddCRC(framed, &length), RCPL_Ok);
    ASSERT_EQ(CPL_SendReceive(2000, framed, length, reply, &replyLength), RCPL_Ok);
    ASSERT_EQ(CPL_SendReceive(2000, framed, length, reply, &replyLength), RCPL_Ok);
    // a one-byte answer
    script.on(0x01, 0x18).reply_raw({0x10}).times(1);
    (void)CPL_Switch_Led_Buz(0x012C);
    // a failed exchange: no answer, so no exchange line, only the call's
    script.on(0x05, 0x06).no_answer();
    ASSERT_EQ(CPL_SetTimings(100, 3000, 0), RCPL_Ok);
    AccessRecord access{0, 7, 0, 0, 0};
    ASSERT_EQ(ReadRecord(access, 1, 0, data, status), RCPL_Timeout);
    // a PIN, masked
    script.on(0x05, 0x0B).reply({0x00, 0x90, 0x00});
    ASSERT_EQ(VerifyPIN(access, pin, status), RCPL_Ok);
    // plain mode
    ASSERT_EQ(CPL_DesactiveCRC(0xFF, version), RCPL_Ok);
    ASSERT_EQ(CPL_AntennaOFF(), RCPL_Ok);
    ASSERT_EQ(CPL_DesactiveCRC(0x00, version), RCPL_Ok);
    // an RS-485 bus, address 5
    engine().set_rs485_address(5);
    ASSERT_EQ(CPL_ChangeRS485Address(5), RCPL_Ok);
    ASSERT_EQ(CPL_VersionCPL(version), RCPL_Ok);
    ASSERT_EQ(CPL_ChangeRS485Address(0), RCPL_Ok);
    engine().set_rs485_address(0);

    const std::string path = write_log(opened);
    const std::string logText = log().substr(opened);
    ASSERT_EQ(logText.find("12 34 56 78"), std::string::npos);
    const std::vector<Json> decoded = decoded_json(path);
    const std::vector<std::string> lines = lines_of(logText);
    // one object for each line of the log: nothing dropped
    ASSERT_EQ(decoded.size(), lines.size());

    const Exchange kWant[] = {
        {"version request", "CPL_VersionCPL", 0x01, 0x01, "80020101""00503F", "short", -1, "ok", "short", "ok", "",
         "", -1},
        {"AntennaOFF", "CPL_AntennaOFF", 0x01, 0x0E, "8003010E""000041E3", "short", -1, "ok", "short", "ok", "",
         "Mode=00", 0},
        {"LEN FF reply", "CPL_ISOCommand", 0x01, 0x12, "", "short", -1, "ok", "len-ff", "ok", "",
         "APDU=00B00000", 600},
        {"0x41 reply", "CPL_ISOCommand", 0x01, 0x12, "", "short", -1, "ok", "long", "ok", "", "", 800},
        {"one-byte answer", "CPL_Switch_Led_Buz", 0x01, 0x18, "80040118012C""00B3E7", "short", -1, "ok",
         "one-byte", "", "coupler restarted", "Value=012C", -1},
        {"masked PIN", "VerifyPIN", 0x05, 0x0B, "8009050B**************""00****", "short", -1, "masked", "short",
         "masked", "", "PIN=********", 6},
        {"plain switch", "CPL_DesactiveCRC", 0x01, 0x01, "80030101FF", "short", -1, "none", "short", "none", "",
         "Mode=FF", -1},
        {"plain AntennaOFF", "CPL_AntennaOFF", 0x01, 0x0E, "8003010E00", "short", -1, "none", "short", "none", "",
         "", 0},
        {"back to CRC", "CPL_DesactiveCRC", 0x01, 0x01, "80020101""00503F", "short", -1, "ok", "short", "ok", "", "",
         -1},
        {"RS-485", "CPL_VersionCPL", 0x01, 0x01, "0580020101""002F13", "short", 5, "ok", "short", "ok", "", "", -1},
    };
    size_t next = 0;
    bool sawTimeout = false;
    for (size_t i = 0; i < decoded.size(); ++i) {
        const Json& j = decoded[i];
        std::string line = lines[i];
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (j["kind"] != "exchange") {
            EXPECT_EQ(j["line"], line);
            if (j["kind"] == "call" && j["result"] == "RCPL_Timeout") {
                sawTimeout = true;
                EXPECT_FALSE(j["ok"]);
                EXPECT_NE(j["text"].get<std::string>().find("ReadRecord"), std::string::npos);
            }
            continue;
        }
        ASSERT_LT(next, std::size(kWant)) << line;
        const Exchange& w = kWant[next++];
        SCOPED_TRACE(w.name);
        EXPECT_EQ(j["result"], "RCPL_Ok");
        bool named = false;
        for (const Json& e : j["exports"]) named |= e == w.exportName;
        EXPECT_TRUE(named) << j["exports"];
        EXPECT_EQ(j["class"], w.cls);
        EXPECT_EQ(j["command"], w.cmd);
        const Json& s = j["sent"];
        if (*w.sent) { EXPECT_EQ(s["bytes"], w.sent); }
        EXPECT_EQ(s["form"], w.sentForm);
        if (w.address >= 0) { EXPECT_EQ(s["address"], w.address); }
        else { EXPECT_FALSE(s.contains("address")); }
        EXPECT_EQ(s["crc"], w.sentCrc);
        EXPECT_FALSE(s.contains("problem")) << s["problem"];
        if (*w.field) {
            const std::string f = w.field;
            const size_t eq = f.find('=');
            std::string value;
            for (size_t k = eq + 1; k < f.size(); k += 2) value += (k > eq + 1 ? " " : "") + f.substr(k, 2);
            ASSERT_TRUE(s.contains("fields")) << s;
            EXPECT_EQ(s["fields"][f.substr(0, eq)], value) << s["fields"];
        }
        const Json& r = j["reply"];
        EXPECT_EQ(r["form"], w.replyForm);
        if (*w.replyCrc) { EXPECT_EQ(r["crc"], w.replyCrc); }
        if (*w.answer) { EXPECT_EQ(r["answer"], w.answer); }
        if (w.replyDataLength >= 0) { EXPECT_EQ(r["data"].get<std::string>().size(), size_t(w.replyDataLength)) << r; }
        EXPECT_FALSE(r.contains("problem")) << r["problem"];
    }
    EXPECT_EQ(next, std::size(kWant));
    EXPECT_TRUE(sawTimeout);

    // as text, every line that is no exchange comes out as it went in
    testenv::ShellRun text = testenv::run_tool("decode < " + path);
    ASSERT_EQ(text.status, 0);
    const std::vector<std::string> out = lines_of(text.out);
    size_t at = 0;
    for (const std::string& l : lines) {
        if (l.find("CPL_SendReceive(") != std::string::npos) continue;
        while (at < out.size() && out[at] != l) ++at;
        EXPECT_LT(at, out.size()) << "missing: " << l;
    }
    EXPECT_EQ(text.out.find("12 34 56 78"), std::string::npos);
    EXPECT_NE(text.out.find("PIN"), std::string::npos);
}

// A line the library did not write whole: a CRC that does not hold, a count
// that is not the dump's, and a frame shorter than its LEN announces are
// flagged, not dropped.
TEST(Decode, DamagedLinesAreFlagged) {
    const std::string path = testenv::dir() + "/damaged.log";
    testenv::write_file(path,
                        "31/12/2026 10:00:00 [RCPL_Ok]  CPL_SendReceive(80 02 01 01 00 50 3E  , 7...) "
                        "CPL_SendReceive(... 01 03 01 01 41 00 00 00  , 8)\r\n"
                        "31/12/2026 10:00:00 [RCPL_Ok]  CPL_SendReceive(80 05 01 01 00  , 5...) "
                        "CPL_SendReceive(... 80  , 1)\r\n"
                        "not a line of the library\r\n"
                        " CPL_SendReceive(80 02 55 AA 00 85 94  , 7...) CPL_SendReceive(... 80  , 1)\r\n");
    // and a dump far longer than any frame, which is no reason to fail
    std::string huge = " CPL_SendReceive(80 FF FF 01 03 ";
    for (int i = 0; i < 100000; ++i) huge += "AA ";
    huge += " , 100005...) CPL_SendReceive(... 80  , 1)\n";
    {
        std::string text = testenv::read_file(path) + huge;
        testenv::write_file(path, text);
    }
    testenv::ShellRun r = testenv::run_tool("decode --json " + path);
    ASSERT_EQ(r.status, 0);
    const std::vector<std::string> out = lines_of(r.out);
    ASSERT_EQ(out.size(), 5u) << r.out.substr(0, 2000);
    const Json repeat = Json::parse(out[3]);
    EXPECT_EQ(repeat["name"], "repeat request");
    EXPECT_EQ(repeat["sent"]["crc"], "ok");
    EXPECT_FALSE(repeat.contains("time"));
    EXPECT_TRUE(Json::parse(out[4])["sent"].contains("problem"));
    const Json bad = Json::parse(out[0]);
    EXPECT_EQ(bad["sent"]["crc"], "bad");
    EXPECT_EQ(bad["reply"]["crc"], "bad");
    const Json cut = Json::parse(out[1]);
    EXPECT_TRUE(cut["sent"].contains("problem"));
    EXPECT_EQ(cut["reply"]["answer"], "unknown class and command");
    EXPECT_EQ(Json::parse(out[2])["line"], "not a line of the library");
}

}  // namespace

// Secrets a payload carries by its content stay masked even where a log
// shows them: the data of an APDU presenting a PIN, and the keys of a
// sector trailer written, a SAM's key load, an Ultralight password page
// written. Plain mode, so no CRC gives them away either.
TEST(Decode, SecretsByContentAreMasked) {
    const std::string path = testenv::dir() + "/secrets.log";
    testenv::write_file(path,
                        "31/12/2026 10:00:00 [RCPL_Ok]  CPL_SendReceive(80 0D 01 12 0A 0A 00 20 00 01 04 31 32 33 34  , "
                        "15...) CPL_SendReceive(... 01 05 01 12 01 90 00  , 7)\r\n"
                        "31/12/2026 10:00:00 [RCPL_Ok]  CPL_SendReceive(80 14 10 08 11 07 A1 A2 A3 A4 A5 A6 FF 07 80 69 "
                        "B1 B2 B3 B4 B5 B6  , 22...) CPL_SendReceive(... 01 03 10 08 00  , 5)\r\n"
                        // a key loaded into a SAM (80 1A), an Ultralight password page written (12)
                        "31/12/2026 10:00:00 [RCPL_Ok]  CPL_SendReceive(80 0D 01 14 00 0A 80 1A 00 01 04 C1 C2 C3 C4  , "
                        "15...) CPL_SendReceive(... 01 05 01 14 00 90 00  , 7)\r\n"
                        "31/12/2026 10:00:00 [RCPL_Ok]  CPL_SendReceive(80 08 16 23 12 04 D1 D2 D3 D4  , "
                        "10...) CPL_SendReceive(... 01 03 16 23 00  , 5)\r\n");
    for (const char* form : {"decode --json ", "decode "}) {
        testenv::ShellRun r = testenv::run_tool(form + path);
        ASSERT_EQ(r.status, 0);
        for (const char* secret : {"31 32 33 34", "31323334", "A1 A2", "A1A2", "B1 B2", "B1B2", "FF 07 80", "FF0780",
                                   "C1 C2", "C1C2", "D1 D2", "D1D2"})
            EXPECT_EQ(r.out.find(secret), std::string::npos) << form << secret << "\n" << r.out;
        EXPECT_NE(r.out.find("00 20 00 01 04"), std::string::npos) << r.out;
    }
}
