// tavcpl calypso …: files, records, counters, the purse and the PIN of a
// Calypso card.
//
// A PIN never comes from the command line, where ps and the shell's history
// would keep it: it is read from the terminal without echo or, when
// standard input is not a terminal, from its first line.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "hex.h"
#include "secret.h"
#include "tavcpl.h"

namespace {

// Select by path from the master file.
constexpr uint8_t kSelectByPath = 0x08;

// The card's verdict: the first status byte says who answered (0 the card),
// the other two are its status word.
bool card_accepted(const uint8_t status[3]) { return status[0] == 0x00 && status[1] == 0x90 && status[2] == 0x00; }

AccessRecord by_sid(uint8_t sid) {
    AccessRecord access{};
    access.SID = sid;
    return access;
}

ResultCode finish(Report& report, ResultCode rc, const uint8_t status[3]) {
    if (rc == RCPL_Ok) {
        report.hex("status", status, 3);
        const uint16_t sw = static_cast<uint16_t>(status[1] << 8 | status[2]);
        if (status[0] == 0x00) report.sw("sw", sw);
        if (status[0] == 0x00 && !card_accepted(status))
            report.refuse("the card refused the command (" + sw_text(sw) + ")");
        else if (status[0] != 0x00)
            report.refuse("the coupler refused the command (status " + hex_text(status, 3) + ")");
    }
    report.result(rc);
    if (rc == RCPL_Ok && !card_accepted(status)) return RCPL_Fail;
    return rc;
}

}  // namespace

ResultCode calypso_select(const Bytes& path, Report& report) {
    uint8_t response[250] = {}, status[3] = {};
    ResultCode rc = SelectFile(kSelectByPath, path.data(), static_cast<uint8_t>(path.size()), response, status);
    report.begin("select");
    report.hex("path", path.data(), path.size());
    // the file's description: its LID, kind, SID, record size and count
    if (rc == RCPL_Ok && card_accepted(status)) report.hex("file", response, 7);
    return finish(report, rc, status);
}

ResultCode calypso_read(uint8_t sid, uint8_t record, Report& report) {
    uint8_t data[250] = {}, status[3] = {};
    ResultCode rc = ReadRecord(by_sid(sid), record, 0, data, status);
    report.begin("read");
    report.number("sid", sid);
    report.number("record", record);
    // the coupler does not say how long the record is: a Calypso record holds 29 bytes
    if (rc == RCPL_Ok && card_accepted(status)) report.hex("data", data, 29);
    return finish(report, rc, status);
}

ResultCode calypso_update(uint8_t sid, uint8_t record, const Bytes& data, Report& report) {
    uint8_t status[3] = {};
    ResultCode rc = UpdateRecord(by_sid(sid), record, static_cast<uint8_t>(data.size()), data.data(), status);
    report.begin("update");
    report.number("sid", sid);
    report.number("record", record);
    report.hex("data", data.data(), data.size());
    return finish(report, rc, status);
}

