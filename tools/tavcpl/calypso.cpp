// tavcpl calypso …: files, records, counters, the purse and the PIN of a
// Calypso card.
//
// A PIN never comes from the command line, where ps and the shell's history
// would keep it: it is read from the terminal without echo or, when
// standard input is not a terminal, from its first line.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>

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

std::optional<uint8_t> byte_argument(const std::string& text, unsigned low, unsigned high) {
    std::optional<unsigned long> v = parse_number(text, 4, high);
    if (!v || *v < low) return std::nullopt;
    return static_cast<uint8_t>(*v);
}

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

std::optional<unsigned long> value_argument(const std::string& text) { return parse_number(text, 10, kValueMax); }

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

std::string check_calypso_arguments(const std::vector<std::string>& args) {
    if (args.empty()) return "calypso needs select, read, update, increase, decrease, purse or pin";
    if (args[0] == "increase" || args[0] == "decrease") {
        if (args.size() != 4) return "calypso " + args[0] + " needs SID COUNTER VALUE";
        if (!byte_argument(args[1], 1, 30)) return "SID must be 1 to 30";
        if (!byte_argument(args[2], 1, 255)) return "COUNTER must be 1 to 255";
        if (!value_argument(args[3])) return "VALUE must be 0 to 16777215";
        return "";
    }
    if (args[0] == "purse") {
        if (args.size() == 1) return "";
        if (args.size() != 3 || (args[1] != "buy" && args[1] != "reload"))
            return "calypso purse takes nothing, buy AMOUNT or reload AMOUNT";
        if (!value_argument(args[2])) return "AMOUNT must be 0 to 16777215";
        return "";
    }
    if (args[0] == "pin") {
        if (args.size() != 2 || args[1] != "verify")
            return "calypso pin verify takes no PIN argument; it asks for it, or reads standard input";
        return "";
    }
    const std::string& what = args[0];
    if (what == "select") {
        if (args.size() != 2) return "calypso select needs one PATH in hex, e.g. 3F002000";
        std::optional<Bytes> path = parse_hex(args[1]);
        if (!path || path->empty() || path->size() % 2 || path->size() > 250)
            return "a path is file identifiers of two bytes in hex, e.g. 3F002000";
        return "";
    }
    if (what == "read" || what == "update") {
        if (args.size() != (what == "read" ? 3u : 4u))
            return what == "read" ? "calypso read needs SID REC" : "calypso update needs SID REC HEX";
        if (!byte_argument(args[1], 1, 30)) return "SID must be 1 to 30";
        if (!byte_argument(args[2], 1, 255)) return "REC must be 1 to 255";
        if (what == "update") {
            std::optional<Bytes> data = parse_hex(args[3]);
            if (!data || data->empty() || data->size() > 29) return "a record holds 1 to 29 bytes in hex";
        }
        return "";
    }
    return "calypso needs select, read, update, increase, decrease, purse or pin, not " + what;
}

ResultCode run_calypso(const std::vector<std::string>& args, Report& report) {
    if (args[0] == "pin") return pin_verify(report);
    ResultCode rc = hunt_card({"--iso-b", "--inno"}, report);
    if (rc != RCPL_Ok) return rc;
    if (args[0] == "select") return calypso_select(*parse_hex(args[1]), report);
    if (args[0] == "purse") {
        if (args.size() == 1) return purse_balance(report);
        return purse_change(args[1] == "buy", *value_argument(args[2]), report);
    }
    if (args[0] == "increase" || args[0] == "decrease")
        return calypso_counter(args[0] == "increase", *byte_argument(args[1], 1, 30), *byte_argument(args[2], 1, 255),
                               *value_argument(args[3]), report);
    uint8_t sid = *byte_argument(args[1], 1, 30), record = *byte_argument(args[2], 1, 255);
    if (args[0] == "read") return calypso_read(sid, record, report);
    return calypso_update(sid, record, *parse_hex(args[3]), report);
}
