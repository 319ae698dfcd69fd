// The tavcpl tool run as a user runs it, against its built-in simulated
// coupler: what it prints, its exit status, and how it refuses bad input.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "testenv.h"
#include "toolrun.h"

namespace {

using ToolRun = testenv::ShellRun;  // stdout and stderr together

// The tool behind a wrapper command such as timeout.
ToolRun tavcpl_via(const std::string& wrapper, const std::string& args) { return testenv::run_tool(args, wrapper); }

ToolRun tavcpl(const std::string& args) { return tavcpl_via("", args); }

// A small JSON checker: true when text is one well-formed value.
struct Json {
    const std::string& s;
    size_t i = 0;
    void ws() { while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i; }
    bool lit(const char* w) {
        size_t n = std::char_traits<char>::length(w);
        if (s.compare(i, n, w) != 0) return false;
        i += n;
        return true;
    }
    bool str() {
        if (s[i] != '"') return false;
        for (++i; i < s.size(); ++i) {
            if (s[i] == '\\') ++i;
            else if (s[i] == '"') { ++i; return true; }
            else if (static_cast<unsigned char>(s[i]) < 0x20) return false;
        }
        return false;
    }
    bool num() {
        size_t start = i;
        if (s[i] == '-') ++i;
        while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
        return i > start;
    }
    bool value() {
        ws();
        if (i >= s.size()) return false;
        char c = s[i];
        bool ok;
        if (c == '{') ok = members('}', true);
        else if (c == '[') ok = members(']', false);
        else if (c == '"') ok = str();
        else if (c == 't') ok = lit("true");
        else if (c == 'f') ok = lit("false");
        else if (c == 'n') ok = lit("null");
        else ok = num();
        ws();
        return ok;
    }
    bool members(char close, bool keyed) {
        ++i;
        ws();
        if (i < s.size() && s[i] == close) { ++i; return true; }
        for (;;) {
            ws();
            if (keyed) {
                if (i >= s.size() || !str()) return false;
                ws();
                if (i >= s.size() || s[i++] != ':') return false;
            }
            if (!value()) return false;
            if (i < s.size() && s[i] == ',') { ++i; continue; }
            if (i < s.size() && s[i] == close) { ++i; return true; }
            return false;
        }
    }
};

// The tool on a terminal of its own: a pseudo-terminal that is its
// controlling terminal and its standard input and output. Once the screen
// shows the prompt, `typed` is typed, as soon as the terminal's echo is off
// (or after two seconds, if it never goes off).
struct TerminalRun {
    int status = -1;
    std::string screen;    // everything the terminal showed
    bool echoOff = false;  // the line was typed with echo off
    bool echoAfter = false;  // the terminal echoes again once the tool has ended
    bool interrupted = false;  // the tool ended by SIGINT
};

TerminalRun tavcpl_on_terminal(const std::string& args, const std::string& prompt, const std::string& typed) {
    using Clock = std::chrono::steady_clock;
    TerminalRun t;
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return t;
    const char* name = grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
    if (!name) {
        close(master);
        return t;
    }
    const std::string slave = name;
    // held until the tool has written, so the master does not read the end
    // of a terminal nobody has opened yet
    int held = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    const std::string cmd = std::string(TAVCPL_TOOL) + " " + args;
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int fd = open(slave.c_str(), O_RDWR);  // the session's controlling terminal
        if (fd < 0) _exit(127);
        dup2(fd, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const Clock::time_point end = Clock::now() + std::chrono::seconds(20);
    Clock::time_point prompted{};
    bool typedYet = false;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
            char buf[1024];
            ssize_t got = read(master, buf, sizeof buf);
            if (got <= 0) break;  // the tool has ended and closed the terminal
            t.screen.append(buf, static_cast<size_t>(got));
            if (held >= 0) {
                close(held);
                held = -1;
            }
        }
        if (!typedYet && t.screen.find(prompt) != std::string::npos) {
            if (prompted == Clock::time_point{}) prompted = Clock::now();
            termios now{};
            t.echoOff = tcgetattr(master, &now) == 0 && !(now.c_lflag & ECHO);
            if (t.echoOff || Clock::now() - prompted > std::chrono::seconds(2)) {
                typedYet = write(master, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size());
            }
        }
        if (Clock::now() > end) {
            kill(pid, SIGKILL);
            break;
        }
    }
    if (held >= 0) close(held);
    int st = 0;
    waitpid(pid, &st, 0);
    termios after{};
    t.echoAfter = tcgetattr(master, &after) == 0 && (after.c_lflag & ECHO);
    close(master);
    t.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    t.interrupted = WIFSIGNALED(st) && WTERMSIG(st) == SIGINT;
    return t;
}

