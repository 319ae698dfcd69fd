// tavcpl mifare … and tavcpl desfire …: MIFARE Classic sectors and DESFire
// applications and files.
#include <algorithm>
#include <optional>

#include "cli.h"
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

// The key a MIFARE Classic command uses: key A (--key-a, the default) or
// key B (--key-b) of the sector, held in reader key slot --key-slot N
// (default 0), or loaded there first from --key-prompt, --key-stdin or
// --key-file FILE, which needs the slot named; or a key entry of the
// coupler's NXP SAM, --sam ENTRY (key A) or --sam-key-b ENTRY.
struct KeyChoice {
    // The defaults make a command without key options use key A from slot 0.
    uint8_t type = kKeyA;
    uint8_t slot = 0;
    // Tells "--key-slot 0" from the default 0. finish_key() needs the difference, because loading
    // a key overwrites the slot.
    bool slotNamed = false;
    SecretSource source = SecretSource::None;
    std::string file;
    // When set, reads and writes go through the SAM, and slot and source play no part.
    std::optional<uint8_t> samEntry;
};

// Blocks of a 4K card's last eight sectors come sixteen to a sector.
unsigned sector_of(unsigned block) { return block < 128 ? block / 4 : 32 + (block - 128) / 16; }
// The trailer is a sector's last block: block 7 ends sector 1 (7 % 4 = 3), and block 143 ends
// sector 32, whose sixteen blocks start at 128 (15 % 16 = 15).
bool is_trailer(unsigned block) { return block < 128 ? block % 4 == 3 : (block - 128) % 16 == 15; }

// What the coupler's MIFARE Classic statuses mean, and what to do.
const std::vector<StatusMeaning> kMifareStatuses = {
    {0x01, "no MIFARE Classic card in the field", "put the card on the coupler"},
    {0x02, "the key does not open the sector",
     "name the slot that holds the sector's key (--key-slot N), key B with --key-b, or load the key into a slot with "
     "--key-prompt, --key-stdin or --key-file FILE and --key-slot N"},
    {0x03, "the block's sector is not open", nullptr},
    {0x04, "the access bits forbid it with this key", "try the sector's other key (--key-a or --key-b)"},
    {0x05, "the block is not in value-block format", nullptr},
    {0x06, "a block or sector beyond the card", nullptr},
    {0x07, "the reader key slot is empty",
     "load the sector's key into a slot with --key-prompt, --key-stdin or --key-file FILE and --key-slot N, or "
     "name the slot that holds it"},
};

void mifare_verdict(Report& report, uint8_t status) {
    status_verdict(report, "card", status, kMifareOk, kMifareStatuses);
}

// Loads the key, when one is given, into the slot the user named.
ResultCode mifare_key(const KeyChoice& key, Report& report) {
    // With no key given, the one already in the slot is used and no step is reported.
    if (key.source == SecretSource::None) return RCPL_Ok;
    std::string problem;
    std::optional<std::string> text = read_secret(key.source, key.file, "MIFARE key (12 hex digits): ", problem);
    std::optional<Bytes> bytes = text ? parse_hex(*text) : std::nullopt;
    if (text) std::fill(text->begin(), text->end(), '\0');
    // Two failures meet here: without text the secret could not be read and problem says why; with
    // text it was not 12 hex digits. Nothing has been sent to the coupler in either case.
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
        // The status is meaningful only when the call itself succeeded, so it is judged under
        // RCPL_Ok, here and in the functions below.
        mifare_verdict(report, status);
        if (status == kMifareOk)
            report.field("loaded", "into reader key slot " + std::to_string(key.slot) + ", overwriting its key");
    }
    report.result(rc);
    // RCPL_Ok says that the exchange worked, not that the key was accepted. A bad status becomes
    // RCPL_Fail, so that the caller stops before it uses the key and main exits with an error. The
    // other commands here end the same way.
    return rc == RCPL_Ok && status != kMifareOk ? RCPL_Fail : rc;
}

// The reverse of sector_of() for a sector's first block: sector 5 starts at 20, sector 33 at 128 +
// 16 = 144 and sector 39 at 240.
unsigned first_block(unsigned sector) { return sector < 32 ? sector * 4 : 128 + (sector - 32) * 16; }

