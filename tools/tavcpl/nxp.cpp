// tavcpl mifare … and tavcpl desfire …: MIFARE Classic sectors and DESFire
// applications and files.
#include <cstdlib>
#include <optional>

#include "commands.h"
#include "hex.h"
#include "tavcpl.h"

namespace {

constexpr uint8_t kKeyA = 0x0A, kKeyB = 0x0B;
// The key store slot the tool loads its key into.
constexpr uint8_t kToolKeySlot = 0;
constexpr uint8_t kMifareOk = 0x00;
constexpr uint16_t kDesfireOk = 0x9100;
constexpr uint16_t kSamOk = 0x9000;
constexpr uint8_t kPlainCommunication = 0x00;
const uint8_t kTransportKey[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const uint8_t kPiccApplication[3] = {0x00, 0x00, 0x00};

std::optional<unsigned> number_argument(const std::string& text, unsigned high) {
    if (text.empty() || text.size() > 6) return std::nullopt;
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (*end || v > high) return std::nullopt;
    return static_cast<unsigned>(v);
}

// A MIFARE Classic key from --key-a HEX or --key-b HEX among the arguments
// (a key on the command line shows in ps and the shell's history: for test
// keys only), or a key entry of the coupler's NXP SAM from --sam ENTRY (key
// A) or --sam-key-b ENTRY.
struct KeyChoice {
    uint8_t type = kKeyA;
    Bytes key{kTransportKey, kTransportKey + 6};
    std::optional<uint8_t> samEntry;
};

std::string parse_key(const std::vector<std::string>& args, size_t from, KeyChoice& choice,
                      std::vector<std::string>& rest) {
    for (size_t i = from; i < args.size(); ++i) {
        if (args[i] == "--key-a" || args[i] == "--key-b") {
            if (i + 1 >= args.size()) return args[i] + " needs a key of 6 bytes in hex";
            std::optional<Bytes> key = parse_hex(args[i + 1]);
            if (!key || key->size() != 6) return args[i] + " needs a key of 6 bytes in hex";
            choice.type = args[i] == "--key-a" ? kKeyA : kKeyB;
            choice.key = *key;
            ++i;
        } else if (args[i] == "--sam" || args[i] == "--sam-key-b") {
            std::optional<unsigned> entry = i + 1 < args.size() ? number_argument(args[i + 1], 255) : std::nullopt;
            if (!entry) return args[i] + " needs a SAM key entry 0 to 255";
            choice.type = args[i] == "--sam" ? kKeyA : kKeyB;
            choice.samEntry = static_cast<uint8_t>(*entry);
            ++i;
        } else {
            rest.push_back(args[i]);
        }
    }
    return "";
}

// Blocks of a 4K card's last eight sectors come sixteen to a sector.
unsigned sector_of(unsigned block) { return block < 128 ? block / 4 : 32 + (block - 128) / 16; }
bool is_trailer(unsigned block) { return block < 128 ? block % 4 == 3 : (block - 128) % 16 == 15; }

void mifare_verdict(Report& report, uint8_t status) {
    report.number("status", status);
    if (status != kMifareOk) report.field("verdict", "the card refused the command");
}

ResultCode mifare_key(const KeyChoice& key, Report& report) {
    uint8_t status = 0;
    ResultCode rc = MIFARE_LoadReaderKeyIndex(kToolKeySlot, key.key.data(), &status);
    if (rc == RCPL_Ok && status == kMifareOk) return RCPL_Ok;
    report.begin("key");
    if (rc == RCPL_Ok) mifare_verdict(report, status);
    report.result(rc);
    return rc == RCPL_Ok ? RCPL_Fail : rc;
}

unsigned first_block(unsigned sector) { return sector < 32 ? sector * 4 : 128 + (sector - 32) * 16; }

void sam_verdict(Report& report, uint8_t card, uint16_t sam) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", sam);
    report.number("status", card);
    report.field("sam", text);
    if (card != kMifareOk || sam != kSamOk) report.field("verdict", "the card or the SAM refused the command");
}

// The SAM authenticates the block's sector with its key entry.
ResultCode sam_authenticate(unsigned block, const KeyChoice& key, Report& report) {
    uint8_t card = 0;
    uint16_t sam = 0;
    ResultCode rc = MIFARE_SAMNXP_Authenticate(*key.samEntry, 0, key.type, static_cast<uint8_t>(block), 0, 0, &card,
                                               &sam);
    if (rc == RCPL_Ok && card == kMifareOk && sam == kSamOk) return RCPL_Ok;
    report.begin("auth");
    report.number("key entry", *key.samEntry);
    if (rc == RCPL_Ok) sam_verdict(report, card, sam);
    report.result(rc);
    return rc == RCPL_Ok ? RCPL_Fail : rc;
}

// The first four blocks of the sector, each read through the SAM.
ResultCode sam_read(unsigned sector, const KeyChoice& key, Report& report) {
    const unsigned first = first_block(sector);
    ResultCode rc = sam_authenticate(first, key, report);
    if (rc != RCPL_Ok) return rc;
    uint8_t card = kMifareOk, data[64] = {};
    uint16_t sam = kSamOk;
    for (unsigned b = 0; b < 4 && rc == RCPL_Ok && card == kMifareOk && sam == kSamOk; ++b)
        rc = MIFARE_SAMNXP_ReadBlock(static_cast<uint8_t>(first + b), &card, &sam, data + 16 * b);
    const bool done = card == kMifareOk && sam == kSamOk;
    report.begin("read");
    report.number("sector", sector);
    if (rc == RCPL_Ok) {
        if (done)
            for (int b = 0; b < 4; ++b) report.hex("block " + std::to_string(b), data + 16 * b, 16);
        sam_verdict(report, card, sam);
    }
    report.result(rc);
    return rc == RCPL_Ok && !done ? RCPL_Fail : rc;
}

ResultCode sam_write(unsigned block, const Bytes& data, const KeyChoice& key, Report& report) {
    ResultCode rc = sam_authenticate(block, key, report);
    if (rc != RCPL_Ok) return rc;
    uint8_t card = 0, written = 0;
    uint16_t sam = 0;
    rc = MIFARE_SAMNXP_WriteBlock(static_cast<uint8_t>(block), data.data(), &card, &sam, &written);
    report.begin("write");
    report.number("block", block);
    report.hex("data", data.data(), data.size());
    if (rc == RCPL_Ok) sam_verdict(report, card, sam);
    report.result(rc);
    return rc == RCPL_Ok && (card != kMifareOk || sam != kSamOk) ? RCPL_Fail : rc;
}

ResultCode mifare_read(unsigned sector, const KeyChoice& key, Report& report) {
    if (key.samEntry) return sam_read(sector, key, report);
    ResultCode rc = mifare_key(key, report);
    if (rc != RCPL_Ok) return rc;
    uint8_t type = 0, serial[4] = {}, data[64] = {}, status = 0;
    rc = MIFARE_ReadSector(static_cast<uint8_t>(sector), key.type, kToolKeySlot, &type, serial, data, &status);
    report.begin("read");
    report.number("sector", sector);
    if (rc == RCPL_Ok) {
        report.hex("serial", serial, 4);
        if (status == kMifareOk)
            for (int b = 0; b < 4; ++b) report.hex("block " + std::to_string(b), data + 16 * b, 16);
        mifare_verdict(report, status);
    }
    report.result(rc);
    return rc == RCPL_Ok && status != kMifareOk ? RCPL_Fail : rc;
}

ResultCode mifare_write(unsigned block, const Bytes& data, const KeyChoice& key, Report& report) {
    if (key.samEntry) return sam_write(block, data, key, report);
    ResultCode rc = mifare_key(key, report);
    if (rc != RCPL_Ok) return rc;
    uint8_t type = 0, serial[4] = {}, status = 0;
    rc = MIFARE_Authenticate(static_cast<uint8_t>(sector_of(block)), key.type, kToolKeySlot, &type, serial, &status);
    if (rc == RCPL_Ok && status == kMifareOk) {
        uint8_t echoed[16] = {};
        rc = MIFARE_WriteBlock(static_cast<uint8_t>(block), data.data(), echoed, &status);
    }
    report.begin("write");
    report.number("block", block);
    report.hex("data", data.data(), data.size());
    if (rc == RCPL_Ok) mifare_verdict(report, status);
    report.result(rc);
    return rc == RCPL_Ok && status != kMifareOk ? RCPL_Fail : rc;
}

// ---------------------------------------------------------------- DESFire

void desfire_verdict(Report& report, uint16_t status) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", status);
    report.field("status", text);
    if (status != kDesfireOk) report.field("verdict", "the card refused the command");
}