bool is_json_object(const std::string& line) {
    Json j{line};
    return !line.empty() && line[0] == '{' && j.value() && j.i == line.size();
}

}  // namespace

TEST(Tool, SimDemoWalksTheWholeRoad) {
    ToolRun r = tavcpl("--sim demo");
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char* step : {"open     ok", "version  ok", "hunt     ok", "card       ISO 14443-B", "select   ok",
                             "path       3F 00 20 00", "read     ok", "data       07 01 00 00", "status     00 90 00"})
        EXPECT_NE(r.out.find(step), std::string::npos) << step << "\n" << r.out;
    // demo without --port uses the simulated coupler too
    EXPECT_EQ(tavcpl("demo").status, 0);
}

// A command against the simulated coupler, its exit status, and lines its
// output must hold (and one it must not).
using CommandCase = testenv::ToolCase;

const CommandCase kCommands[] = {
    {"--sim version", 0, {"coupler    SIM COUPLER V1.00", "library    tavcpl "}},
    {"--sim hunt --iso-a", 0, {"card       ISO 14443-A", "atr        3B 80 80 01 01"}},
    {"--sim hunt --srx", 1, {"RCPL_CardNotFound"}},
    {"--sim apdu 00A4040000 '00 84 00 00 08'", 0, {"command    00 84 00 00 08", "sw         90 00"}},
    // the hunt's protocols choose the card: the type B card beside the type A one
    {"--sim apdu --iso-b 00B2010400", 1, {"card       ISO 14443-B", "command    00 B2 01 04 00"}, "ISO 14443-A"},
    {"--sim apdu 0084000008 --iso-a", 0, {"card       ISO 14443-A", "sw         90 00"}},
    {"--sim calypso select 3F0020002010", 0, {"file       20 10 04 08 1D 03 00"}},
    {"--sim calypso update 9 2 AABBCC", 0, {"update   ok", "status     00 90 00"}},
    {"--sim --json calypso read 8 3", 0, {"\"data\":\"0803000000"}},
    // numbers are decimal, leading zeros and all, or hex after 0x
    {"--sim --json calypso read 08 03", 0, {"\"sid\":8,\"record\":3"}},
    {"--sim --json calypso read 0x08 0x3", 0, {"\"sid\":8,\"record\":3"}},
    {"--sim calypso read 010 1", 1, {"sid        10"}},
    // a record the file does not have: the card's refusal is a card error
    {"--sim calypso read 9 9", 1, {"read     refused: the card refused the command (6A 83 record not found)",
                                    "status     00 6A 83", "sw         6A 83 record not found"}, "read     ok"},
    // the simulated card's purse holds 1000, its counters 1 and 2 (file 25)
    // start at 10 and 0; each run starts from a fresh card
    {"--sim calypso purse", 0, {"purse    ok", "balance    1000", "status     00 90 00"}},
    {"--sim calypso purse buy 100", 0, {"purchase ok", "amount     100", "close    ok", "balance    900"}},
    {"--sim calypso purse reload 50", 0, {"reload   ok", "balance    1050"}},
    // more than the purse holds: refused, and no balance is shown
    {"--sim calypso purse buy 2000", 1, {"status     00 64 00"}, "balance"},
    {"--sim calypso increase 25 1 5", 0, {"increase ok", "value      15", "status     00 90 00"}},
    {"--sim calypso decrease 25 1 3", 0, {"decrease ok", "value      7"}},
    {"--sim calypso decrease 25 1 11", 1, {"status     00 64 00"}, "value  "},
    {"--sim --json calypso purse", 0, {"\"step\":\"purse\"", "\"balance\":1000"}},
    {"--sim --json calypso purse buy 100", 0, {"\"step\":\"purchase\"", "\"amount\":100", "\"balance\":900"}},
    {"--sim --json calypso increase 25 2 7", 0, {"\"step\":\"increase\"", "\"value\":7"}},
    {"--sim --json calypso decrease 25 1 4", 0, {"\"step\":\"decrease\"", "\"value\":6"}},
    // a key is written into the reader key slot named, and the tool says so
    {"--sim mifare read 1 --key-stdin --key-slot 4",
     0,
     {"loaded     into reader key slot 4, overwriting its key", "key slot   4",
      "block 0    74 61 76 63 70 6C 20 73"},  // "tavcpl s"
     nullptr,
     "FFFFFFFFFFFF"},
    {"--sim mifare read 1 --key-stdin --key-slot 0", 1, {"read     refused:", "status     02"}, "block 0",
     "000000000000"},
    {"--sim mifare write 6 00112233445566778899AABBCCDDEEFF --key-b --key-stdin --key-slot=2", 0, {"write    ok"},
     nullptr, "FFFFFFFFFFFF"},
    // without a key the slot's own key is used: the simulated coupler's slots start empty
    {"--sim mifare read 1", 1, {"read     refused: the card refused the command (status 07: the reader key slot is empty)", "key slot   0"},
     "loaded"},
    {"--sim desfire files 010000", 0, {"files      0 1"}},
    {"--sim --json desfire read 010000 0", 0, {"\"data\":\"74617663706C2073616D706C65"}},
    {"--sim desfire apps", 0, {"status     91 00 success"}},
    // the NXP SAM's key entry 1 holds the transport keys; entry 9 nothing
    {"--sim mifare read 1 --sam 1", 0, {"block 0    74 61 76 63 70 6C 20 73", "sam        90 00 success"}},
    {"--sim mifare read 1 --sam 9", 1, {"sam        6A 82 file or application not found"}, "block 0"},
    {"--sim mifare write 6 00112233445566778899AABBCCDDEEFF --sam-key-b 1", 0, {"write    ok"}},
    {"--sim ultralight counter 0 --increment 5", 0, {"value      5", "tearing    none"}},
    {"--sim ultralight read 4 8", 0, {"data       00 00 00 00"}},
    {"--sim ultralight write 1 00112233", 1, {"write    refused: the tag refused the command", "status     02"},
     "write    ok"},
    {"--sim mfp write 4 00112233445566778899AABBCCDDEEFF", 0, {"write    ok", "status     90"}},
    {"--sim mfp read 4 2", 0, {"block 4    00 00", "block 5    00 00"}},
    {"--sim mfp read 4 --key-entry 3", 1, {"status     06"}, "block 4"},
    {"--sim sam reset", 0, {"atr        3B 16 96"}},
    {"--sim sam apdu 0084000008", 0, {"sw         90 00"}},
    // an empty slot is refused by the coupler
    {"--sim sam reset 3", 1, {"RCPL_SAMNotSelected"}},
};