namespace {

// The card's counter values and the purse's amounts are 24-bit.
constexpr unsigned long kValueMax = 0xFFFFFF;
constexpr size_t kPinSize = 4;
// A purchase's data: the amount (3 bytes, high byte first), then four bytes
// of the terminal's own; a reload's the same in five.
constexpr size_t kPurchaseDataSize = 7;
constexpr size_t kReloadDataSize = 5;
// The session a purse operation runs in: the card's debit key, no record read.
constexpr uint8_t kSessionDebit = 0x03;
// The card's PIN answers 63Cx with x presentations left after a wrong PIN.
constexpr uint8_t kSw1Tries = 0x63, kSw2TriesMask = 0xF0, kSw2Tries = 0xC0;

void put24(uint8_t* out, unsigned long v) {
    out[0] = static_cast<uint8_t>(v >> 16);
    out[1] = static_cast<uint8_t>(v >> 8);
    out[2] = static_cast<uint8_t>(v);
}

// Four digits, sent as their characters.
std::string read_pin(uint8_t pin[kPinSize]) {
    // asked for on the terminal, without echo; piped in otherwise
    const SecretSource from = isatty(STDIN_FILENO) ? SecretSource::Prompt : SecretSource::Stdin;
    std::string problem;
    std::optional<std::string> text = read_secret(from, "", "PIN (4 digits): ", problem);
    if (!text) return "no PIN was given";
    bool digits = text->size() == kPinSize;
    for (size_t i = 0; digits && i < kPinSize; ++i) digits = (*text)[i] >= '0' && (*text)[i] <= '9';
    if (digits) std::memcpy(pin, text->data(), kPinSize);
    std::fill(text->begin(), text->end(), '\0');
    return digits ? "" : "a PIN is 4 digits";
}

ResultCode calypso_counter(bool increase, uint8_t sid, uint8_t counter, unsigned long value, Report& report) {
    uint8_t status[3] = {};
    uint32_t newValue = 0;
    ResultCode rc = increase ? Increase(by_sid(sid), counter, static_cast<uint32_t>(value), &newValue, status)
                             : Decrease(by_sid(sid), counter, static_cast<uint32_t>(value), &newValue, status);
    report.begin(increase ? "increase" : "decrease");
    report.number("sid", sid);
    report.number("counter", counter);
    report.number("by", static_cast<long long>(value));
    if (rc == RCPL_Ok && card_accepted(status)) report.number("value", newValue);
    return finish(report, rc, status);
}

ResultCode purse_balance(Report& report) {
    uint8_t status[3] = {}, purse[22] = {};
    uint32_t balance = 0;
    ResultCode rc = GetEPStatus_LQ62(AccessRecord{}, 0, &balance, purse, status);
    report.begin("purse");
    if (rc == RCPL_Ok && card_accepted(status)) report.number("balance", balance);
    return finish(report, rc, status);
}

// A purchase or a reload inside a secure session, which the closing makes
// the card's; then the purse as it stands.
ResultCode purse_change(bool purchase, unsigned long amount, Report& report) {
    uint8_t status[3] = {};
    ResultCode rc = OpenSession(kSessionDebit, AccessRecord{}, 0, nullptr, status);
    report.begin("session");
    rc = finish(report, rc, status);
    if (rc != RCPL_Ok) return rc;

    uint8_t data[kPurchaseDataSize] = {};
    put24(data, amount);
    const uint8_t extra[kReloadDataSize] = {};
    rc = purchase ? Purchase_LQ62(0, data, nullptr, status) : ReloadEP_LQ62(data, extra, status);
    report.begin(purchase ? "purchase" : "reload");
    report.number("amount", static_cast<long long>(amount));
    ResultCode changed = finish(report, rc, status);
    if (changed != RCPL_Ok) {
        AbortSecuredSession(status);
        return changed;
    }

    uint8_t signature[250] = {};
    uint32_t length = 0;
    rc = CloseSession(signature, &length, status);
    report.begin("close");
    rc = finish(report, rc, status);
    if (rc != RCPL_Ok) return rc;
    return purse_balance(report);
}

// The PIN is asked for before the card hunt, so that a mistyped one costs
// nothing and a card's try counter only sees a PIN that was meant.
ResultCode pin_verify(Report& report) {
    uint8_t pin[kPinSize] = {};
    std::string problem = read_pin(pin);
    if (!problem.empty()) {
        report.failure("pin", "input", problem);
        return RCPL_InvalidParameter;
    }
    ResultCode rc = hunt_card({"--iso-b", "--inno"}, report);
    if (rc != RCPL_Ok) {
        std::memset(pin, 0, sizeof pin);
        return rc;
    }
    uint8_t status[3] = {};
    rc = VerifyPIN(AccessRecord{}, pin, status);
    std::memset(pin, 0, sizeof pin);
    report.begin("pin");
    if (rc == RCPL_Ok && status[0] == 0x00 && status[1] == kSw1Tries && (status[2] & kSw2TriesMask) == kSw2Tries)
        report.number("tries left", status[2] & ~kSw2TriesMask);
    return finish(report, rc, status);
}

}  // namespace

namespace {

// The hunt of every Calypso command: the card is ISO 14443-B or Innovatron.
const std::vector<std::string> kCalypsoHunt = {"--iso-b", "--inno"};

ResultCode on_card(Report& report, const std::function<ResultCode()>& command) {
    ResultCode rc = hunt_card(kCalypsoHunt, report);
    return rc == RCPL_Ok ? command() : rc;
}

struct CalypsoArguments {
    Bytes path, data;
    unsigned long sid = 0, record = 0, counter = 0, value = 0, amount = 0;
    std::string operation;
    bool amountGiven = false;
};

void add_sid_record(CLI::App* c, CalypsoArguments& a) {
    add_number(c, "SID", a.sid, 1, 30, "SID must be 1 to 30", "the file's short identifier, 1 to 30")->required();
    add_number(c, "REC", a.record, 1, 255, "REC must be 1 to 255", "the record number, 1 to 255")->required();
}

}  // namespace