ResultCode desfire_select(const uint8_t* aid, Report& report) {
    uint16_t status = 0;
    ResultCode rc = DESFIRE_SelectApplication(aid, &status);
    if (rc == RCPL_Ok && status == kDesfireOk) return RCPL_Ok;
    report.begin("select");
    report.hex("aid", aid, 3);
    if (rc == RCPL_Ok) desfire_verdict(report, status);
    report.result(rc);
    return rc == RCPL_Ok ? RCPL_Fail : rc;
}

ResultCode desfire_apps(Report& report) {
    ResultCode rc = desfire_select(kPiccApplication, report);
    if (rc != RCPL_Ok) return rc;
    uint8_t ids[256] = {}, length = 0;
    uint16_t status = 0;
    rc = DESFIRE_GetApplicationIDs(0, &length, &status, ids);
    report.begin("apps");
    if (rc == RCPL_Ok) {
        // the answer length counts the status bytes ahead of the identifiers
        size_t count = length >= 3 ? (length - 3) / 3 : 0;
        if (count > 84) count = 84;
        for (size_t i = 0; i < count && status == kDesfireOk; ++i) report.hex("aid", ids + 3 * i, 3);
        if (count == 0 && status == kDesfireOk) report.field("aid", "(none)");
        desfire_verdict(report, status);
    }
    report.result(rc);
    return rc == RCPL_Ok && status != kDesfireOk ? RCPL_Fail : rc;
}

