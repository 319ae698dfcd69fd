#include "commands.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "cards.h"
#include "cli.h"
#include "devices.h"
#include "hex.h"
#include "tavcpl.h"

namespace {

// The longest APDU the coupler's long frame carries to a card, and the
// longest its SAM exchange carries.
constexpr size_t kApduMax = 589;
constexpr size_t kSamApduMax = 250;
// Card types the coupler reports in its hunt answer.

// ---------------------------------------------------------------- APDUs

// The answer's data and its status word, the last two bytes. A status word
// other than success, a warning or more data to come is the card's refusal.
void report_answer(Report& report, const uint8_t* answer, size_t length, const char* who = "card") {
    size_t data = length >= 2 ? length - 2 : length;
    report.hex("data", answer, data);
    if (length < 2) {
        report.refuse(std::string("the ") + who + "'s answer has no status word");
        return;
    }
    const uint16_t sw = static_cast<uint16_t>(answer[data] << 8 | answer[data + 1]);
    report.sw("sw", sw);
    const uint8_t sw1 = static_cast<uint8_t>(sw >> 8);
    if (!(sw == 0x9000 || sw == 0x9100 || sw == 0x91AF || sw1 == 0x61 || sw1 == 0x62 || sw1 == 0x63))
        report.refuse(std::string("the ") + who + " refused the APDU (" + sw_text(sw) + ")");
}

ResultCode card_apdu(const Bytes& apdu, Report& report, const char* step = "apdu") {
    report.begin(step);
    report.hex("command", apdu.data(), apdu.size());
    ResultCode rc;
    if (apdu.size() <= 250) {
        uint8_t answer[256] = {};
        uint32_t length = 0;
        rc = CPL_ISOCommand(apdu.data(), static_cast<uint32_t>(apdu.size()), answer, &length);
        if (rc == RCPL_Ok) report_answer(report, answer, length > 255 ? 255 : length);
    } else {
        static uint8_t answer[65536];
        uint8_t status = 0, low = 0, high = 0;
        rc = CPL_ISOCommandExt(static_cast<uint8_t>(apdu.size()), static_cast<uint8_t>(apdu.size() >> 8), apdu.data(),
                               &status, &low, &high, answer);
        if (rc == RCPL_Ok) report_answer(report, answer, static_cast<size_t>(low | high << 8));
    }
    report.result(rc);
    return rc == RCPL_Ok && report.refused() ? RCPL_Fail : rc;
}

ResultCode sam_reset(uint8_t slot, Report& report) {
    report.begin("sam");
    report.number("slot", slot);
    ResultCode rc = CPL_SelectSAM(slot, 0);
    uint8_t atr[256] = {};
    uint32_t length = 0;
    if (rc == RCPL_Ok) rc = CPL_ResetSAM(atr, &length);
    if (rc == RCPL_Ok) report.hex("atr", atr, length > 255 ? 255 : length);
    report.result(rc);
    return rc;
}

ResultCode sam_apdu(const Bytes& apdu, Report& report) {
    report.begin("sam-apdu");
    report.hex("command", apdu.data(), apdu.size());
    uint8_t answer[256] = {};
    uint32_t length = 0;
    ResultCode rc = CPL_ISOCommandSAM(apdu.data(), static_cast<uint32_t>(apdu.size()), answer, &length);
    if (rc == RCPL_Ok) report_answer(report, answer, length > 255 ? 255 : length, "SAM");
    report.result(rc);
    return rc == RCPL_Ok && report.refused() ? RCPL_Fail : rc;
}

// ---------------------------------------------------------------- watch

volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

}  // namespace


namespace {

// ---------------------------------------------------------------- demo

// The whole road on a Calypso card: its application, then the first record
// of its environment file.
const Bytes kDemoApplication = {0x3F, 0x00, 0x20, 0x00};
constexpr uint8_t kDemoSid = 0x07;

// An APDU on the command line, or "@FILE" for one held in a file (a long
// extended APDU does not fit one argument).
std::optional<Bytes> apdu_argument(const std::string& arg) {
    if (arg.empty() || arg[0] != '@') return parse_hex(arg);
    std::ifstream in(arg.substr(1));
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    std::string hex = text.str();
    for (char& c : hex)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return parse_hex(hex);
}

// Why an APDU argument is refused, or "": the file of @FILE must be
// readable, and an APDU holds at least its header (CLA INS P1 P2).
std::string apdu_problem(const std::string& arg, size_t most) {
    if (!arg.empty() && arg[0] == '@' && !std::ifstream(arg.substr(1))) return "cannot read " + arg.substr(1);
    std::optional<Bytes> apdu = apdu_argument(arg);
    if (!apdu || apdu->empty()) return "not an APDU in hex (an even number of hex digits): " + arg;
    if (apdu->size() < 4) return "an APDU has at least 4 bytes, CLA INS P1 P2: " + arg;
    if (apdu->size() > most)
        return "an APDU holds at most " + std::to_string(most) + " bytes, what the coupler's frame carries; this one has " +
               std::to_string(apdu->size());
    return "";
}

}  // namespace


