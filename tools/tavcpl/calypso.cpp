// tavcpl calypso …: files and records of a Calypso card.
#include <cstdlib>
#include <optional>

#include "commands.h"
#include "hex.h"
#include "tavcpl.h"

namespace {

// Select by path from the master file.
constexpr uint8_t kSelectByPath = 0x08;

// The card's verdict: the first status byte says who answered (0 the card),
// the other two are its status word.
bool card_accepted(const uint8_t status[3]) { return status[0] == 0x00 && status[1] == 0x90 && status[2] == 0x00; }

std::optional<uint8_t> byte_argument(const std::string& text, unsigned low, unsigned high) {
    if (text.empty() || text.size() > 4) return std::nullopt;
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (*end || v < low || v > high) return std::nullopt;
    return static_cast<uint8_t>(v);
}

AccessRecord by_sid(uint8_t sid) {
    AccessRecord access{};
    access.SID = sid;
    return access;
}

ResultCode finish(Report& report, ResultCode rc, const uint8_t status[3]) {
    if (rc == RCPL_Ok) report.hex("status", status, 3);
    if (rc == RCPL_Ok && !card_accepted(status)) report.field("verdict", "the card refused the command");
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

std::string check_calypso_arguments(const std::vector<std::string>& args) {
    if (args.empty()) return "calypso needs select, read or update";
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
    return "calypso needs select, read or update, not " + what;
}

ResultCode run_calypso(const std::vector<std::string>& args, Report& report) {
    ResultCode rc = hunt_card({"--iso-b", "--inno"}, report);
    if (rc != RCPL_Ok) return rc;
    if (args[0] == "select") return calypso_select(*parse_hex(args[1]), report);
    uint8_t sid = *byte_argument(args[1], 1, 30), record = *byte_argument(args[2], 1, 255);
    if (args[0] == "read") return calypso_read(sid, record, report);
    return calypso_update(sid, record, *parse_hex(args[3]), report);
}