TEST(Tool, CommandsPrintWhatTheCouplerAnswered) {
    for (const CommandCase& c : kCommands) testenv::expect_tool_case(c);
}

TEST(Tool, JsonIsOneObjectPerResult) {
    for (const char* args : {"--sim --json demo", "--sim --json version", "--sim --json apdu 0084000008",
                             "--sim --json calypso purse reload 7", "--sim --json calypso increase 25 1 1"}) {
        ToolRun r = tavcpl(args);
        EXPECT_EQ(r.status, 0) << r.out;
        std::istringstream lines(r.out);
        std::string line;
        int objects = 0;
        while (std::getline(lines, line)) {
            EXPECT_TRUE(is_json_object(line)) << line;
            EXPECT_NE(line.find("\"result\":\"RCPL_Ok\""), std::string::npos) << line;
            ++objects;
        }
        EXPECT_GT(objects, 0) << args;
    }
}

TEST(Tool, TraceWritesEveryFrameToTheFolder) {
    std::string dir = testenv::dir() + "/trace";
    ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
    ToolRun r = tavcpl("--sim --trace " + dir + " version");
    ASSERT_EQ(r.status, 0) << r.out;
    std::string log = testenv::read_file(dir + "/TAVCPL.LOG");
    EXPECT_NE(log.find("CPL_SendReceive(80 02 01 01 00 50 3F  , 7...)"), std::string::npos) << log;
    EXPECT_NE(log.find("[RCPL_Ok] CPL_VersionCPL( SIM COUPLER V1.00 )"), std::string::npos) << log;
}