ResultCode desfire_files(const Bytes& aid, Report& report) {
    ResultCode rc = desfire_select(aid.data(), report);
    if (rc != RCPL_Ok) return rc;
    uint8_t ids[32] = {}, count = 0;
    uint16_t status = 0;
    rc = DESFIRE_GetFileID(sizeof ids, &status, &count, ids);
    report.begin("files");
    report.hex("aid", aid.data(), aid.size());
    if (rc == RCPL_Ok) {
        if (status == kDesfireOk) report.hex("files", ids, count > sizeof ids ? sizeof ids : count);
        desfire_verdict(report, status);
    }
    report.result(rc);
    return rc == RCPL_Ok && status != kDesfireOk ? RCPL_Fail : rc;
}

ResultCode desfire_read(const Bytes& aid, unsigned file, Report& report) {
    ResultCode rc = desfire_select(aid.data(), report);
    if (rc != RCPL_Ok) return rc;
    static uint8_t data[65536];
    uint16_t status = 0, length = 0;
    rc = DESFIRE_ReadData(static_cast<uint8_t>(file), kPlainCommunication, 0, 0, &status, &length, data);
    report.begin("read");
    report.hex("aid", aid.data(), aid.size());
    report.number("file", file);
    if (rc == RCPL_Ok) {
        if (status == kDesfireOk) report.hex("data", data, length);
        desfire_verdict(report, status);
    }
    report.result(rc);
    return rc == RCPL_Ok && status != kDesfireOk ? RCPL_Fail : rc;
}

std::optional<Bytes> aid_argument(const std::string& text) {
    std::optional<Bytes> aid = parse_hex(text);
    if (!aid || aid->size() != 3) return std::nullopt;
    return aid;
}

}  // namespace

std::string check_mifare_arguments(const std::vector<std::string>& args) {
    if (args.empty() || (args[0] != "read" && args[0] != "write")) return "mifare needs read or write";
    KeyChoice key;
    std::vector<std::string> rest;
    std::string problem = parse_key(args, 1, key, rest);
    if (!problem.empty()) return problem;
    if (args[0] == "read") {
        if (rest.size() != 1) return "mifare read needs SECTOR";
        if (!number_argument(rest[0], 39)) return "SECTOR must be 0 to 39";
        return "";
    }
    if (rest.size() != 2) return "mifare write needs BLOCK HEX";
    std::optional<unsigned> block = number_argument(rest[0], 255);
    if (!block) return "BLOCK must be 0 to 255";
    // the manufacturer block cannot be written, and a trailer holds the keys
    if (*block == 0 || is_trailer(*block)) return "block " + rest[0] + " is block 0 or a sector trailer; not written";
    std::optional<Bytes> data = parse_hex(rest[1]);
    if (!data || data->size() != 16) return "a block holds 16 bytes in hex";
    return "";
}

ResultCode run_mifare(const std::vector<std::string>& args, Report& report) {
    KeyChoice key;
    std::vector<std::string> rest;
    parse_key(args, 1, key, rest);
    if (args[0] == "read") return mifare_read(*number_argument(rest[0], 39), key, report);
    return mifare_write(*number_argument(rest[0], 255), *parse_hex(rest[1]), key, report);
}

std::string check_desfire_arguments(const std::vector<std::string>& args) {
    if (args.empty()) return "desfire needs apps, files or read";
    if (args[0] == "apps") return args.size() == 1 ? "" : "desfire apps takes no arguments";
    if (args[0] == "files") {
        if (args.size() != 2 || !aid_argument(args[1])) return "desfire files needs an AID of 3 bytes in hex";
        return "";
    }
    if (args[0] == "read") {
        if (args.size() != 3 || !aid_argument(args[1])) return "desfire read needs an AID of 3 bytes in hex and FILE";
        if (!number_argument(args[2], 31)) return "FILE must be 0 to 31";
        return "";
    }
    return "desfire needs apps, files or read, not " + args[0];
}

ResultCode run_desfire(const std::vector<std::string>& args, Report& report) {
    if (args[0] == "apps") return desfire_apps(report);
    if (args[0] == "files") return desfire_files(*aid_argument(args[1]), report);
    return desfire_read(*aid_argument(args[1]), *number_argument(args[2], 31), report);
}
