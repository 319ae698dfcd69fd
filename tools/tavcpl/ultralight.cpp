// tavcpl ultralight … and tavcpl mfp …: MIFARE Ultralight pages, EV1
// counters and password authentication, MIFARE Plus SL3 blocks with keys
// from the coupler's SAM.
//
// A password never comes from the command line, where ps and the shell's
// history would show it: it is read from the terminal with echo off, from
// the first line of standard input (--password-stdin) or of a file
// (--password-file FILE).
#include <algorithm>
#include <optional>
#include <string>

#include "commands.h"
#include "hex.h"
#include "secret.h"
#include "tavcpl.h"

namespace {

constexpr uint8_t kTagOk = 0x00;
constexpr uint8_t kPlusOk = 0x90;
constexpr uint16_t kSamOk = 0x9000;
constexpr size_t kPageSize = 4;
constexpr size_t kPasswordSize = 4;
constexpr unsigned kCounters = 3;
// The read and the write modes of the MIFARE Plus commands: plain data,
// MACed on the way back.
constexpr uint8_t kPlusReadMode = 0x33;
constexpr uint8_t kPlusWriteMode = 0xA1;
constexpr uint16_t kPlusFirstKeyBlock = 0x4000;
constexpr uint8_t kDefaultPlusKeyEntry = 2;
constexpr unsigned kPlusBlocks = 128;
constexpr unsigned kPlusMaxBlocks = 15;

std::optional<unsigned> number(const std::string& text, unsigned high) {
    std::optional<unsigned long> v = parse_number(text, 10, high);
    if (!v) return std::nullopt;
    return static_cast<unsigned>(*v);
}

// Where the password comes from, and the other arguments.
struct Parsed {
    SecretSource source = SecretSource::None;
    std::string file;
    std::vector<std::string> rest;
    std::optional<unsigned> increment;
    unsigned keyEntry = kDefaultPlusKeyEntry;
};

std::string parse(const std::vector<std::string>& args, Parsed& p) {
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--password-stdin") {
            p.source = SecretSource::Stdin;
        } else if (a == "--password-prompt") {
            p.source = SecretSource::Prompt;
        } else if (a == "--password-file") {
            if (i + 1 >= args.size()) return "--password-file needs a file";
            p.source = SecretSource::File;
            p.file = args[++i];
        } else if (a == "--increment") {
            if (i + 1 >= args.size() || !number(args[i + 1], 0xFFFFFF)) return "--increment needs 0 to 16777215";
            p.increment = number(args[++i], 0xFFFFFF);
        } else if (a == "--key-entry") {
            if (i + 1 >= args.size() || !number(args[i + 1], 255)) return "--key-entry needs a SAM entry 0 to 255";
            p.keyEntry = *number(args[++i], 255);
        } else {
            p.rest.push_back(a);
        }
    }
    return "";
}

// The four password bytes from where the arguments say (the terminal when
// they name no source), or a reason.
std::string read_password(const Parsed& p, Bytes& password) {
    const SecretSource from = p.source == SecretSource::None ? SecretSource::Prompt : p.source;
    std::string problem;
    std::optional<std::string> text =
        read_secret(from, p.file, "EV1 password (8 hex digits): ", problem, "password", "the password file ");
    if (!text) return problem;
    std::optional<Bytes> bytes = parse_hex(*text);
    if (!bytes || bytes->size() != kPasswordSize) return "a password is 4 bytes in hex";
    password = *bytes;
    return "";
}

void tag_verdict(Report& report, uint8_t status) { status_verdict(report, "tag", status, kTagOk); }

ResultCode finish(Report& report, ResultCode rc, bool refused) {
    report.result(rc);
    return rc == RCPL_Ok && refused ? RCPL_Fail : rc;
}

// The password authentication a read or write starts with, when a password is given.
ResultCode authenticate(const Parsed& p, Report& report, bool always) {
    if (!always && p.source == SecretSource::None) return RCPL_Ok;
    Bytes password;
    std::string problem = read_password(p, password);
    if (!problem.empty()) {
        report.failure("auth", "input", problem);
        return RCPL_InvalidParameter;
    }
    uint8_t status = 0, pack[2] = {};
    ResultCode rc = MFULEV1_PasswordAuthenticate(password.data(), &status, pack);
    std::fill(password.begin(), password.end(), 0);
    report.begin("auth");
    if (rc == RCPL_Ok) {
        if (status == kTagOk) report.hex("pack", pack, sizeof pack);
        tag_verdict(report, status);
    }
    return finish(report, rc, status != kTagOk);
}