struct BadInput {
    std::string args;
    const char* message;
};

TEST(Tool, BadInputIsAUsageError) {
    const std::string huge(2 * 65536, 'A');
    const BadInput cases[] = {
        {"--sim apdu 00A404000", "not an APDU in hex"},
        {"--sim apdu 00G4", "not an APDU in hex"},
        {"--sim apdu", "apdu needs at least one APDU"},
        {"--sim frobnicate", "unknown command frobnicate"},
        {"--sim --colour version", "unknown option --colour"},
        {"--sim sam reset 9", "SAM slot must be 1 to 4"},
        {"--sim hunt --iso-c", "unknown protocol --iso-c"},
        {"--sim calypso select 3F0", "a path is file identifiers"},
        {"--sim calypso read 0 1", "SID must be 1 to 30"},
        {"--sim calypso read ' 4' 1", "SID must be 1 to 30"},
        {"--sim calypso read 4 0x100", "REC must be 1 to 255"},
        {"--sim calypso read 4 1 2", "calypso read takes no more than its arguments: 2"},
        {"--sim calypso read 4", "calypso read needs SID REC"},
        {"--sim sam", "sam needs reset or apdu"},
        {"--sim apdu --iso-b", "apdu needs at least one APDU"},
        {"--sim sam apdu " + std::string(2 * 251, 'A'), "an APDU holds at most 250 bytes"},
        {"--sim apdu " + std::string(2 * 590, 'A'), "an APDU holds at most 589 bytes"},
        {"--sim calypso update 7 1 " + std::string(60, 'A'), "a record holds 1 to 29 bytes"},
        {"--sim calypso erase", "calypso needs select, read, update, increase, decrease, purse or pin"},
        {"--sim calypso increase 25 1 16777216", "VALUE must be 0 to 16777215"},
        {"--sim calypso decrease 25 0 1", "COUNTER must be 1 to 255"},
        {"--sim calypso purse buy", "calypso purse takes nothing, buy AMOUNT or reload AMOUNT"},
        {"--sim calypso purse spend 5", "calypso purse takes nothing, buy AMOUNT or reload AMOUNT"},
        {"--sim calypso pin verify 1234", "takes no PIN argument"},
        {"--sim mifare read 40", "SECTOR must be 0 to 39"},
        {"--sim mifare read 1 --key-a FFFFFFFFFFFF", "a key never goes on the command line"},
        {"--sim mifare read 1 --key-stdin", "name the slot with --key-slot N"},
        {"--sim mifare read 1 --key-slot 32", "--key-slot needs a reader key slot 0 to 31"},
        {"--sim mifare write 7 00112233445566778899AABBCCDDEEFF", "sector trailer; not written"},
        {"--sim mifare write 4 0011", "a block holds 16 bytes"},
        {"--sim desfire read 0100 1", "an AID of 3 bytes"},
        {"--sim desfire read 010000 32", "FILE must be 0 to 31"},
        {"--sim mifare read 1 --sam", "--sam needs a SAM key entry"},
        {"--sim ultralight auth FFFFFFFF", "takes no password argument"},
        {"--sim ultralight write 4 001122", "whole pages of 4 bytes"},
        {"--sim ultralight counter 3", "counter needs N, 0 to 2"},
        {"--sim mfp read 4 16", "COUNT must be 1 to 15"},
        {"--sim mfp write 128 00112233445566778899AABBCCDDEEFF", "BLOCK must be 0 to 127"},
        {"--timeout soon --sim version", "--timeout needs milliseconds"},
        {"", "no command given"},
    };
    for (const BadInput& c : cases) {
        ToolRun r = tavcpl(c.args);
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << "\n" << r.out;
    }
    testenv::write_file(testenv::dir() + "/huge.hex", huge);
    ToolRun r = tavcpl("--sim apdu @" + testenv::dir() + "/huge.hex");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("at most 589 bytes"), std::string::npos) << r.out.substr(0, 200);
}

