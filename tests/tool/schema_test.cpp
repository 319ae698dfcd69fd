// The tavcpl tool's promises to scripts and to the person at the keyboard:
// its JSON schema, line by line; the messages and exit statuses of what goes
// wrong (an open failure, a refusal, a bad trace folder); the global options
// anywhere on the line; and tavcpl-sim serving the cards of --sim.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testenv.h"
#include "toolrun.h"

namespace {

using nlohmann::json;

struct ToolRun {
    int status;
    std::string out, err;
};

// The tool with its standard output and its standard error apart; before is
// a shell prefix such as a pipe into it.
ToolRun run(const std::string& args, const std::string& before = "", const std::string& program = TAVCPL_TOOL) {
    const std::string errFile = testenv::dir() + "/stderr.txt";
    testenv::ShellRun shell = testenv::run_shell(before + program + " " + args + " 2>" + errFile);
    return {shell.status, shell.out, testenv::read_file(errFile)};
}

bool is_hex(const json& v) {
    if (!v.is_string()) return false;
    const std::string s = v.get<std::string>();
    if (s.size() % 2) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// The schema of the manual's JSON OUTPUT: what each key holds, the same in
// every command, and the words the manual gives its meaning in.
enum class Kind { Hex, HexList, NumberList, Number, Text, Flag };

struct KeyMeaning {
    Kind kind;
    const char* meaning;  // in the manual's line of the key
};

const std::map<std::string, KeyMeaning> kFields = {
    {"schema", {Kind::Number, "the version of this layout"}},
    {"code", {Kind::Text, "the library's result code in hex"}},
    {"present", {Kind::Flag, "a card is in the field"}},
    {"simulated", {Kind::Flag, "the coupler is the one --sim serves"}},
    {"card", {Kind::Text, "the card's type"}},
    {"com", {Kind::Hex, "the coupler's card type byte"}},
    {"atr", {Kind::Hex, "byte strings"}},
    {"data", {Kind::Hex, "byte strings"}},
    {"serial", {Kind::Hex, "byte strings"}},
    {"aid", {Kind::Hex, "byte strings"}},
    {"path", {Kind::Hex, "byte strings"}},
    {"file", {Kind::Hex, "byte strings"}},
    {"command", {Kind::Hex, "byte strings"}},
    {"pack", {Kind::Hex, "byte strings"}},
    {"answer", {Kind::Hex, "byte strings"}},
    {"status", {Kind::Hex, "status bytes as it"}},
    {"sw", {Kind::Hex, "an ISO 7816-4 status word"}},
    {"sam_sw", {Kind::Hex, "the SAM's status word"}},
    {"blocks", {Kind::HexList, "of hex strings"}},
    {"aids", {Kind::HexList, "of hex strings"}},
    {"serials", {Kind::HexList, "of hex strings"}},
    {"files", {Kind::NumberList, "of numbers"}},
    {"sid", {Kind::Number, "numbers"}},
    {"record", {Kind::Number, "numbers"}},
    {"sector", {Kind::Number, "numbers"}},
    {"block", {Kind::Number, "numbers"}},
    {"page", {Kind::Number, "numbers"}},
    {"slot", {Kind::Number, "numbers"}},
    {"key_slot", {Kind::Number, "numbers"}},
    {"key_entry", {Kind::Number, "numbers"}},
    {"value", {Kind::Number, "numbers"}},
    {"counter", {Kind::Number, "numbers"}},
    {"tickets", {Kind::Number, "numbers"}},
    {"chip_type", {Kind::Number, "numbers"}},
    {"operation", {Kind::Number, "numbers"}},
    {"balance", {Kind::Number, "numbers"}},
    {"amount", {Kind::Number, "numbers"}},
    {"by", {Kind::Number, "numbers"}},
    {"tries_left", {Kind::Number, "numbers"}},
    {"file_id", {Kind::Number, "numbers"}},
    {"index", {Kind::Number, "numbers"}},
    {"port", {Kind::Text, "the port's name, as --port takes it"}},
    {"cause", {Kind::Text, "why the open failed"}},
    {"coupler", {Kind::Text, "the coupler's version text"}},
    {"library", {Kind::Text, "the library's banner"}},
    {"is_coupler", {Kind::Text, "whether a listed port is a coupler's"}},
    {"usb", {Kind::Text, "texts"}},
    {"usb_serial", {Kind::Text, "texts"}},
    {"device", {Kind::Text, "texts"}},
    {"kind", {Kind::Text, "texts"}},
    {"link", {Kind::Text, "texts"}},
    {"readers", {Kind::Text, "texts"}},
    {"ports", {Kind::Text, "texts"}},
    {"tearing", {Kind::Text, "texts"}},
    {"loaded", {Kind::Text, "texts"}},
    {"waiting", {Kind::Text, "texts"}},
};

const char* kind_word(Kind k) {
    switch (k) {
    case Kind::Hex: return "hex";
    case Kind::HexList:
    case Kind::NumberList: return "array";
    case Kind::Number: return "number";
    case Kind::Text: return "string";
    case Kind::Flag: return "boolean";
    }
    return "";
}

// Every line one object of the schema; the objects, for the case to look into.
std::vector<json> parse_lines(const std::string& out, const std::string& args) {
    std::vector<json> objects;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        json j = json::parse(line, nullptr, false);
        EXPECT_TRUE(j.is_object()) << args << "\n" << line;
        if (!j.is_object()) continue;
        EXPECT_TRUE(j["step"].is_string()) << line;
        EXPECT_TRUE(j["ok"].is_boolean()) << line;
        EXPECT_TRUE(j["result"].is_string()) << line;
        EXPECT_EQ(j["schema"], 2) << line;
        if (j.contains("code")) {
            EXPECT_TRUE(is_hex(j["code"]) && j["code"].get<std::string>().size() == 4) << line;
        }
        EXPECT_EQ(j.contains("error"), !j.value("ok", true)) << line;
        if (j.contains("error")) {
            const json& e = j["error"];
            EXPECT_TRUE(e["result"].is_string()) << line;
            EXPECT_TRUE(e["message"].is_string() && !e["message"].get<std::string>().empty()) << line;
            if (e.contains("hint")) {
                EXPECT_TRUE(e["hint"].is_string()) << line;
            }
        }
        for (const auto& [key, v] : j.items()) {
            if (key == "step" || key == "ok" || key == "result" || key == "error") continue;
            if (key.size() > 8 && key.compare(key.size() - 8, 8, "_meaning") == 0) {
                EXPECT_TRUE(v.is_string()) << key << " in " << line;
                EXPECT_TRUE(j.contains(key.substr(0, key.size() - 8))) << key << " in " << line;
                continue;
            }
            auto field = kFields.find(key);
            if (field == kFields.end()) {
                ADD_FAILURE() << "a field the manual does not name: " << key << " in " << line;
                continue;
            }
            switch (field->second.kind) {
            case Kind::Flag: EXPECT_TRUE(v.is_boolean()) << key << " in " << line; break;
            case Kind::Hex: EXPECT_TRUE(is_hex(v)) << key << " in " << line; break;
            case Kind::Number: EXPECT_TRUE(v.is_number_integer()) << key << " in " << line; break;
            case Kind::Text: EXPECT_TRUE(v.is_string()) << key << " in " << line; break;
            case Kind::HexList:
                EXPECT_TRUE(v.is_array()) << key << " in " << line;
                for (const json& item : v) EXPECT_TRUE(is_hex(item)) << key << " in " << line;
                break;
            case Kind::NumberList:
                EXPECT_TRUE(v.is_array()) << key << " in " << line;
                for (const json& item : v) EXPECT_TRUE(item.is_number_integer()) << key << " in " << line;
                break;
            }
        }
        objects.push_back(std::move(j));
    }
    return objects;
}

struct JsonCase {
    std::string args;
    int status;
    std::string step;   // the last object's step
    std::string error;  // its error.result, "" when it succeeded
    std::string input = "";  // a line on standard input
};

TEST(ToolSchema, EveryLineIsAnObjectOfTheSchema) {
    const std::string missing = testenv::dir() + "/no-such-apdu.hex";
    const JsonCase cases[] = {
        {"--sim demo", 0, "read", ""},
        {"--sim hunt --iso-a", 0, "hunt", ""},
        {"--sim hunt --srx", 1, "hunt", "RCPL_CardNotFound"},
        {"--sim apdu 00A4040000 0084000008", 0, "apdu", ""},
        {"--sim apdu 00B2010C00", 1, "apdu", "refused"},
        {"--sim calypso read 9 9", 1, "read", "refused"},
        {"--sim calypso increase 25 1 5", 0, "increase", ""},
        {"--sim mifare read 1 --sam 1", 0, "read", ""},
        {"--sim mifare read 1 --sam 9", 1, "auth", "refused"},
        {"--sim mifare read 1 --key-stdin --key-slot 7", 0, "read", "", "FFFFFFFFFFFF"},
        {"--sim mifare read 1 --key-stdin --key-slot 7", 1, "key", "input", "FFFF"},
        {"--sim desfire apps", 0, "apps", ""},
        {"--sim desfire files 010000", 0, "files", ""},
        {"--sim desfire read 010000 0", 0, "read", ""},
        {"--sim desfire read 020000 0", 1, "select", "refused"},
        {"--sim ultralight counter 0", 0, "counter", ""},
        {"--sim ultralight auth --password-stdin", 0, "auth", "", "FFFFFFFF"},
        {"--sim mfp read 4 2", 0, "read", ""},
        {"--sim ticket list", 0, "list", ""},
        {"--sim ticket read 9999 0 1", 1, "select", "refused"},
        {"--sim srx read 0 3", 0, "read", ""},
        {"--sim emv 3 AA", 0, "emv", ""},
        {"--sim sam reset", 0, "sam", ""},
        {"--sim sam reset 3", 1, "sam", "RCPL_SAMNotSelected"},
        {"--sim calypso pin verify", 1, "pin", "input", ""},
        {"--port /dev/tavcpl-no-such-port version", 1, "open", "RCPL_OpenCOMError"},
        {"--sim apdu 00A4", 2, "usage", "usage"},
        {"--sim apdu @" + missing, 2, "usage", "usage"},
        {"--sim frobnicate", 2, "usage", "usage"},
    };
    std::map<std::string, json::value_t> typeOf;  // one type per field, across every command
    for (const JsonCase& c : cases) {
        const std::string args = "--json " + c.args;
        ToolRun r = run(args, c.input.empty() ? "" : "printf '" + c.input + "\\n' | ");
        if (c.args == "--sim calypso pin verify") r = run(args + " < /dev/null");
        EXPECT_EQ(r.status, c.status) << args << "\n" << r.out << r.err;
        EXPECT_EQ(r.err, "") << args << ": with --json every failure is a JSON object on standard output";
        std::vector<json> objects = parse_lines(r.out, args);
        ASSERT_FALSE(objects.empty()) << args << "\n" << r.err;
        const json& last = objects.back();
        EXPECT_EQ(last["step"], c.step) << args << "\n" << r.out;
        if (c.error.empty()) {
            EXPECT_EQ(last["ok"], true) << args << "\n" << r.out;
        } else {
            EXPECT_EQ(last["ok"], false) << args << "\n" << r.out;
            EXPECT_EQ(last["error"]["result"], c.error) << args << "\n" << r.out;
        }
        for (const json& o : objects)
            for (const auto& [key, v] : o.items()) {
                auto [at, fresh] = typeOf.emplace(key, v.type());
                EXPECT_TRUE(fresh || at->second == v.type()) << key << " changes its type in " << args;
            }
    }
}

// The manual's JSON OUTPUT names every key with its type and its meaning:
// the table above, line by line.
TEST(ToolSchema, TheManualGivesEachKeyItsTypeAndMeaning) {
    const ToolRun r = run("--help");
    ASSERT_EQ(r.status, 0);
    const size_t json = r.out.find("JSON OUTPUT");
    ASSERT_NE(json, std::string::npos) << r.out;
    const std::string manual = r.out.substr(json, r.out.find("EXIT STATUS") - json);
    for (const auto& [key, m] : kFields) {
        const size_t at = manual.find("\"" + key + "\"");
        ASSERT_NE(at, std::string::npos) << key << " is not in the manual";
        // the first type word after the key is its type
        size_t first = std::string::npos;
        std::string type;
        for (const char* word : {" hex ", " array ", " number ", " string ", " boolean ", " object "}) {
            const size_t w = manual.find(word, at);
            if (w < first) {
                first = w;
                type = std::string(word).substr(1, std::string(word).size() - 2);
            }
        }
        EXPECT_EQ(type, kind_word(m.kind)) << key;
        EXPECT_NE(manual.find(m.meaning, at), std::string::npos) << key << ": " << m.meaning;
    }
}

// What a script reads from the objects themselves.
TEST(ToolSchema, FieldsHoldWhatTheCardAnswered) {
    ToolRun r = run("--json --sim calypso read 9 9");
    std::vector<json> o = parse_lines(r.out, "calypso read");
    ASSERT_EQ(o.size(), 2u) << r.out;
    EXPECT_EQ(o[1]["status"], "006A83");
    EXPECT_EQ(o[1]["sw"], "6A83");
    EXPECT_EQ(o[1]["sw_meaning"], "record not found");
    EXPECT_EQ(o[1]["result"], "RCPL_Ok") << "the library's exchange succeeded; the card refused";
    EXPECT_EQ(o[1]["error"]["message"], "the card refused the command (6A 83 record not found)");

    r = run("--json --sim mifare read 1 --sam 1");
    o = parse_lines(r.out, "mifare read");
    ASSERT_FALSE(o.empty()) << r.out;
    ASSERT_EQ(o.back()["blocks"].size(), 4u) << r.out;
    EXPECT_EQ(o.back()["blocks"][0], "74617663706C2073616D706C65000000");  // "tavcpl sample"

    // the identifiers come after the answer's two status bytes
    r = run("--json --sim desfire apps");
    o = parse_lines(r.out, "desfire apps");
    ASSERT_FALSE(o.empty()) << r.out;
    EXPECT_EQ(o.back()["aids"], json::array({"010000"})) << r.out;

    r = run("--json --sim desfire files 010000");
    o = parse_lines(r.out, "desfire files");
    ASSERT_FALSE(o.empty()) << r.out;
    EXPECT_EQ(o.back()["files"], json::array({0, 1})) << r.out;
    EXPECT_EQ(o.back()["sw"], "9100");
    EXPECT_EQ(o.back()["sw_meaning"], "success");

    r = run("--json --port /dev/tavcpl-no-such-port version");
    o = parse_lines(r.out, "open");
    ASSERT_EQ(o.size(), 1u) << r.out;
    EXPECT_EQ(o[0]["cause"], "missing");
    EXPECT_EQ(o[0]["port"], "/dev/tavcpl-no-such-port");
    EXPECT_NE(o[0]["error"]["hint"].get<std::string>().find("plugged in"), std::string::npos) << r.out;
}

namespace {

// Text messages and exit statuses, stdout and stderr together.
struct TextCase {
    std::string args;
    int status;
    std::vector<std::string> shows;
    std::string never = "";
};

// The case's exit status, what it shows and what it never shows.
void expect_text(const TextCase& c) {
    ToolRun r = run(c.args);
    const std::string all = r.out + r.err;
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << all;
    for (const std::string& s : c.shows) EXPECT_NE(all.find(s), std::string::npos) << c.args << "\n" << all;
    if (!c.never.empty()) {
        EXPECT_EQ(all.find(c.never), std::string::npos) << c.args << "\n" << all;
    }
}

}  // namespace

TEST(ToolSchema, FailuresSayWhatWentWrong) {
    const std::string dir = testenv::dir();
    testenv::write_file(dir + "/a-file", "x");
    const std::string tooShort = dir + "/short.hex";
    testenv::write_file(tooShort, "00 A4\n");
    const TextCase cases[] = {
        // a refusal is not ok, and its status word is decoded
        {"--sim calypso read 9 9", 1,
         {"read     refused: the card refused the command (6A 83 record not found)", "sw         6A 83 record not found"},
         "read     ok"},
        {"--sim apdu 00A4040000 00B2010C00", 1,
         {"apdu     ok", "apdu     refused: the card refused the APDU (6D 00 instruction not supported)"}},
        {"--sim desfire read 020000 0", 1, {"select   refused: the card refused the command (91 A0 application not found)"}},
        {"--sim sam apdu 00B2010C00", 1, {"sam-apdu refused: the SAM refused the APDU"}},
        // the open: what went wrong, what to do, exit 1
        {"--port /dev/tavcpl-no-such-port version", 1,
         {"cannot open the coupler on /dev/tavcpl-no-such-port: no such device", "is the coupler plugged in?"}},
        {"--port /dev/null version", 1, {"cannot open the coupler on /dev/null: it is not a serial port"}},
        {"--port " + dir + "/a-file version", 1, {"it is not a serial port"}},
        // --trace: a folder, never a file
        {"--sim --trace " + dir + "/a-file version", 2, {"the trace folder " + dir + "/a-file is a file"}},
        // APDUs: the header at least, and a file that is there
        {"--sim apdu 00A4", 2, {"an APDU has at least 4 bytes, CLA INS P1 P2: 00A4"}},
        {"--sim apdu @" + tooShort, 2, {"an APDU has at least 4 bytes"}},
        {"--sim apdu @" + dir + "/no-such.hex", 2, {"cannot read " + dir + "/no-such.hex"}},
        {"--sim sam apdu 00", 2, {"an APDU has at least 4 bytes"}},
        // a MIFARE key: never on the command line, written only into the slot named
        {"--sim mifare read 1 --key-a FFFFFFFFFFFF", 2, {"a key never goes on the command line"}},
        {"--sim mifare read 1 --key-b --key-file " + dir + "/a-file", 2, {"name the slot with --key-slot N"}},
        {"--sim mifare read 1 --key-file " + dir + "/no-such.key --key-slot 3", 1, {"cannot read " + dir + "/no-such.key"},
         "loaded"},
        {"--sim mifare read 1 --key-file " + dir + "/a-file --key-slot 3", 1, {"a MIFARE key is 6 bytes in hex"},
         "loaded"},
        {"--sim mifare read 1 --key-slot 3", 1, {"read     refused: the card refused the command (status 07: the reader key slot is empty)"},
         "loaded"},
        // the global options are checked wherever they stand
        {"version --sim --timeout=0", 2, {"--timeout needs milliseconds, 1 to 600000"}},
        {"--sim version --port /dev/ttyACM0", 2, {"--port and --sim exclude each other"}},
        {"--sim --trace", 2, {"--trace needs"}},
    };
    for (const TextCase& c : cases) expect_text(c);
}

// Another process holds the port: the library locks what it opens, so a
// lock taken means busy. A pseudo-terminal stands for the coupler's port.
TEST(ToolSchema, ABusyPortIsToldApart) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string port = ptsname(master);
    int held = ::open(port.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    ToolRun r = run("--port " + port + " version");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("cannot open the coupler on " + port + ": the port is busy, held by another process"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("fuser -v " + port), std::string::npos) << r.err;
    r = run("--json --port " + port + " version");
    std::vector<json> o = parse_lines(r.out, "busy");
    ASSERT_EQ(o.size(), 1u) << r.out;
    EXPECT_EQ(o[0]["cause"], "busy");
    ::close(held);
    ::close(master);
}

// A port the user may not open: root may open anything, so as root the
// tool runs as nobody. The hint fits the device: its owner, group and mode,
// and a group to join only where the group may read and write it.
TEST(ToolSchema, ARefusedPermissionIsToldApart) {
    struct Case {
        mode_t mode;
        const char* group;  // the device's group, nullptr: the file's own
        std::vector<std::string> shows;
        std::string never;
    };
    const Case cases[] = {
        {0000, nullptr, {"permission refused (", ", mode 0000)", "udev rule 70-tavcpl.rules"}, "usermod"},
        {0660, "dialout", {":dialout, mode 0660)", "join the group dialout (sudo usermod -aG dialout $USER"}, "udev"},
    };
    std::string before;
    if (geteuid() == 0) {
        before = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        if (std::system((before + "test -x " TAVCPL_TOOL " 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "nobody cannot run the tool here";
    }
    for (const Case& c : cases) {
        char path[] = "/tmp/tavcpl-port-XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        ::close(fd);
        ASSERT_EQ(chmod(path, c.mode), 0);
        if (c.group) {
            const group* g = getgrnam(c.group);
            if (!g || chown(path, static_cast<uid_t>(-1), g->gr_gid) != 0) {
                unlink(path);
                std::printf("skipped: the group %s cannot be given to a file here\n", c.group);
                continue;
            }
        }
        ToolRun r = run("--port " + std::string(path) + " version", before);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find("cannot open the coupler on " + std::string(path) + ": permission refused"),
                  std::string::npos)
            << r.err;
        for (const std::string& shown : c.shows) EXPECT_NE(r.err.find(shown), std::string::npos) << shown << "\n" << r.err;
        EXPECT_EQ(r.err.find(c.never), std::string::npos) << r.err;
        unlink(path);
    }
}

// A key loaded into the reader's key store shows neither on the command
// line nor in the trace.
TEST(ToolSchema, AKeyStaysOutOfTheTrace) {
    const std::string dir = testenv::dir() + "/key-trace";
    ToolRun r = run("--sim --trace " + dir + " mifare read 1 --key-stdin --key-slot 5", "printf 'A0A1A2A3A4A5\\n' | ");
    EXPECT_EQ(r.status, 1) << r.out << r.err;  // not the sector's key
    EXPECT_NE(r.out.find("loaded     into reader key slot 5"), std::string::npos) << r.out;
    const std::string log = testenv::read_file(dir + "/TAVCPL.LOG");
    EXPECT_NE(log.find("MIFARE_LoadReaderKeyIndex"), std::string::npos) << log;
    EXPECT_EQ(log.find("A0 A1 A2 A3 A4 A5"), std::string::npos) << log;
}

TEST(ToolSchema, TraceMakesItsFolder) {
    const std::string dir = testenv::dir() + "/made/for/the/trace";
    ToolRun r = run("--sim --trace=" + dir + " version");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(testenv::read_file(dir + "/TAVCPL.LOG").find("CPL_VersionCPL"), std::string::npos);
    // the folders it makes are the user's alone: the trace holds every frame
    for (const std::string& made : {dir, testenv::dir() + "/made"}) {
        struct stat st {};
        ASSERT_EQ(stat(made.c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
    }
}

// The global options anywhere on the line, in their long, short and
// --opt=value forms; after "--" the words are the command's.
TEST(ToolSchema, GlobalOptionsGoAnywhere) {
    const TextCase cases[] = {
        {"version --sim", 0, {"coupler    SIM COUPLER V1.00"}},
        {"-s -j version", 0, {"\"coupler\":\"SIM COUPLER V1.00\""}},
        {"hunt -t 500 --sim --iso-a", 0, {"card       ISO 14443-A"}},
        {"--timeout=500 -s hunt --iso-b --", 0, {"card       ISO 14443-B"}},
        // after "--" the words are the command's arguments, never options
        {"-s calypso read -- 7 1", 0, {"read     ok"}},
        {"-s calypso read -- --sim 1", 2, {"SID must be 1 to 30"}},
        {"--version", 0, {"tavcpl 1.0.0\n", "contactless coupler library"}},
        {"-V", 0, {"tavcpl 1.0.0\n"}},
        {"-h", 0, {"JSON OUTPUT", "EXIT STATUS"}},
        {"--sim version -x", 2, {"version takes no arguments"}},
    };
    for (const TextCase& c : cases) expect_text(c);
}

// tavcpl-sim serves the cards of tavcpl --sim: the demo and a MIFARE read
// run against it; a coupler text that is not ASCII stays whole in JSON.
TEST(ToolSchema, SimulatorProcessServesTheCardsOfSim) {
    const std::string sim = std::string(TAVCPL_BUILD_DIR) + "/tavcpl-sim";
    const std::string pathFile = testenv::dir() + "/sim-port.txt";
    const std::string pidFile = testenv::dir() + "/sim-pid.txt";
    ASSERT_EQ(std::system((sim + " --version 'Koppler Größe 1.0' > " + pathFile + " 2>&1 & echo $! > " + pidFile).c_str()),
              0);
    std::string port;
    for (int i = 0; i < 100 && port.find('\n') == std::string::npos; ++i) {
        usleep(20000);
        port = testenv::read_file(pathFile);
    }
    // the simulator ends with the test, whichever way the test ends
    struct Stop {
        pid_t pid;
        ~Stop() { kill(pid, SIGTERM); }
    } stop{static_cast<pid_t>(std::stoi(testenv::read_file(pidFile)))};
    ASSERT_NE(port.find('\n'), std::string::npos) << port;
    port.erase(port.find('\n'));

    ToolRun r = run("--port " + port + " demo");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("read     ok"), std::string::npos) << r.out;
    r = run("--port " + port + " mifare read 1 --sam 1");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    r = run("--port " + port + " --json version");
    std::vector<json> o = parse_lines(r.out, "version");
    ASSERT_EQ(o.size(), 1u) << r.out;
    EXPECT_EQ(o[0]["coupler"], "Koppler Größe 1.0");

    r = run("--help", "", sim);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("usage: tavcpl-sim"), std::string::npos) << "--help goes to standard output";
    for (const char* bad : {"--baud abc", "--baud=9600x", "--address 128", "--card c", "--link", "--colour"}) {
        r = run(bad, "", sim);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("tavcpl-sim: "), std::string::npos) << bad << "\n" << r.err;
        EXPECT_EQ(r.out, "") << bad << ": no port is served";
    }
}

}  // namespace
