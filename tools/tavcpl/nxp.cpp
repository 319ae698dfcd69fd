// tavcpl mifare … and tavcpl desfire …: MIFARE Classic sectors and DESFire
// applications and files.
#include <algorithm>
#include <optional>

#include "commands.h"
#include "hex.h"
#include "secret.h"
#include "tavcpl.h"

namespace {

constexpr uint8_t kKeyA = 0x0A, kKeyB = 0x0B;
// The coupler's reader key store: slots 0 to 31. A slot may hold a key
// provisioned before the tool came, so the tool writes one only when told
// which.
constexpr unsigned kLastKeySlot = 31;
constexpr uint8_t kMifareOk = 0x00;
constexpr uint16_t kDesfireOk = 0x9100;
constexpr uint16_t kSamOk = 0x9000;
constexpr uint8_t kPlainCommunication = 0x00;
const uint8_t kPiccApplication[3] = {0x00, 0x00, 0x00};

std::optional<unsigned> number_argument(const std::string& text, unsigned high) {
    std::optional<unsigned long> v = parse_number(text, 6, high);
    if (!v) return std::nullopt;
    return static_cast<unsigned>(*v);
}

// The key a MIFARE Classic command uses: key A (--key-a, the default) or
// key B (--key-b) of the sector, held in reader key slot --key-slot N
// (default 0), or loaded there first from --key-prompt, --key-stdin or
// --key-file FILE, which needs the slot named; or a key entry of the
// coupler's NXP SAM, --sam ENTRY (key A) or --sam-key-b ENTRY.
struct KeyChoice {
    uint8_t type = kKeyA;
    uint8_t slot = 0;
    bool slotNamed = false;
    SecretSource source = SecretSource::None;
    std::string file;
    std::optional<uint8_t> samEntry;
};

std::string parse_key(const std::vector<std::string>& args, size_t from, KeyChoice& choice,
                      std::vector<std::string>& rest) {
    for (size_t i = from; i < args.size(); ++i) {
        if (args[i] == "--key-a" || args[i] == "--key-b") {
            choice.type = args[i] == "--key-a" ? kKeyA : kKeyB;
            std::optional<Bytes> key = i + 1 < args.size() ? parse_hex(args[i + 1]) : std::nullopt;
            if (key && key->size() == 6)
                return "a key never goes on the command line, where ps and the shell's history show it: "
                       "give it with --key-prompt, --key-stdin or --key-file FILE, and --key-slot N";
        } else if (args[i] == "--key-slot") {
            std::optional<unsigned> slot = i + 1 < args.size() ? number_argument(args[i + 1], kLastKeySlot)
                                                               : std::nullopt;
            if (!slot) return "--key-slot needs a reader key slot 0 to 31";
            choice.slot = static_cast<uint8_t>(*slot);
            choice.slotNamed = true;
            ++i;
        } else if (args[i] == "--key-prompt") {
            choice.source = SecretSource::Prompt;
        } else if (args[i] == "--key-stdin") {
            choice.source = SecretSource::Stdin;
        } else if (args[i] == "--key-file") {
            if (i + 1 >= args.size()) return "--key-file needs a file";
            choice.source = SecretSource::File;
            choice.file = args[++i];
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
    if (choice.source != SecretSource::None && !choice.slotNamed)
        return "a key is loaded into a reader key slot, overwriting the key it holds: name the slot with "
               "--key-slot N";
    if (choice.source != SecretSource::None && choice.samEntry)
        return "--sam and --sam-key-b use the SAM's key; a key to load does not go with them";
    return "";
}

// Blocks of a 4K card's last eight sectors come sixteen to a sector.
unsigned sector_of(unsigned block) { return block < 128 ? block / 4 : 32 + (block - 128) / 16; }
bool is_trailer(unsigned block) { return block < 128 ? block % 4 == 3 : (block - 128) % 16 == 15; }

void mifare_verdict(Report& report, uint8_t status) { status_verdict(report, "card", status, kMifareOk); }

// Loads the key, when one is given, into the slot the user named.
ResultCode mifare_key(const KeyChoice& key, Report& report) {
    if (key.source == SecretSource::None) return RCPL_Ok;
    std::string problem;
    std::optional<std::string> text = read_secret(key.source, key.file, "MIFARE key (12 hex digits): ", problem);
    std::optional<Bytes> bytes = text ? parse_hex(*text) : std::nullopt;
    if (text) std::fill(text->begin(), text->end(), '\0');
    if (!bytes || bytes->size() != 6) {
        report.begin("key");
        report.failure("key", "input", text ? "a MIFARE key is 6 bytes in hex" : problem);
        return RCPL_InvalidParameter;
    }
    uint8_t status = 0;
    ResultCode rc = MIFARE_LoadReaderKeyIndex(key.slot, bytes->data(), &status);
    std::fill(bytes->begin(), bytes->end(), 0);
    report.begin("key");
    report.number("slot", key.slot);
    if (rc == RCPL_Ok) {
        mifare_verdict(report, status);
        if (status == kMifareOk)
            report.field("loaded", "into reader key slot " + std::to_string(key.slot) + ", overwriting its key");
    }
    report.result(rc);
    return rc == RCPL_Ok && status != kMifareOk ? RCPL_Fail : rc;
}

unsigned first_block(unsigned sector) { return sector < 32 ? sector * 4 : 128 + (sector - 32) * 16; }

// The sector's four blocks as read, labelled by their place in the sector.
void sector_blocks(Report& report, const uint8_t* data) {
    std::vector<std::pair<std::string, Bytes>> blocks;
    for (int b = 0; b < 4; ++b) blocks.emplace_back("block " + std::to_string(b), Bytes(data + 16 * b, data + 16 * b + 16));
    report.hex_list("blocks", blocks);
}

void sam_verdict(Report& report, uint8_t card, uint16_t sam) { card_sam_verdict(report, card, kMifareOk, sam); }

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
        if (done) sector_blocks(report, data);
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
    rc = MIFARE_ReadSector(static_cast<uint8_t>(sector), key.type, key.slot, &type, serial, data, &status);
    report.begin("read");
    report.number("sector", sector);
    report.number("key slot", key.slot);
    if (rc == RCPL_Ok) {
        report.hex("serial", serial, 4);
        if (status == kMifareOk) sector_blocks(report, data);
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
    rc = MIFARE_Authenticate(static_cast<uint8_t>(sector_of(block)), key.type, key.slot, &type, serial, &status);
    if (rc == RCPL_Ok && status == kMifareOk) {
        uint8_t echoed[16] = {};
        rc = MIFARE_WriteBlock(static_cast<uint8_t>(block), data.data(), echoed, &status);
    }
    report.begin("write");
    report.number("block", block);
    report.number("key slot", key.slot);
    report.hex("data", data.data(), data.size());
    if (rc == RCPL_Ok) mifare_verdict(report, status);
    report.result(rc);
    return rc == RCPL_Ok && status != kMifareOk ? RCPL_Fail : rc;
}

// ---------------------------------------------------------------- DESFire

void desfire_verdict(Report& report, uint16_t status) {
    report.sw("status", status);
    if (status != kDesfireOk) report.refuse("the card refused the command (" + sw_text(status) + ")");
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
        // the answer length counts the two status bytes ahead of the identifiers
        size_t count = length >= 2 ? (length - 2) / 3 : 0;
        if (count > 84) count = 84;
        std::vector<std::pair<std::string, Bytes>> aids;
        for (size_t i = 0; i < count; ++i) aids.emplace_back("aid", Bytes(ids + 3 * i, ids + 3 * i + 3));
        if (status == kDesfireOk) report.hex_list("aids", aids);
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
        std::vector<long long> files(ids, ids + (count > sizeof ids ? sizeof ids : count));
        if (status == kDesfireOk) report.number_list("files", files);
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
    report.number("file id", file);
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