void add_calypso_commands(CLI::App& app, Chosen& chosen) {
    static CalypsoArguments a;
    CLI::App* calypso = app.add_subcommand("calypso", "files, records, counters, the purse and the PIN of a Calypso card");
    calypso->require_subcommand(1);

    CLI::App* select = calypso->add_subcommand("select", "hunt, then select a Calypso file by its path from the master file");
    add_hex(select, "PATH", a.path,
            [](const std::optional<Bytes>& path, const std::string&) -> std::string {
                if (!path || path->empty() || path->size() % 2 || path->size() > 250)
                    return "a path is file identifiers of two bytes in hex, e.g. 3F002000";
                return "";
            },
            "file identifiers of two bytes each, e.g. 3F002000")
        ->required();
    on_parsed(select, chosen, [](Report& r) { return on_card(r, [&r] { return calypso_select(a.path, r); }); });

    CLI::App* read = calypso->add_subcommand("read", "read record REC of the file with short identifier SID");
    add_sid_record(read, a);
    on_parsed(read, chosen, [](Report& r) {
        return on_card(r, [&r] { return calypso_read(static_cast<uint8_t>(a.sid), static_cast<uint8_t>(a.record), r); });
    });

    CLI::App* update = calypso->add_subcommand("update", "write HEX into record REC of the file with short identifier SID");
    add_sid_record(update, a);
    add_hex(update, "HEX", a.data,
            [](const std::optional<Bytes>& data, const std::string&) -> std::string {
                return data && !data->empty() && data->size() <= 29 ? "" : "a record holds 1 to 29 bytes in hex";
            },
            "1 to 29 bytes")
        ->required();
    on_parsed(update, chosen, [](Report& r) {
        return on_card(r, [&r] {
            return calypso_update(static_cast<uint8_t>(a.sid), static_cast<uint8_t>(a.record), a.data, r);
        });
    });

    for (const bool increase : {true, false}) {
        CLI::App* c = calypso->add_subcommand(
            increase ? "increase" : "decrease",
            std::string(increase ? "add VALUE to" : "take VALUE from") +
                " counter COUNTER of the counter file SID and show its new value");
        add_number(c, "SID", a.sid, 1, 30, "SID must be 1 to 30", "the counter file's short identifier, 1 to 30")
            ->required();
        add_number(c, "COUNTER", a.counter, 1, 255, "COUNTER must be 1 to 255", "the counter, 1 to 255")->required();
        add_number(c, "VALUE", a.value, 0, kValueMax, "VALUE must be 0 to 16777215", "0 to 16777215")->required();
        on_parsed(c, chosen, [increase](Report& r) {
            return on_card(r, [&r, increase] {
                return calypso_counter(increase, static_cast<uint8_t>(a.sid), static_cast<uint8_t>(a.counter), a.value,
                                       r);
            });
        });
    }

    const std::string purseUsage = "calypso purse takes nothing, buy AMOUNT or reload AMOUNT";
    CLI::App* purse = calypso->add_subcommand(
        "purse", "the purse's balance; with buy or reload, first a purchase or a reload inside a secure session");
    purse->add_option_function<std::string>(
        "OPERATION",
        [purseUsage](const std::string& op) {
            if (op != "buy" && op != "reload") throw ArgumentError(purseUsage);
            a.operation = op;
        },
        "buy or reload");
    add_number(purse, "AMOUNT", a.amount, 0, kValueMax, "AMOUNT must be 0 to 16777215", "0 to 16777215");
    purse->callback([&chosen, purse, purseUsage] {
        if ((purse->count("OPERATION") != 0) != (purse->count("AMOUNT") != 0)) throw ArgumentError(purseUsage);
        const bool change = purse->count("OPERATION") != 0;
        chosen.run = [change](Report& r) {
            return on_card(r, [&r, change] {
                return change ? purse_change(a.operation == "buy", a.amount, r) : purse_balance(r);
            });
        };
    });

    CLI::App* pin = calypso->add_subcommand("pin", "the card's PIN");
    pin->require_subcommand(1);
    CLI::App* verify = pin->add_subcommand(
        "verify",
        "present the card's PIN: asked for without echo, or read from standard input when that is not a terminal "
        "(never from the command line); a wrong PIN shows the tries left");
    refuse_words(verify, "PIN", "calypso pin verify takes no PIN argument; it asks for it, or reads standard input");
    on_parsed(verify, chosen, [](Report& r) { return pin_verify(r); });
}