// The sector's four blocks as read, labelled by their place in the sector.
void sector_blocks(Report& report, const uint8_t* data) {
    // Expects 64 bytes, 16 for each block. For a sector of sixteen blocks these are its first
    // four.
    std::vector<std::pair<std::string, Bytes>> blocks;
    for (int b = 0; b < 4; ++b) blocks.emplace_back("block " + std::to_string(b), Bytes(data + 16 * b, data + 16 * b + 16));
    report.hex_list("blocks", blocks);
}

void sam_verdict(Report& report, uint8_t card, uint16_t sam) { card_sam_verdict(report, card, kMifareOk, sam); }

// The SAM authenticates the block's sector with its key entry.
ResultCode sam_authenticate(unsigned block, const KeyChoice& key, Report& report) {
    // Adds nothing to the report on success, so that the read or write that follows is the
    // command's one result. On failure the "auth" step is reported and ends the command.
    uint8_t card = 0;
    uint16_t sam = 0;
    ResultCode rc = MIFARE_SAMNXP_Authenticate(*key.samEntry, 0, key.type, static_cast<uint8_t>(block), 0, 0, &card,
                                               &sam);
    // Card and SAM answer separately, and both must agree before the sector counts as open.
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
    // Starting from the success values lets the loop run its first round. It stops at the first
    // failure, so card and sam then hold the answers for that block.
    uint8_t card = kMifareOk, data[64] = {};
    uint16_t sam = kSamOk;
    for (unsigned b = 0; b < 4 && rc == RCPL_Ok && card == kMifareOk && sam == kSamOk; ++b)
        rc = MIFARE_SAMNXP_ReadBlock(static_cast<uint8_t>(first + b), &card, &sam, data + 16 * b);
    // The blocks are shown only when all four were read; a partly filled buffer would show zeros
    // as if they were card data.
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
    // The write depends on this authentication of the block's sector. After a failure, which is
    // already reported, no write is tried.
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
    // The key is loaded before the sector is read, because the read names only the slot. A failed
    // load has been reported already and ends the command.
    ResultCode rc = mifare_key(key, report);
    if (rc != RCPL_Ok) return rc;
    uint8_t type = 0, serial[4] = {}, data[64] = {}, status = 0;
    rc = MIFARE_ReadSector(static_cast<uint8_t>(sector), key.type, key.slot, &type, serial, data, &status);
    report.begin("read");
    report.number("sector", sector);
    report.number("key slot", key.slot);
    if (rc == RCPL_Ok) {
        // The serial is reported whatever the status says, but the blocks only when the sector was
        // read.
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
    // This call takes a sector where the write below takes a block: block 200 lies in sector 32 +
    // 72 / 16 = 36.
    rc = MIFARE_Authenticate(static_cast<uint8_t>(sector_of(block)), key.type, key.slot, &type, serial, &status);
    // The write is tried only once the sector is open, and reuses status. After a refused
    // authentication status still holds that refusal, so the report gives the step that failed.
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
    report.sw("sw", status, "status");
    // The status alone marks the step as refused in the report; the callers turn it into RCPL_Fail
    // for the exit status.
    if (status != kDesfireOk) report.refuse("the card refused the command (" + sw_text(status) + ")");
}

ResultCode desfire_select(const uint8_t* aid, Report& report) {
    uint16_t status = 0;
    ResultCode rc = DESFIRE_SelectApplication(aid, &status);
    // As with the SAM, success stays silent and only a failure is reported as a step, so the
    // caller just returns on anything but RCPL_Ok.
    if (rc == RCPL_Ok && status == kDesfireOk) return RCPL_Ok;
    report.begin("select");
    report.hex("aid", aid, 3);
    if (rc == RCPL_Ok) desfire_verdict(report, status);
    report.result(rc);
    return rc == RCPL_Ok ? RCPL_Fail : rc;
}

ResultCode desfire_apps(Report& report) {
    // The identifiers are listed at the card's own level, application 000000, so that is selected
    // first.
    ResultCode rc = desfire_select(kPiccApplication, report);
    if (rc != RCPL_Ok) return rc;
    uint8_t ids[256] = {}, length = 0;
    uint16_t status = 0;
    rc = DESFIRE_GetApplicationIDs(0, &length, &status, ids);
    report.begin("apps");
    if (rc == RCPL_Ok) {
        // the answer length counts the two status bytes ahead of the identifiers
        size_t count = length >= 2 ? (length - 2) / 3 : 0;
        // A length of 8 gives (8 - 2) / 3 = 2 identifiers, and one below 2 gives none. 84 of them
        // take 252 bytes, which stays within the 256 of ids.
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
        // count comes from the answer, so it is held to the size of ids before the copy. Each byte
        // is widened to the type that number_list takes.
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
    // Static, to keep 64 KB off the stack. length is 16 bits wide, at most 65535, so the report
    // cannot read past the end. The buffer is shared between calls, so two reads must not run at
    // once.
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

std::string aid_problem(const std::optional<Bytes>& aid, const std::string&) {
    // The empty string means the AID is accepted; other text is the message for the user.
    return aid && aid->size() == 3 ? "" : "an AID of 3 bytes in hex, e.g. 010000";
}

// One set serves all the commands in this file, since a line runs one of them: number is the
// SECTOR of mifare read or the BLOCK of mifare write.
struct NxpArguments {
    unsigned long number = 0, file = 0, slot = 0, samEntry = 0;
    Bytes data, aid;
    KeyChoice key;
};

// The options that choose the key of a MIFARE Classic command.
void add_key_options(CLI::App* c, NxpArguments& a) {
    // The options only record the choice in a.key; finish_key() combines and checks them once the
    // whole line has been read.
    c->add_flag_callback("--key-a", [&a] { a.key.type = kKeyA; }, "key A of the sector (the default)");
    c->add_flag_callback("--key-b", [&a] { a.key.type = kKeyB; }, "key B of the sector");
    add_number_option(c, "--key-slot", a.slot, 0, kLastKeySlot, "--key-slot needs a reader key slot 0 to 31",
                      "the coupler's reader key slot that holds the key, 0 to 31 (default 0)");
    c->add_flag_callback("--key-prompt", [&a] { a.key.source = SecretSource::Prompt; },
                         "first load a key (12 hex digits) into the slot, asked for without echo");
    c->add_flag_callback("--key-stdin", [&a] { a.key.source = SecretSource::Stdin; },
                         "first load the key on the first line of standard input into the slot");
    add_text_option(c, "--key-file", a.key.file, "--key-file needs a file",
                    "first load the key on the first line of FILE into the slot")
        ->type_name("FILE");
    add_number_option(c, "--sam", a.samEntry, 0, 255, "--sam needs a SAM key entry 0 to 255",
                      "key A of this key entry of the coupler's NXP SAM; no key travels")
        ->type_name("ENTRY");
    add_number_option(c, "--sam-key-b", a.samEntry, 0, 255, "--sam-key-b needs a SAM key entry 0 to 255",
                      "key B of this key entry of the coupler's NXP SAM")
        ->type_name("ENTRY");
    // a key after --key-a or --key-b, or any other word
    c->add_option_function<std::vector<std::string>>(
         "WORDS",
         [](const std::vector<std::string>& words) {
             // This hidden positional takes the words no other argument wants, so that a key typed
             // on the line gets an explanation. Six bytes of hex count as a key, and that message
             // does not repeat the word; any other word is named. It never accepts anything, as
             // both ways throw.
             std::optional<Bytes> key = parse_hex(words.front());
             if (key && key->size() == 6)
                 throw ArgumentError("a key never goes on the command line, where ps and the shell's history show "
                                     "it: give it with --key-prompt, --key-stdin or --key-file FILE, and --key-slot N");
             throw ArgumentError("unexpected argument " + words.front());
         },
         "")
        ->group("");
}

// The key choice once the line is read: a key to load needs its slot named.
void finish_key(CLI::App* c, NxpArguments& a) {
    // The option itself stores only the file's name, so the source is set here from its presence.
    if (c->count("--key-file")) a.key.source = SecretSource::File;
    a.key.slot = static_cast<uint8_t>(a.slot);
    a.key.slotNamed = c->count("--key-slot") != 0;
    // samEntry is set only when one of the options was given, because entry 0 is valid and could
    // not be told from the default. The SAM option also fixes the key type, over --key-a and
    // --key-b.
    if (c->count("--sam") || c->count("--sam-key-b")) {
        a.key.samEntry = static_cast<uint8_t>(a.samEntry);
        a.key.type = c->count("--sam") ? kKeyA : kKeyB;
    }
    // Without this check a key given without a slot would go into the default slot 0 and replace
    // what is there.
    if (a.key.source != SecretSource::None && !a.key.slotNamed)
        throw ArgumentError("a key is loaded into a reader key slot, overwriting the key it holds: name the slot "
                            "with --key-slot N");
    if (a.key.source != SecretSource::None && a.key.samEntry)
        throw ArgumentError("--sam and --sam-key-b use the SAM's key; a key to load does not go with them");
}

}  // namespace

void add_nxp_commands(CLI::App& app, Chosen& chosen) {
    // The callbacks and chosen.run use these values after this function has returned, so they must
    // be static. It is also why the lambdas below can use a without capturing it.
    static NxpArguments a;
    CLI::App* mifare = app.add_subcommand(
        "mifare",
        "MIFARE Classic sectors and blocks, with key A or B of a reader key slot (default 0), loaded first into the "
        "slot named when a key is given (asked for, or read from stdin or a file, never the command line), or of "
        "an NXP SAM key entry");
    mifare->require_subcommand(1);
    CLI::App* read = mifare->add_subcommand("read", "read the four blocks of a MIFARE Classic sector");
    add_number(read, "SECTOR", a.number, 0, 39, "SECTOR must be 0 to 39", "0 to 39")->required();
    add_key_options(read, a);
    // Runs during the parse. finish_key() may throw, so it comes before chosen.run is set, and a
    // bad mix of options ends as a usage error before any coupler is opened.
    read->callback([&chosen, read] {
        finish_key(read, a);
        // Only stored here; main calls it once the coupler is open. The key is read there too, so
        // a prompt appears only after a successful open.
        chosen.run = [](Report& r) { return mifare_read(static_cast<unsigned>(a.number), a.key, r); };
    });

    CLI::App* write = mifare->add_subcommand(
        "write", "write 16 bytes to a data block (not block 0, not a sector trailer)");
    add_number(write, "BLOCK", a.number, 0, 255, "BLOCK must be 0 to 255", "0 to 255")->required();
    // The check returns an empty string for exactly 16 bytes, the length that the write calls and
    // the report count on.
    add_hex(write, "HEX", a.data,
            [](const std::optional<Bytes>& d, const std::string&) -> std::string {
                return d && d->size() == 16 ? "" : "a block holds 16 bytes in hex";
            },
            "16 bytes")
        ->required();
    add_key_options(write, a);
    write->callback([&chosen, write] {
        // the manufacturer block cannot be written, and a trailer holds the keys
        const unsigned block = static_cast<unsigned>(a.number);
        // Refuses blocks 0, 3, 7 and so on up to 127, then 143, 159 and so on up to 255. The range
        // check on BLOCK cannot express this, so it is done here, still before the coupler is
        // opened.
        if (block == 0 || is_trailer(block))
            throw ArgumentError("block " + std::to_string(block) + " is block 0 or a sector trailer; not written");
        finish_key(write, a);
        // block is copied into the lambda because it is local to this callback, which has ended by
        // the time main runs the command.
        chosen.run = [block](Report& r) { return mifare_write(block, a.data, a.key, r); };
    });

    CLI::App* desfire = app.add_subcommand("desfire", "DESFire applications and files");
    // "desfire" alone is therefore a parse error, which parse_problem() words as "desfire needs
    // apps, files or read".
    desfire->require_subcommand(1);
    CLI::App* apps = desfire->add_subcommand("apps", "the DESFire card's application identifiers");
    on_parsed(apps, chosen, [](Report& r) { return desfire_apps(r); });
    CLI::App* files = desfire->add_subcommand("files", "the file numbers of an application");
    add_hex(files, "AID", a.aid, aid_problem, "the application, 3 bytes")->required();
    on_parsed(files, chosen, [](Report& r) { return desfire_files(a.aid, r); });
    CLI::App* dread = desfire->add_subcommand("read", "the data of a standard file, in plain communication");
    add_hex(dread, "AID", a.aid, aid_problem, "the application, 3 bytes")->required();
    add_number(dread, "FILE", a.file, 0, 31, "FILE must be 0 to 31", "the file number, 0 to 31")->required();
    // Both arguments are read from a when the command runs. The cast to unsigned loses nothing, as
    // FILE is at most 31.
    on_parsed(dread, chosen, [](Report& r) { return desfire_read(a.aid, static_cast<unsigned>(a.file), r); });
}