ResultCode ultralight_read(unsigned page, unsigned count, const Parsed& p, Report& report) {
    ResultCode rc = authenticate(p, report, false);
    if (rc != RCPL_Ok) return rc;
    uint8_t status = 0, length = 0, data[256] = {};
    // a plain read gives four pages; a longer one names its last page
    const uint8_t last = count == 4 ? 0 : static_cast<uint8_t>(page + count - 1);
    rc = MFUL_Read(static_cast<uint8_t>(page), last, &status, &length, data);
    report.begin("read");
    report.number("page", page);
    if (rc == RCPL_Ok) {
        if (status == kTagOk) report.hex("data", data, length);
        tag_verdict(report, status);
    }
    return finish(report, rc, status != kTagOk);
}

ResultCode ultralight_write(unsigned page, const Bytes& data, const Parsed& p, Report& report) {
    ResultCode rc = authenticate(p, report, false);
    if (rc != RCPL_Ok) return rc;
    uint8_t status = 0, length = 0, answer[256] = {};
    rc = MFUL_Write(static_cast<uint8_t>(page), static_cast<uint8_t>(data.size()), data.data(), &status, &length,
                    answer);
    report.begin("write");
    report.number("page", page);
    report.hex("data", data.data(), data.size());
    if (rc == RCPL_Ok) tag_verdict(report, status);
    return finish(report, rc, status != kTagOk);
}

ResultCode ultralight_counter(unsigned n, const Parsed& p, Report& report) {
    uint8_t status = kTagOk;
    ResultCode rc = RCPL_Ok;
    if (p.increment) {
        rc = MFULEV1_IncrementCounter(static_cast<uint8_t>(n), *p.increment, &status);
        report.begin("increment");
        report.number("counter", n);
        report.number("amount", *p.increment);
        if (rc == RCPL_Ok) tag_verdict(report, status);
        rc = finish(report, rc, status != kTagOk);
        if (rc != RCPL_Ok) return rc;
    }
    uint32_t value = 0;
    uint8_t flag = 0;
    rc = MFULEV1_ReadCounter(static_cast<uint8_t>(n), &status, &value);
    if (rc == RCPL_Ok && status == kTagOk) rc = MFULEV1_CheckTearingEvent(static_cast<uint8_t>(n), &status, &flag);
    report.begin("counter");
    report.number("counter", n);
    if (rc == RCPL_Ok) {
        if (status == kTagOk) {
            report.number("value", value);
            report.field("tearing", flag == 0xBD ? "none" : "the last increment was cut off");
        }
        tag_verdict(report, status);
    }
    return finish(report, rc, status != kTagOk);
}

// ------------------------------------------------------------ MIFARE Plus

void plus_verdict(Report& report, uint8_t card, uint16_t sam) { card_sam_verdict(report, card, kPlusOk, sam); }

// Key A of the block's sector, with the SAM's key entry.
ResultCode plus_authenticate(unsigned block, unsigned entry, Report& report) {
    uint8_t card = 0;
    uint16_t sam = 0;
    const uint16_t keyBlock = static_cast<uint16_t>(kPlusFirstKeyBlock + 2 * (block / 4));
    ResultCode rc = MFP_SL3_Authentication(static_cast<uint8_t>(entry), 0, keyBlock, 0, nullptr, &card, &sam);
    if (rc == RCPL_Ok && card == kPlusOk && sam == kSamOk) return RCPL_Ok;
    report.begin("auth");
    report.number("key entry", entry);
    if (rc == RCPL_Ok) plus_verdict(report, card, sam);
    return finish(report, rc, true);
}

ResultCode plus_read(unsigned block, unsigned count, unsigned entry, Report& report) {
    ResultCode rc = plus_authenticate(block, entry, report);
    if (rc != RCPL_Ok) return rc;
    uint8_t card = 0, data[16 * kPlusMaxBlocks] = {};
    uint16_t sam = 0;
    rc = MFP_SL3_ReadBlock(kPlusReadMode, static_cast<uint16_t>(block), static_cast<uint8_t>(count), &card, &sam,
                           data);
    report.begin("read");
    report.number("block", block);
    const bool done = card == kPlusOk && sam == kSamOk;
    if (rc == RCPL_Ok) {
        std::vector<std::pair<std::string, Bytes>> blocks;
        for (unsigned b = 0; b < count; ++b)
            blocks.emplace_back("block " + std::to_string(block + b), Bytes(data + 16 * b, data + 16 * b + 16));
        if (done) report.hex_list("blocks", blocks);
        plus_verdict(report, card, sam);
    }
    return finish(report, rc, !done);
}

