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

#include "cli.h"
#include "commands.h"
#include "hex.h"
#include "secret.h"
#include "tavcpl.h"

namespace {

// Turns the ultralight and mfp subcommands into tag commands sent through the coupler library.
// add_ultralight_commands binds the options to one static UltralightArguments, and the handlers
// narrow its values and pass them to the ultralight_ and plus_ functions. Those authenticate first
// where needed, make the library call, write a section of the Report and end in finish, which
// gives the command's result. Success has two layers: the ResultCode says whether the call itself
// worked, and the status bytes from the tag, card or SAM carry meaning only when it is RCPL_Ok.
constexpr uint8_t kTagOk = 0x00;
constexpr uint8_t kPlusOk = 0x90;
// A MIFARE Plus command succeeds only when the card says kPlusOk and the SAM says this, so both
// are compared wherever success is decided.
constexpr uint16_t kSamOk = 0x9000;
constexpr size_t kPageSize = 4;
constexpr size_t kPasswordSize = 4;
// Bounds N of the counter command to 0 to 2. The help and error texts spell that range out, so
// they have to change together with this number.
constexpr unsigned kCounters = 3;
// The read and the write modes of the MIFARE Plus commands: plain data,
// MACed on the way back.
constexpr uint8_t kPlusReadMode = 0x33;
constexpr uint8_t kPlusWriteMode = 0xA1;
// Base of the key block numbers; plus_authenticate adds two for each sector.
constexpr uint16_t kPlusFirstKeyBlock = 0x4000;
constexpr uint8_t kDefaultPlusKeyEntry = 2;
// Bounds the first block to 0 to 127; the texts of the BLOCK argument repeat the range.
constexpr unsigned kPlusBlocks = 128;
// The most blocks in one read or write. It sizes the buffer in plus_read (15 * 16 = 240 bytes) and
// bounds COUNT and the length of HEX, so these stay in step.
constexpr unsigned kPlusMaxBlocks = 15;

// Where the password comes from, and the other arguments.
struct Parsed {
    // None means that no password option was given: a read or write then skips authentication,
    // while the auth command falls back to the terminal prompt.
    SecretSource source = SecretSource::None;
    std::string file;
    // Empty when --increment was not given, which differs from an amount of 0: a 0 still sends the
    // increment command.
    std::optional<unsigned> increment;
    unsigned keyEntry = kDefaultPlusKeyEntry;
};

// The four password bytes from where the arguments say (the terminal when
// they name no source), or a reason.
std::string read_password(const Parsed& p, Bytes& password) {
    // None gets this far only from the auth command, because authenticate returns early for the
    // others.
    const SecretSource from = p.source == SecretSource::None ? SecretSource::Prompt : p.source;
    std::string problem;
    std::optional<std::string> text =
        read_secret(from, p.file, "EV1 password (8 hex digits): ", problem, "password", "the password file ");
    // No text means the source failed, and problem then carries the reason. password is filled
    // only on the last path, so a caller must look at the returned text first.
    if (!text) return problem;
    std::optional<Bytes> bytes = parse_hex(*text);
    // Exactly 8 hex digits pass: FFFFFFFF gives 4 bytes, while FFFFFF gives 3 and is refused
    // before anything goes to the tag.
    if (!bytes || bytes->size() != kPasswordSize) return "a password is 4 bytes in hex";
    password = *bytes;
    return "";
}

// Each entry holds a status byte, its meaning and the advice for the user, nullptr where there is
// none to give.
const std::vector<StatusMeaning> kTagStatuses = {
    {0x01, "no tag of the kind the command needs", "put the tag on the coupler"},
    {0x02, "a page or counter beyond the tag, or one it does not let be written", nullptr},
    {0x03, "the page needs the password first",
     "authenticate first: --password-prompt, --password-stdin or --password-file FILE"},
    {0x04, "wrong password", "give the tag's own password (a fresh EV1 tag's is FFFFFFFF)"},
    {0x05, "a length the tag does not take", nullptr},
};

// Call it only after the library call returned RCPL_Ok; before that the status is still its
// initial 0, which equals kTagOk and would read as success.
void tag_verdict(Report& report, uint8_t status) { status_verdict(report, "tag", status, kTagOk, kTagStatuses); }

// Closes the section with the library's own result, then folds a refusal into the return value:
// RCPL_Ok with tag status 0x04 is reported as RCPL_Ok but returned as RCPL_Fail. A failed call
// keeps its own code, whatever refused says.
ResultCode finish(Report& report, ResultCode rc, bool refused) {
    report.result(rc);
    return rc == RCPL_Ok && refused ? RCPL_Fail : rc;
}

// The password authentication a read or write starts with, when a password is given.
ResultCode authenticate(const Parsed& p, Report& report, bool always) {
    // always is true for the auth command, whose whole purpose is this step. For reads and writes
    // no password option means nothing to do, and RCPL_Ok lets the caller go on.
    if (!always && p.source == SecretSource::None) return RCPL_Ok;
    Bytes password;
    std::string problem = read_password(p, password);
    // A password that cannot be read or parsed ends the command here, with no call to the coupler.
    if (!problem.empty()) {
        report.failure("auth", "input", problem);
        return RCPL_InvalidParameter;
    }
    uint8_t status = 0, pack[2] = {};
    ResultCode rc = MFULEV1_PasswordAuthenticate(password.data(), &status, pack);
    std::fill(password.begin(), password.end(), 0);
    report.begin("auth");
    if (rc == RCPL_Ok) {
        // The PACK is shown only when the tag accepted the password; otherwise pack still holds
        // its zeros, which could be taken for an answer.
        if (status == kTagOk) report.hex("pack", pack, sizeof pack);
        tag_verdict(report, status);
    }
    return finish(report, rc, status != kTagOk);
}

// Reads count pages in one call, after the optional authentication. A failed authentication ends
// the command with its own report section and the read is not sent.
ResultCode ultralight_read(unsigned page, unsigned count, const Parsed& p, Report& report) {
    ResultCode rc = authenticate(p, report, false);
    if (rc != RCPL_Ok) return rc;
    // length is one byte, so the 256 bytes of data hold whatever length it can state.
    uint8_t status = 0, length = 0, data[256] = {};
    // a plain read gives four pages; a longer one names its last page
    const uint8_t last = count == 4 ? 0 : static_cast<uint8_t>(page + count - 1);
    // With PAGE 4 and COUNT 6, last is 4 + 6 - 1 = 9; with COUNT 4 it is 0, which asks for the
    // plain read.
    rc = MFUL_Read(static_cast<uint8_t>(page), last, &status, &length, data);
    report.begin("read");
    report.number("page", page);
    if (rc == RCPL_Ok) {
        if (status == kTagOk) report.hex("data", data, length);
        tag_verdict(report, status);
    }
    return finish(report, rc, status != kTagOk);
}

// Writes data from page on, after the optional authentication. The caller guarantees whole pages
// and at most 248 bytes, so the cast of the size to one byte loses nothing.
ResultCode ultralight_write(unsigned page, const Bytes& data, const Parsed& p, Report& report) {
    ResultCode rc = authenticate(p, report, false);
    if (rc != RCPL_Ok) return rc;
    uint8_t status = 0, length = 0, answer[256] = {};
    rc = MFUL_Write(static_cast<uint8_t>(page), static_cast<uint8_t>(data.size()), data.data(), &status, &length,
                    answer);
    report.begin("write");
    report.number("page", page);
    // The data is reported whatever the outcome, so the report shows what was to be written even
    // when the tag refused it.
    report.hex("data", data.data(), data.size());
    if (rc == RCPL_Ok) tag_verdict(report, status);
    return finish(report, rc, status != kTagOk);
}

// Optionally increments counter n, then reads its value and its tearing flag. The increment gets a
// report section of its own, and the value shown is the one after it.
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
        // A failed or refused increment stops here, so no old value is shown as if it were the new
        // one.
        if (rc != RCPL_Ok) return rc;
    }
    uint32_t value = 0;
    uint8_t flag = 0;
    rc = MFULEV1_ReadCounter(static_cast<uint8_t>(n), &status, &value);
    // The flag is asked for only when the value was read. Both calls share status, so the verdict
    // below belongs to the last one made, and a value appears only when both succeeded.
    if (rc == RCPL_Ok && status == kTagOk) rc = MFULEV1_CheckTearingEvent(static_cast<uint8_t>(n), &status, &flag);
    report.begin("counter");
    report.number("counter", n);
    if (rc == RCPL_Ok) {
        if (status == kTagOk) {
            report.number("value", value);
            // Only 0xBD counts as no tearing; any other flag value is reported as an increment
            // that was cut off.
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
    // Success leaves no section in the report, so the output of a good read or write begins with
    // its own section; only a failure writes "auth".
    uint8_t card = 0;
    uint16_t sam = 0;
    // Four blocks make a sector and key A numbers go up by two per sector: blocks 0 to 3 give
    // 0x4000, block 5 gives 0x4002 and block 127 gives 0x4000 + 2 * 31 = 0x403E.
    const uint16_t keyBlock = static_cast<uint16_t>(kPlusFirstKeyBlock + 2 * (block / 4));
    ResultCode rc = MFP_SL3_Authentication(static_cast<uint8_t>(entry), 0, keyBlock, 0, nullptr, &card, &sam);
    if (rc == RCPL_Ok && card == kPlusOk && sam == kSamOk) return RCPL_Ok;
    report.begin("auth");
    report.number("key entry", entry);
    if (rc == RCPL_Ok) plus_verdict(report, card, sam);
    // Only failures get this far, hence the fixed true: a call that worked but was refused by card
    // or SAM becomes RCPL_Fail, so callers need to test nothing but the result code.
    return finish(report, rc, true);
}

// Authenticates for the sector of the first block, then reads count blocks in one call. count must
// not exceed kPlusMaxBlocks, which the COUNT argument ensures, or data would be too small.
ResultCode plus_read(unsigned block, unsigned count, unsigned entry, Report& report) {
    ResultCode rc = plus_authenticate(block, entry, report);
    if (rc != RCPL_Ok) return rc;
    uint8_t card = 0, data[16 * kPlusMaxBlocks] = {};
    uint16_t sam = 0;
    rc = MFP_SL3_ReadBlock(kPlusReadMode, static_cast<uint16_t>(block), static_cast<uint8_t>(count), &card, &sam,
                           data);
    report.begin("read");
    report.number("block", block);
    // When the call failed, card and sam are still 0 and done is false; that does no harm, since
    // finish then returns rc itself.
    const bool done = card == kPlusOk && sam == kSamOk;
    if (rc == RCPL_Ok) {
        std::vector<std::pair<std::string, Bytes>> blocks;
        // Cuts the answer into labelled blocks of 16 bytes: for block 5 and count 2, "block 5"
        // takes bytes 0 to 15 and "block 6" bytes 16 to 31.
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
    // The library takes a number of blocks, not bytes: 32 bytes give 2. The check on HEX has
    // already refused lengths that are not a multiple of 16, which this division would cut short.
    rc = MFP_SL3_WriteBlock(kPlusWriteMode, static_cast<uint16_t>(block), static_cast<uint8_t>(data.size() / 16),
                            data.data(), &card, &sam);
    report.begin("write");
    report.number("block", block);
    report.hex("data", data.data(), data.size());
    if (rc == RCPL_Ok) plus_verdict(report, card, sam);
    return finish(report, rc, card != kPlusOk || sam != kSamOk);
}

}  // namespace

namespace {

// The parsed values of all the subcommands. The numbers are unsigned long for the option helpers
// and are narrowed in the handlers, after the range checks. A 0 in count or increment does not
// show whether the argument was given, so the handlers ask the parser for that.
struct UltralightArguments {
    unsigned long page = 0, count = 0, counter = 0, increment = 0, block = 0, keyEntry = kDefaultPlusKeyEntry;
    Bytes data;
    Parsed p;
};

// Adds the three password sources to c. Each one records itself in a.p.source, which is also what
// makes a read or write authenticate at all. The callbacks keep a reference to a, so a must
// outlive the parsing.
void add_password_options(CLI::App* c, UltralightArguments& a) {
    c->add_flag_callback("--password-prompt", [&a] { a.p.source = SecretSource::Prompt; },
                         "first authenticate with the EV1 password, asked for on the terminal");
    c->add_flag_callback("--password-stdin", [&a] { a.p.source = SecretSource::Stdin; },
                         "first authenticate with the password on the first line of standard input");
    add_text_option(c, "--password-file", a.p.file, "--password-file needs a file",
                    "first authenticate with the password on the first line of FILE")
        ->type_name("FILE")
        ->each([&a](const std::string&) { a.p.source = SecretSource::File; });
}

}  // namespace

void add_ultralight_commands(CLI::App& app, Chosen& chosen) {
    // Static because the options and handlers set up here refer to it after this function has
    // returned; the handlers can therefore use it without capturing it.
    static UltralightArguments a;
    CLI::App* ul = app.add_subcommand(
        "ultralight", "Ultralight pages, EV1 counters and the password authentication; the password is asked for "
                      "on the terminal or read with --password-stdin or --password-file FILE, never from the "
                      "command line");
    ul->require_subcommand(1);
    CLI::App* read = ul->add_subcommand("read", "read COUNT pages (default 4) from PAGE on");
    add_number(read, "PAGE", a.page, 0, 255, "PAGE must be 0 to 255", "0 to 255")->required();
    add_number(read, "COUNT", a.count, 1, 62, "COUNT must be 1 to 62 pages", "1 to 62 pages");
    add_password_options(read, a);
    on_parsed(read, chosen, [read](Report& r) {
        // COUNT is optional and a.count starts at 0, so the default of 4 pages is chosen by
        // whether the argument was present.
        return ultralight_read(static_cast<unsigned>(a.page), read->count("COUNT") ? static_cast<unsigned>(a.count) : 4,
                               a.p, r);
    });
    CLI::App* write = ul->add_subcommand("write", "write whole pages of 4 bytes from PAGE on");
    add_number(write, "PAGE", a.page, 0, 255, "PAGE must be 0 to 255", "0 to 255")->required();
    add_hex(write, "HEX", a.data,
            [](const std::optional<Bytes>& d, const std::string&) -> std::string {
                // An empty optional is refused along with empty data and part pages. The limit of
                // 248 bytes is 62 pages, the same as for COUNT, and still fits the one-byte length
                // of the write call.
                return d && !d->empty() && d->size() % kPageSize == 0 && d->size() <= 248
                           ? ""
                           : "HEX must be whole pages of 4 bytes, at most 248";
            },
            "whole pages of 4 bytes, at most 248")
        ->required();
    add_password_options(write, a);
    on_parsed(write, chosen, [](Report& r) { return ultralight_write(static_cast<unsigned>(a.page), a.data, a.p, r); });
    CLI::App* counter = ul->add_subcommand("counter", "an EV1 counter, after adding AMOUNT, and its tearing flag");
    add_number(counter, "N", a.counter, 0, kCounters - 1, "ultralight counter needs N, 0 to 2", "0 to 2")->required();
    add_number_option(counter, "--increment", a.increment, 0, 0xFFFFFF, "--increment needs 0 to 16777215",
                      "first add AMOUNT, 0 to 16777215")
        ->type_name("AMOUNT");
    on_parsed(counter, chosen, [counter](Report& r) {
        // Copied only when the option was present, so that a plain counter command leaves the
        // counter unchanged.
        if (counter->count("--increment")) a.p.increment = static_cast<unsigned>(a.increment);
        return ultralight_counter(static_cast<unsigned>(a.counter), a.p, r);
    });
    CLI::App* auth = ul->add_subcommand(
        "auth", "an EV1 password authentication and the PACK it answers; the password (8 hex digits) is asked for "
                "on the terminal, or read from the first line of standard input or of FILE");
    add_password_options(auth, a);
    refuse_words(auth, "PASSWORD", "ultralight auth takes no password argument; it asks for it");
    // The true makes this command authenticate even without a password option, which leads to the
    // prompt.
    on_parsed(auth, chosen, [](Report& r) { return authenticate(a.p, r, true); });

    CLI::App* mfp = app.add_subcommand("mfp", "MIFARE Plus SL3 blocks, keys from the coupler's SAM");
    mfp->require_subcommand(1);
    // read and write share BLOCK and --key-entry and differ in COUNT or HEX, so one loop builds
    // both.
    for (const bool reading : {true, false}) {
        CLI::App* c = mfp->add_subcommand(reading ? "read" : "write",
                                          reading ? "read COUNT blocks (default 1) from BLOCK on, after authenticating "
                                                    "with key A of the block's sector through the SAM"
                                                  : "write whole blocks of 16 bytes from BLOCK on, after "
                                                    "authenticating through the SAM");
        add_number(c, "BLOCK", a.block, 0, kPlusBlocks - 1, "BLOCK must be 0 to 127", "0 to 127")->required();
        if (reading) {
            add_number(c, "COUNT", a.count, 1, kPlusMaxBlocks, "COUNT must be 1 to 15 blocks", "1 to 15 blocks");
        } else {
            add_hex(c, "HEX", a.data,
                    [](const std::optional<Bytes>& d, const std::string&) -> std::string {
                        // The upper limit is 16 * 15 = 240 bytes, the same number of blocks that
                        // one read may ask for.
                        return d && !d->empty() && d->size() % 16 == 0 && d->size() <= 16 * kPlusMaxBlocks
                                   ? ""
                                   : "HEX must be whole blocks of 16 bytes, at most 15";
                    },
                    "whole blocks of 16 bytes, at most 15")
                ->required();
        }
        add_number_option(c, "--key-entry", a.keyEntry, 0, 255, "--key-entry needs a SAM entry 0 to 255",
                          "the SAM key entry (default 2)")
            ->type_name("N");
        // c and reading are captured by value because they are gone once this turn of the loop
        // ends, while the handler is kept.
        on_parsed(c, chosen, [c, reading](Report& r) {
            const unsigned block = static_cast<unsigned>(a.block);
            const unsigned entry = static_cast<unsigned>(a.keyEntry);
            if (reading) return plus_read(block, c->count("COUNT") ? static_cast<unsigned>(a.count) : 1, entry, r);
            return plus_write(block, a.data, entry, r);
        });
    }
}