// Each command's --help is its own and short: its usage, arguments and
// options, not the manual.
TEST(Tool, EachCommandHasAShortHelpOfItsOwn) {
    struct Case {
        const char* command;
        std::vector<std::string> shows;
    };
    const Case cases[] = {
        {"list", {"Usage: tavcpl list"}},
        {"search", {"Usage: tavcpl search"}},
        {"version", {"Usage: tavcpl version"}},
        {"hunt", {"Usage: tavcpl hunt", "--iso-b", "--srx"}},
        {"watch", {"Usage: tavcpl watch", "--devices", "--inno"}},
        {"apdu", {"Usage: tavcpl apdu", "APDU", "--iso-b", "589"}},
        {"sam", {"Usage: tavcpl sam", "reset", "apdu"}},
        {"sam reset", {"Usage: tavcpl sam reset", "SLOT", "1 to 4"}},
        {"sam apdu", {"Usage: tavcpl sam apdu", "250"}},
        {"demo", {"Usage: tavcpl demo"}},
        {"calypso", {"Usage: tavcpl calypso", "select", "purse", "pin"}},
        {"calypso read", {"Usage: tavcpl calypso read", "SID", "REC", "1 to 30"}},
        {"calypso update", {"HEX", "1 to 29 bytes"}},
        {"calypso increase", {"COUNTER", "VALUE", "16777215"}},
        {"calypso purse", {"OPERATION", "AMOUNT", "buy or reload"}},
        {"calypso pin verify", {"Usage: tavcpl calypso pin verify"}},
        {"mifare read", {"SECTOR", "--key-slot", "--key-file", "--sam-key-b"}},
        {"mifare write", {"BLOCK", "HEX", "--key-b"}},
        {"desfire read", {"AID", "FILE"}},
        {"ultralight counter", {"N", "--increment"}},
        {"ultralight auth", {"--password-stdin", "--password-file"}},
        {"mfp read", {"BLOCK", "COUNT", "--key-entry"}},
        {"ticket write", {"SERIAL", "ADDRESS", "HEX"}},
        {"srx read", {"BLOCK", "COUNT"}},
        {"emv", {"OPERATION", "PARAMETERS"}},
    };
    for (const Case& c : cases) {
        ToolRun r = tavcpl(std::string(c.command) + " --help");
        EXPECT_EQ(r.status, 0) << c.command << "\n" << r.out;
        for (const std::string& s : c.shows) EXPECT_NE(r.out.find(s), std::string::npos) << c.command << ": " << s << "\n" << r.out;
        EXPECT_EQ(r.out.find("JSON OUTPUT"), std::string::npos) << c.command << " prints the manual";
        EXPECT_LT(std::count(r.out.begin(), r.out.end(), '\n'), 40) << c.command << "\n" << r.out;
    }
}

