#include "commands.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "hex.h"
#include "tavcpl.h"

namespace {

constexpr size_t kApduMax = 65535;
// Card types the coupler reports in its hunt answer.
constexpr uint8_t kNoCard = 0x6F;

std::string card_type_name(uint8_t com) {
    switch (com) {
    case 0x03: return "ISO 14443-B";
    case 0x04: return "ISO 14443-A";
    default: {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%02X", com);
        return buf;
    }
    }
}

int exit_for(ResultCode rc) { return rc == RCPL_Ok ? kExitOk : kExitCoupler; }

// ---------------------------------------------------------------- hunt

struct HuntChoice {
    const char* flag;
    uint32_t mask;
    size_t field;  // offset in SearchExtRecord
};

const HuntChoice kHuntChoices[] = {
    {"--cont", 0x0001, offsetof(SearchExtRecord, CONT)},   {"--iso-b", 0x0002, offsetof(SearchExtRecord, ISOB)},
    {"--iso-a", 0x0004, offsetof(SearchExtRecord, ISOA)},  {"--tick", 0x0008, offsetof(SearchExtRecord, TICK)},
    {"--inno", 0x0010, offsetof(SearchExtRecord, INNO)},   {"--mifare", 0x0020, offsetof(SearchExtRecord, MIFARE)},
    {"--mv4k", 0x0040, offsetof(SearchExtRecord, MV4k)},   {"--mv5k", 0x0080, offsetof(SearchExtRecord, MV5k)},
    {"--mono", 0x0100, offsetof(SearchExtRecord, MONO)},   {"--srx", 0x0200, offsetof(SearchExtRecord, SRX)},
};

const HuntChoice* hunt_choice(const std::string& flag) {
    for (const HuntChoice& c : kHuntChoices)
        if (flag == c.flag) return &c;
    return nullptr;
}

struct Card {
    uint8_t com = kNoCard;
    uint8_t atr[256] = {};
    uint32_t atrLength = 0;
};

ResultCode hunt(const std::vector<std::string>& flags, Report& report, Card& card) {
    card = Card{};
    SearchExtRecord record{};
    uint32_t mask = 0;
    for (const std::string& f : flags) {
        const HuntChoice* c = hunt_choice(f);
        mask |= c->mask;
        reinterpret_cast<uint8_t*>(&record)[c->field] = 1;
    }
    if (mask == 0) {
        for (const char* f : {"--iso-a", "--iso-b", "--mifare"}) {
            const HuntChoice* c = hunt_choice(f);
            mask |= c->mask;
            reinterpret_cast<uint8_t*>(&record)[c->field] = 1;
        }
    }
    ResultCode rc = CPL_SearchCardExt(&record, mask, 0x00, 0x00, &card.com, &card.atrLength, card.atr);
    if (card.atrLength > 255) card.atrLength = 255;
    report.begin("hunt");
    if (rc == RCPL_Ok && card.com == kNoCard) {
        report.field("card", "none in the field");
        report.result(RCPL_CardNotFound);
        return RCPL_CardNotFound;
    }
    if (rc == RCPL_Ok) {
        report.field("card", card_type_name(card.com));
        report.hex("atr", card.atr, card.atrLength);
    }
    report.result(rc);
    return rc;
}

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
        static uint8_t answer[kApduMax + 2];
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

ResultCode watch(bool innovatron, Report& report) {
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    constexpr uint8_t kHuntIsoB = 1, kHuntInnovatron = 3;
    ResultCode rc = CPL_CardConfig(innovatron ? kHuntInnovatron : kHuntIsoB);
    if (rc == RCPL_Ok) rc = CPL_CardStartSearch();
    if (rc != RCPL_Ok) {
        report.begin("watch");
        report.result(rc);
        return rc;
    }
    if (!report_is_quiet()) {
        report.begin("watch");
        report.field("waiting", "for cards; Ctrl-C ends");
        report.result(RCPL_Ok);
    }
    Bytes last;
    auto lastSeen = std::chrono::steady_clock::now();
    while (!g_stop) {
        uint8_t atr[256] = {};
        uint32_t length = 0;
        rc = CPL_CardFound(atr, &length);
        auto now = std::chrono::steady_clock::now();
        if (rc == RCPL_BadATR) {
            // a stray answer (the stop byte's, crossing a report) is not a card
            CPL_CardStopSearch();
            CPL_CardStartSearch();
        } else if (rc == RCPL_Ok) {
            Bytes seen(atr, atr + (length > 255 ? 255 : length));
            // a card that stays in the field is reported once
            bool again = seen == last && now - lastSeen < std::chrono::seconds(3);
            lastSeen = now;
            last = seen;
            if (!again) {
                report.begin("card");
                report.hex("atr", seen.data(), seen.size());
                report.result(rc);
            }
            CPL_CardStopSearch();
            CPL_CardStartSearch();
        } else if (rc != RCPL_CardNotFound) {
            report.begin("watch");
            report.result(rc);
            return rc;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    CPL_CardStopSearch();
    return RCPL_Ok;
}

// ---------------------------------------------------------------- demo

// The whole road on a Calypso card: its application, then the first record
// of its environment file.
const Bytes kDemoApplication = {0x3F, 0x00, 0x20, 0x00};
constexpr uint8_t kDemoSid = 0x07;

int demo(Report& report) {
    ResultCode rc = hunt_card({"--iso-b", "--inno"}, report);
    if (rc != RCPL_Ok) return exit_for(rc);
    rc = calypso_select(kDemoApplication, report);
    if (rc == RCPL_Ok) rc = calypso_read(kDemoSid, 1, report);
    CPL_CardEnd();
    return exit_for(rc);
}

bool quiet_flag = false;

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
    if (apdu->size() > most) return "an APDU holds at most " + std::to_string(most) + " bytes";
    return "";
}

}  // namespace

bool report_is_quiet() { return quiet_flag; }

ResultCode hunt_card(const std::vector<std::string>& flags, Report& report) {
    Card card;
    return hunt(flags, report, card);
}

namespace {

// The card families' commands: each checks its arguments before the open
// and runs on the opened coupler.
struct CardCommand {
    const char* name;
    std::string (*check)(const std::vector<std::string>& args);
    ResultCode (*run)(const std::vector<std::string>& args, Report& report);
};

const CardCommand kCardCommands[] = {
    {"calypso", check_calypso_arguments, run_calypso},
    {"mifare", check_mifare_arguments, run_mifare},
    {"desfire", check_desfire_arguments, run_desfire},
    {"ticket", check_ticket_arguments, run_ticket},
    {"srx", check_srx_arguments, run_srx},
    {"emv", check_emv_arguments, run_emv},
    {"ultralight", check_ultralight_arguments, run_ultralight},
    {"mfp", check_mfp_arguments, run_mfp},
};

const CardCommand* card_command(const std::string& command) {
    for (const CardCommand& c : kCardCommands)
        if (command == c.name) return &c;
    return nullptr;
}

}  // namespace

bool known_command(const std::string& command) {
    for (const char* c : {"version", "hunt", "watch", "apdu", "sam", "demo"})
        if (command == c) return true;
    return card_command(command) != nullptr;
}

std::string check_arguments(const std::string& command, const std::vector<std::string>& args) {
    if (command == "watch") {
        if (args.size() > 1 || (args.size() == 1 && args[0] != "--inno")) return "watch takes only --inno";
        return "";
    }
    if (command == "version" || command == "demo") {
        return args.empty() ? "" : command + " takes no arguments";
    }
    if (command == "hunt") {
        for (const std::string& a : args)
            if (!hunt_choice(a)) return "unknown protocol " + a + " for hunt";
        return "";
    }
    if (const CardCommand* card = card_command(command)) return card->check(args);
    if (command == "sam") {
        if (args.empty()) return "sam needs reset or apdu";
        if (args[0] == "reset") {
            if (args.size() > 2) return "sam reset takes one slot";
            if (args.size() == 2 && (args[1].size() != 1 || args[1][0] < '1' || args[1][0] > '4'))
                return "SAM slot must be 1 to 4";
            return "";
        }
        if (args[0] != "apdu") return "sam needs reset or apdu, not " + args[0];
        if (args.size() < 2) return "sam apdu needs at least one APDU";
        for (size_t i = 1; i < args.size(); ++i) {
            std::string problem = apdu_problem(args[i], 250);
            if (!problem.empty()) return problem;
        }
        return "";
    }
    // apdu
    if (args.empty()) return "apdu needs at least one APDU";
    for (const std::string& a : args) {
        std::string problem = apdu_problem(a, kApduMax);
        if (!problem.empty()) return problem;
    }
    return "";
}

int run_command(const std::string& command, const std::vector<std::string>& args, const Options& opt,
                Report& report) {
    quiet_flag = opt.json;
    if (opt.timeout > 0) CPL_SetTimings(opt.timeout, opt.timeout, 0);
    ResultCode rc = CPL_Open(opt.port.c_str());
    if (rc != RCPL_Ok) return open_failure(opt.port, rc, report);

    int status = kExitOk;
    if (command == "demo") {
        report.begin("open");
        report.field("port", opt.sim ? opt.port + " (simulated coupler)" : opt.port);
        report.result(RCPL_Ok);
    }
    if (command == "version" || command == "demo") {
        char version[CPL_VERSION_SIZE] = {};
        char banner[CPL_BANNER_SIZE] = {};
        CPL_VersionDLL(banner);
        rc = CPL_VersionCPL(version);
        report.begin("version");
        if (rc == RCPL_Ok) report.field("coupler", version);
        report.field("library", banner);
        report.result(rc);
        status = exit_for(rc);
        if (command == "demo" && status == kExitOk) status = demo(report);
    } else if (command == "hunt") {
        Card card;
        status = exit_for(hunt(args, report, card));
    } else if (command == "watch") {
        status = exit_for(watch(!args.empty(), report));
    } else if (command == "apdu") {
        Card card;
        rc = hunt({}, report, card);
        for (size_t i = 0; rc == RCPL_Ok && i < args.size(); ++i) rc = card_apdu(*apdu_argument(args[i]), report);
        status = exit_for(rc);
    } else if (const CardCommand* card = card_command(command)) {
        status = exit_for(card->run(args, report));
    } else if (command == "sam") {
        if (args[0] == "reset") {
            rc = sam_reset(args.size() == 2 ? static_cast<uint8_t>(args[1][0] - '0') : 1, report);
        } else {
            rc = RCPL_Ok;
            for (size_t i = 1; rc == RCPL_Ok && i < args.size(); ++i) rc = sam_apdu(*apdu_argument(args[i]), report);
        }
        status = exit_for(rc);
    }
    CPL_Close();
    return status;
}