ResultCode plus_write(unsigned block, const Bytes& data, unsigned entry, Report& report) {
    ResultCode rc = plus_authenticate(block, entry, report);
    if (rc != RCPL_Ok) return rc;
    uint8_t card = 0;
    uint16_t sam = 0;
    rc = MFP_SL3_WriteBlock(kPlusWriteMode, static_cast<uint16_t>(block), static_cast<uint8_t>(data.size() / 16),
                            data.data(), &card, &sam);
    report.begin("write");
    report.number("block", block);
    report.hex("data", data.data(), data.size());
    if (rc == RCPL_Ok) plus_verdict(report, card, sam);
    return finish(report, rc, card != kPlusOk || sam != kSamOk);
}

}  // namespace

std::string check_ultralight_arguments(const std::vector<std::string>& args) {
    if (args.empty()) return "ultralight needs read, write, counter or auth";
    Parsed p;
    std::string problem = parse(args, p);
    if (!problem.empty()) return problem;
    const std::string& what = args[0];
    if (what == "read") {
        if (p.rest.empty() || p.rest.size() > 2) return "ultralight read needs PAGE [COUNT]";
        if (!number(p.rest[0], 255)) return "PAGE must be 0 to 255";
        if (p.rest.size() == 2 && (!number(p.rest[1], 62) || *number(p.rest[1], 62) == 0))
            return "COUNT must be 1 to 62 pages";
        return "";
    }
    if (what == "write") {
        if (p.rest.size() != 2) return "ultralight write needs PAGE HEX";
        if (!number(p.rest[0], 255)) return "PAGE must be 0 to 255";
        std::optional<Bytes> data = parse_hex(p.rest[1]);
        if (!data || data->empty() || data->size() % kPageSize || data->size() > 248)
            return "HEX must be whole pages of 4 bytes, at most 248";
        return "";
    }
    if (what == "counter") {
        if (p.rest.size() != 1 || !number(p.rest[0], kCounters - 1)) return "ultralight counter needs N, 0 to 2";
        return "";
    }
    if (what == "auth") return p.rest.empty() ? "" : "ultralight auth takes no password argument; it asks for it";
    return "ultralight needs read, write, counter or auth, not " + what;
}

ResultCode run_ultralight(const std::vector<std::string>& args, Report& report) {
    Parsed p;
    parse(args, p);
    if (args[0] == "read")
        return ultralight_read(*number(p.rest[0], 255), p.rest.size() == 2 ? *number(p.rest[1], 62) : 4, p, report);
    if (args[0] == "write") return ultralight_write(*number(p.rest[0], 255), *parse_hex(p.rest[1]), p, report);
    if (args[0] == "counter") return ultralight_counter(*number(p.rest[0], kCounters - 1), p, report);
    return authenticate(p, report, true);
}

std::string check_mfp_arguments(const std::vector<std::string>& args) {
    if (args.empty() || (args[0] != "read" && args[0] != "write")) return "mfp needs read or write";
    Parsed p;
    std::string problem = parse(args, p);
    if (!problem.empty()) return problem;
    if (args[0] == "read") {
        if (p.rest.empty() || p.rest.size() > 2) return "mfp read needs BLOCK [COUNT]";
        if (!number(p.rest[0], kPlusBlocks - 1)) return "BLOCK must be 0 to 127";
        if (p.rest.size() == 2 && (!number(p.rest[1], kPlusMaxBlocks) || *number(p.rest[1], kPlusMaxBlocks) == 0))
            return "COUNT must be 1 to 15 blocks";
        return "";
    }
    if (p.rest.size() != 2) return "mfp write needs BLOCK HEX";
    if (!number(p.rest[0], kPlusBlocks - 1)) return "BLOCK must be 0 to 127";
    std::optional<Bytes> data = parse_hex(p.rest[1]);
    if (!data || data->empty() || data->size() % 16 || data->size() > 16 * kPlusMaxBlocks)
        return "HEX must be whole blocks of 16 bytes, at most 15";
    return "";
}

ResultCode run_mfp(const std::vector<std::string>& args, Report& report) {
    Parsed p;
    parse(args, p);
    const unsigned block = *number(p.rest[0], kPlusBlocks - 1);
    if (args[0] == "read")
        return plus_read(block, p.rest.size() == 2 ? *number(p.rest[1], kPlusMaxBlocks) : 1, p.keyEntry, report);
    return plus_write(block, *parse_hex(p.rest[1]), p.keyEntry, report);
}