// The man page is made from the same tree as --help: the one in the
// sources is what the tool makes.
TEST(Tool, TheManPageIsTheHelpsOwn) {
    ToolRun r = tavcpl("--man");
    ASSERT_EQ(r.status, 0);
    // the page as the build fills in its version (man/tavcpl.1 carries @PROJECT_VERSION@)
    EXPECT_EQ(r.out, testenv::read_file(std::string(TAVCPL_BUILD_DIR) + "/man/tavcpl.1"))
        << "man/tavcpl.1 is stale: make it again with\n"
           "  tavcpl --man | sed '1s/\"tavcpl [^\"]*\"/\"tavcpl @PROJECT_VERSION@\"/' > man/tavcpl.1";
}

TEST(Tool, HelpIsAManualPage) {
    ToolRun r = tavcpl("--help");
    EXPECT_EQ(r.status, 0);
    for (const char* section : {"NAME", "SYNOPSIS", "OPTIONS", "COMMANDS", "EXIT STATUS"})
        EXPECT_NE(r.out.find(section), std::string::npos) << section;
}

TEST(Tool, WatchReportsTheCardAndEndsCleanlyOnCtrlC) {
    ToolRun r = tavcpl_via("timeout --preserve-status -s INT 1.5 ", "--sim watch");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("arrival  ok"), std::string::npos) << r.out;
    // a card that stays in the field is reported once, and never as gone
    EXPECT_EQ(r.out.find("arrival  ok"), r.out.rfind("arrival  ok")) << r.out;
    EXPECT_EQ(r.out.find("removal"), std::string::npos) << r.out;
}

// A password comes from standard input or a file, never the command line,
// and never shows in the trace.
TEST(Tool, UltralightPasswordFromStdinOrFile) {
    // the simulated EV1 tag keeps its factory password FF FF FF FF
    ToolRun r = tavcpl_via("printf 'FFFFFFFF\\n' | ", "--sim ultralight auth --password-stdin");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("pack       00 00"), std::string::npos) << r.out;

    testenv::write_file(testenv::dir() + "/wrong.pwd", "12345678\n");
    r = tavcpl("--sim --trace " + testenv::dir() + " ultralight auth --password-file " + testenv::dir() + "/wrong.pwd");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("status     04"), std::string::npos) << r.out;
    const std::string log = testenv::read_file(testenv::dir() + "/TAVCPL.LOG");
    EXPECT_NE(log.find("MFULEV1_PasswordAuthenticate(** ** ** ** , 04, ** **)"), std::string::npos) << log;
    EXPECT_EQ(log.find("12 34 56 78"), std::string::npos) << log;

    r = tavcpl("--sim ultralight auth --password-file " + testenv::dir() + "/no-such.pwd");
    EXPECT_NE(r.out.find("cannot read the password file"), std::string::npos) << r.out;
}