namespace {

void check_apdus(const std::vector<std::string>& apdus, size_t most, const std::string& command) {
    if (apdus.empty()) throw ArgumentError(command + " needs at least one APDU");
    for (const std::string& a : apdus) {
        const std::string problem = apdu_problem(a, most);
        if (!problem.empty()) throw ArgumentError(problem);
    }
}

struct GenericArguments {
    std::vector<std::string> protocols, apdus;
    unsigned long slot = 1;
};

ResultCode version(Report& report) {
    char version[CPL_VERSION_SIZE] = {};
    char banner[CPL_BANNER_SIZE] = {};
    CPL_VersionDLL(banner);
    ResultCode rc = CPL_VersionCPL(version);
    report.begin("version");
    if (rc == RCPL_Ok) report.field("coupler", version);
    report.field("library", banner);
    report.result(rc);
    return rc;
}

}  // namespace

void add_generic_commands(CLI::App& app, Chosen& chosen) {
    static GenericArguments a;
    CLI::App* v = app.add_subcommand("version", "the coupler's version text and the library's banner");
    on_parsed(v, chosen, [](Report& r) { return version(r); });

    CLI::App* h = app.add_subcommand("hunt", "hunt once for a card (default: --iso-a --iso-b --mifare)");
    add_protocol_flags(h, a.protocols);
    on_parsed(h, chosen, [](Report& r) { return hunt_card(a.protocols, r); });

    CLI::App* w = app.add_subcommand(
        "watch", "report each card as it arrives and leaves, of every protocol the hunt knows (or those named), "
                 "until Ctrl-C; with --devices serial ports, USB and input devices instead");
    add_protocol_flags(w, a.protocols);
    static bool devices = false;
    w->add_flag("--devices", devices, "report serial ports, USB and input devices as they arrive and leave");
    w->callback([&chosen, w] {
        if (w->count("--devices")) {
            if (!a.protocols.empty()) throw ArgumentError("watch --devices takes no protocols");
            if (const char* why = system_device_system()->unavailable()) throw ArgumentError(why);
            chosen.opensCoupler = false;
            chosen.run = [](Report& r) { return watch_devices_command(r) == kExitOk ? RCPL_Ok : RCPL_Fail; };
            return;
        }
        chosen.run = [](Report& r) {
            std::signal(SIGINT, on_signal);
            std::signal(SIGTERM, on_signal);
            return watch_cards(a.protocols, r, g_stop, 200);
        };
    });

    CLI::App* apdu = app.add_subcommand(
        "apdu", "hunt (with the protocols named, default --iso-a --iso-b --mifare), then send each APDU (4 to 589 "
                "bytes) to the card, short or extended as its length needs; @FILE reads an APDU's hex from a file. A "
                "status word other than 90 00, 61 xx, 62 xx or 63 xx is the card's refusal and ends the command");
    add_protocol_flags(apdu, a.protocols);
    apdu->add_option("APDU", a.apdus, "an APDU in hex, or @FILE");
    apdu->callback([&chosen] {
        check_apdus(a.apdus, kApduMax, "apdu");
        chosen.run = [](Report& r) {
            Card card;
            ResultCode rc = hunt(a.protocols, r, card);
            for (size_t i = 0; rc == RCPL_Ok && i < a.apdus.size(); ++i) rc = card_apdu(*apdu_argument(a.apdus[i]), r);
            return rc;
        };
    });

    CLI::App* sam = app.add_subcommand("sam", "the coupler's SAMs");
    sam->require_subcommand(1);
    CLI::App* reset = sam->add_subcommand("reset", "select SAM slot SLOT and reset it");
    add_number(reset, "SLOT", a.slot, 1, 4, "SAM slot must be 1 to 4", "1 to 4 (default 1)");
    on_parsed(reset, chosen, [](Report& r) { return sam_reset(static_cast<uint8_t>(a.slot), r); });
    CLI::App* sapdu = sam->add_subcommand("apdu", "send each APDU (4 to 250 bytes) to the SAM");
    sapdu->add_option("APDU", a.apdus, "an APDU in hex, or @FILE");
    sapdu->callback([&chosen] {
        check_apdus(a.apdus, kSamApduMax, "sam apdu");
        chosen.run = [](Report& r) {
            ResultCode rc = RCPL_Ok;
            for (size_t i = 0; rc == RCPL_Ok && i < a.apdus.size(); ++i) rc = sam_apdu(*apdu_argument(a.apdus[i]), r);
            return rc;
        };
    });

    CLI::App* demo = app.add_subcommand(
        "demo", "open, version, hunt, select the Calypso application, read a record, one line a step (uses --sim "
                "without --port)");
    demo->callback([&chosen] {
        chosen.demo = true;
        chosen.run = [](Report& r) {
            ResultCode rc = version(r);
            if (rc != RCPL_Ok) return rc;
            rc = hunt_card({"--iso-b", "--inno"}, r);
            if (rc != RCPL_Ok) return rc;
            rc = calypso_select(kDemoApplication, r);
            if (rc == RCPL_Ok) rc = calypso_read(kDemoSid, 1, r);
            CPL_CardEnd();
            return rc;
        };
    });
}

void add_protocol_flags(CLI::App* app, std::vector<std::string>& protocols) {
    for (const HuntChoice& c : kHuntChoices) {
        const std::string flag = c.flag;
        app->add_flag_callback(flag, [&protocols, flag] { protocols.push_back(flag); }, c.help)->group("Protocols");
    }
}