// A PIN never comes from the command line: the tool asks for it on the
// terminal with echo off, or reads the first line of standard input. The
// simulated card's PIN is 1234, with three tries.
TEST(Tool, CalypsoPinFromTheTerminalOrStdin) {
    TerminalRun t = tavcpl_on_terminal("--sim calypso pin verify", "PIN (4 digits): ", "1234\n");
    EXPECT_TRUE(t.echoOff) << t.screen;
    EXPECT_EQ(t.status, 0) << t.screen;
    EXPECT_NE(t.screen.find("status     00 90 00"), std::string::npos) << t.screen;
    EXPECT_EQ(t.screen.find("1234"), std::string::npos) << "the PIN was echoed\n" << t.screen;

    // a wrong PIN uses up a try, and the trace shows neither PIN
    const std::string dir = testenv::dir() + "/pin";
    ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
    ToolRun r = tavcpl_via("printf '9999\\n' | ", "--sim --trace " + dir + " calypso pin verify");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("tries left 2"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("status     00 63 C2"), std::string::npos) << r.out;
    const std::string log = testenv::read_file(dir + "/TAVCPL.LOG");
    EXPECT_NE(log.find("VerifyPIN(NKEY:0-RFU:00-PIN:****-STATUS:0063C2)"), std::string::npos) << log;
    EXPECT_EQ(log.find("39 39 39 39"), std::string::npos) << log;
    EXPECT_EQ(log.find("9999"), std::string::npos) << log;

    struct {
        const char* input;
        const char* shows;
    } cases[] = {
        {"printf '1234\\n' | ", "\"status\":\"009000\""},
        {"printf '9999\\n' | ", "\"status\":\"0063C2\""},
    };
    for (const auto& c : cases) {
        r = tavcpl_via(c.input, "--sim --json calypso pin verify");
        EXPECT_NE(r.out.find("\"step\":\"pin\""), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.shows), std::string::npos) << r.out;
    }

    r = tavcpl_via("printf '12a4\\n' | ", "--sim calypso pin verify");
    EXPECT_NE(r.out.find("a PIN is 4 digits"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("pin      ok"), std::string::npos) << r.out;
    // asked for before the hunt: a mistyped PIN never reaches a card
    EXPECT_EQ(r.out.find("hunt"), std::string::npos) << r.out;
    r = tavcpl_via("", "--sim calypso pin verify < /dev/null");
    EXPECT_NE(r.out.find("no PIN was given"), std::string::npos) << r.out;
}

// A wait that passes a second says what the tool waits for, on a terminal;
// nothing with --json. The port is a pseudo-terminal nobody answers on.
TEST(Tool, ALongWaitSaysSo) {
    int quiet = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(quiet, 0);
    ASSERT_EQ(grantpt(quiet), 0);
    ASSERT_EQ(unlockpt(quiet), 0);
    const std::string port = ptsname(quiet);
    struct Case {
        std::string args;
        bool says;
    };
    const Case cases[] = {
        {"--port " + port + " --timeout 700 hunt", true},
        {"--json --port " + port + " --timeout 700 hunt", false},
    };
    for (const Case& c : cases) {
        TerminalRun t = tavcpl_on_terminal(c.args, "\x01never shown", "");
        EXPECT_EQ(t.status, 1) << c.args << "\n" << t.screen;
        EXPECT_EQ(t.screen.find("tavcpl: hunting for a card") != std::string::npos, c.says) << c.args << "\n" << t.screen;
    }
    close(quiet);
}

// Whatever ends a prompt, the terminal echoes again afterwards: the answer,
// the end of input (Ctrl-D), or Ctrl-C, which still ends the tool as an
// interrupt.
TEST(Tool, APromptGivesTheEchoBackHoweverItEnds) {
    struct Case {
        const char* args;
        const char* prompt;
        std::string typed;
        bool interrupted;
    };
    const Case cases[] = {
        {"--sim calypso pin verify", "PIN (4 digits): ", "1234\n", false},
        {"--sim calypso pin verify", "PIN (4 digits): ", "\x03", true},
        {"--sim calypso pin verify", "PIN (4 digits): ", "\x04", false},
        {"--sim ultralight auth", "EV1 password (8 hex digits): ", "\x03", true},
        {"--sim mifare read 1 --key-prompt --key-slot 2", "MIFARE key (12 hex digits): ", "\x03", true},
    };
    for (const Case& c : cases) {
        TerminalRun t = tavcpl_on_terminal(c.args, c.prompt, c.typed);
        EXPECT_TRUE(t.echoOff) << c.args << "\n" << t.screen;
        EXPECT_TRUE(t.echoAfter) << c.args << ": the terminal was left without echo\n" << t.screen;
        EXPECT_EQ(t.interrupted, c.interrupted) << c.args << "\n" << t.screen;
    }
}
