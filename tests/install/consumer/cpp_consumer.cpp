// The C++ header as a consumer meets it, against two running tavcpl-sim:
// every family's calls, the error model (the library's failures, the card's
// refusals, the arguments refused before anything is sent) and the thread's
// binding, which each call must give back.
//
//   cpp_consumer PORT PORT_B
//
// PORT serves the simulator's cards; PORT_B a coupler whose version text is
// "SIM COUPLER B". Prints one line per check; exit status 1 when one failed.
#include <tavcpl.hpp>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using tavcpl::Bytes;
using tavcpl::Coupler;
using tavcpl::Result;
using tavcpl::Status;

// The two texts differ so that the version tells which simulator answered; the checks on bindings
// and threads rest on that.
constexpr const char* kVersionA = "SIM COUPLER V1.00";
constexpr const char* kVersionB = "SIM COUPLER B";
const Bytes kCalypsoPath{0x3F, 0x00, 0x20, 0x00};
// The parentheses matter: six bytes of FF. With braces it would be the two bytes 06 FF.
const Bytes kTransportKey(6, 0xFF);

// What each check gets. The coupler is open on port when a check starts, and the checks share it,
// so one that closes it must open it again before it returns.
struct Env {
    Coupler& coupler;
    const char* port;
    const char* port_b;
};

// A check's verdict: empty when it passed, else what went wrong.
using Verdict = std::string;

template <class T>
Verdict failed(const Result<T>& r, const char* what) {
    // Reads r.error(), so it is for a result already found to have failed.
    return std::string(what) + ": " + r.error().message();
}

// Leaves a space after the last byte as well; equal_bytes counts on it when it appends "instead
// of" directly.
std::string hex(const Bytes& bytes) {
    std::string text;
    // Two digits, the space and the closing NUL.
    char pair[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X ", b);
        text += pair;
    }
    return text;
}

// T is deduced from both arguments and must come out the same, so a caller passes the exact type:
// 15u for a counter, std::string(kVersionA) for a version.
template <class T>
Verdict equal(const Result<T>& r, const T& want, const char* what) {
    if (!r) return failed(r, what);
    if (*r != want) return std::string(what) + ": not the value expected";
    return {};
}

// Like equal, but prints both byte strings when they differ.
Verdict equal_bytes(const Result<Bytes>& r, const Bytes& want, const char* what) {
    if (!r) return failed(r, what);
    if (*r != want) return std::string(what) + ": " + hex(*r) + "instead of " + hex(want);
    return {};
}

// Passes when the call failed because the card said no, with exactly the status given. A failure
// of the library has a code other than RCPL_Ok and is reported as the wrong kind of error.
template <class T>
Verdict refused(const Result<T>& r, Status want, const char* what) {
    if (r) return std::string(what) + ": went through, the card should have refused";
    const tavcpl::Error& e = r.error();
    if (!e.refused() || e.code != RCPL_Ok) return std::string(what) + ": not a card refusal: " + e.message();
    // Compares the whole Status, so the width and the SAM part have to match as well as the card's
    // value. It is read after refused() has held.
    if (*e.status != want) return std::string(what) + ": " + e.message();
    return {};
}

Result<std::optional<tavcpl::Card>> hunt_for(Coupler& c, tavcpl::Protocols p) { return c.hunt(p); }

// A hunt has three ends: an error, no card, or a card. No card is a successful result that holds
// an empty optional, so both levels are tested. The card checks start with this, because the one
// before may have left another card selected.
Verdict hunted(Coupler& c, tavcpl::Protocols p) {
    auto card = hunt_for(c, p);
    if (!card) return failed(card, "hunt");
    if (!*card) return "hunt: no card";
    return {};
}

// ------------------------------------------------------------------ checks

Verdict result_names(Env&) {
    // The last two rows are codes without a name, 0x8007 and 0, which must give the fallback text.
    const struct {
        ResultCode code;
        const char* name;
    } table[] = {{RCPL_Ok, "RCPL_Ok"},
                 {RCPL_OpenCOMError, "RCPL_OpenCOMError"},
                 {RCPL_NoAnswer, "RCPL_NoAnswer"},
                 {RCPL_CheckSum, "RCPL_CheckSum"},
                 {RCPL_Fail, "RCPL_Fail"},
                 {RCPL_CardNotFound, "RCPL_CardNotFound"},
                 {RCPL_Timeout, "RCPL_Timeout"},
                 {RCPL_DataWrong, "RCPL_DataWrong"},
                 {RCPL_Overflow, "RCPL_Overflow"},
                 {RCPL_ErrorSAM, "RCPL_ErrorSAM"},
                 {RCPL_CPLNotFound, "RCPL_CPLNotFound"},
                 {RCPL_BadATR, "RCPL_BadATR"},
                 {RCPL_TXError, "RCPL_TXError"},
                 {RCPL_SAMNotSelected, "RCPL_SAMNotSelected"},
                 {RCPL_UnknowClassCommand, "RCPL_UnknowClassCommand"},
                 {RCPL_InvalidParameter, "RCPL_InvalidParameter"},
                 {0x8007, "unknown result"},
                 {0, "unknown result"}};
    for (const auto& row : table)
        if (tavcpl::result_name(row.code) != row.name) return std::string("the name of ") + row.name;
    // Errors built by hand, so the message format is checked without a coupler. A code other than
    // RCPL_Ok is shown by name and hex value.
    tavcpl::Error timeout{RCPL_Timeout, "CPL_ISOCommand", std::nullopt, nullptr};
    if (timeout.message() != "CPL_ISOCommand: RCPL_Timeout (0x8008)") return "message: " + timeout.message();
    // The second member of Status is the card status's width in bytes and sets the number of
    // digits: width 3 prints 0x0063C2 as 0063C2, width 1 prints zero as 00.
    tavcpl::Error pin{RCPL_Ok, "VerifyPIN", Status{0x0063C2, 3, std::nullopt}, nullptr};
    if (pin.message() != "VerifyPIN: the card refused, status 0063C2") return "message: " + pin.message();
    // The SAM status is added to the text because the third member of Status is set.
    tavcpl::Error sam{RCPL_Ok, "MIFARE_SAMNXP_ReadBlock", Status{0x00, 1, 0x6982}, nullptr};
    if (sam.message() != "MIFARE_SAMNXP_ReadBlock: the card refused, status 00, SAM status 6982")
        return "message: " + sam.message();
    return {};
}

// CPL_BANNER_SIZE itself is still an accepted length.
Verdict library_banner(Env&) {
    std::string banner = tavcpl::library_version();
    if (banner.empty() || banner.size() > CPL_BANNER_SIZE) return "banner of " + std::to_string(banner.size()) + " bytes";
    return {};
}

Verdict version_of_the_coupler(Env& env) {
    return equal(env.coupler.version(), std::string(kVersionA), "version");
}

// Tells two kinds of failure apart by reason. A port that cannot be opened is reported by the
// library itself, so code is set and reason is not; the name with a NUL byte is turned down as an
// argument, with RCPL_InvalidParameter.
Verdict an_absent_port_is_the_library_s_error(Env&) {
    auto c = Coupler::make();
    if (!c) return failed(c, "make");
    auto opened = c->open("/nonexistent/tavcpl-port");
    if (opened) return "opened a port that is not there";
    if (opened.error().code == RCPL_Ok || opened.error().refused() || opened.error().reason)
        return "not the library's verdict: " + opened.error().message();
    // The error must carry the name of the export that failed, since message() starts with it.
    if (std::string(opened.error().call) != "CPL_Open") return "call named " + std::string(opened.error().call);
    // The length is given because the literal holds a NUL: 8 characters, the NUL and "S0" make 11.
    // Without it the view would end at "/dev/tty", a name with nothing wrong in it.
    auto nul = c->open(std::string_view("/dev/tty\0S0", 11));
    if (nul || nul.error().code != RCPL_InvalidParameter) return "a port name with a NUL byte was not refused";
    return {};
}

// The thread's flat calls keep going where it bound them, whatever the C++
// objects do in between.
Verdict calls_give_the_thread_its_binding_back(Env& env) {
    // the default coupler, flat, on the second simulator
    if (tavcpl_use(nullptr) != nullptr) return "the thread started bound";
    // The default coupler is put on the other simulator, so a call that lands on the wrong coupler
    // gives the wrong version instead of passing unnoticed.
    if (CPL_Open(env.port_b) != RCPL_Ok) return "flat CPL_Open of the second port";
    // One more than CPL_VERSION_SIZE, and cleared before each call, so the text stays terminated
    // even when the version fills its whole size.
    char text[CPL_VERSION_SIZE + 1] = {};
    // Leaves the text it read in the outer buffer, which the verdicts below quote.
    auto flat_version = [&text] {
        std::memset(text, 0, sizeof text);
        return CPL_VersionCPL(text) == RCPL_Ok ? std::string(text) : std::string("(failed)");
    };
    // From here on failures are collected instead of returned, since the coupler made below must
    // be freed and the default one closed on the way out. Later steps are skipped once a verdict
    // is set.
    Verdict verdict;
    if (auto v = env.coupler.version(); !v || *v != kVersionA) verdict = "the C++ coupler's version";
    else if (flat_version() != kVersionB) verdict = "after a C++ call the flat call went elsewhere: " + std::string(text);
    // a thread bound to a coupler of its own gets that one back
    tavcpl_coupler* other = tavcpl_coupler_new();
    if (verdict.empty()) {
        // This coupler is not opened. It serves as a binding that can be recognised afterwards by
        // its address.
        tavcpl_use(other);
        auto v = env.coupler.version();
        // tavcpl_use gives back the previous binding, so this reads what the C++ call left and at
        // the same time returns the thread to the default coupler. The steps below, and the
        // freeing of other, need it unbound.
        tavcpl_coupler* now = tavcpl_use(nullptr);
        if (!v || *v != kVersionA) verdict = "the C++ coupler's version under another binding";
        else if (now != other) verdict = "the thread's own binding was not given back";
    }
    // the guard does the same for flat calls on the C++ coupler
    if (verdict.empty()) {
        // The braces end the guard's life before the flat version is asked again below; that
        // second call must reach the default coupler.
        tavcpl::Binding bound(env.coupler.handle());
        if (flat_version() != kVersionA) verdict = "a flat call under Binding: " + std::string(text);
    }
    if (verdict.empty() && flat_version() != kVersionB) verdict = "after Binding: " + std::string(text);
    tavcpl_coupler_free(other);
    // Closes the default coupler, so the second port is free for the checks that open it next.
    CPL_Close();
    return verdict;
}

// A moved-from Coupler must not fall back on the default coupler: binding
// its null handle would send the call there.
Verdict a_moved_from_coupler_calls_nothing(Env& env) {
    // Opened on purpose: if the moved-from object did bind a null handle, the default coupler
    // would answer with the second simulator's version and the check would see it. With nothing
    // open the mistake would look like an ordinary failure.
    if (CPL_Open(env.port_b) != RCPL_Ok) return "flat CPL_Open of the second port";
    auto made = Coupler::make();
    Verdict verdict;
    if (!made) verdict = failed(made, "make");
    else {
        // taken lives until the end of this block, so the coupler still exists while the
        // moved-from object is tried.
        Coupler taken = std::move(*made);
        auto v = made->version();  // NOLINT: the moved-from object, on purpose
        // The expected failure has the code RCPL_OpenCOMError and a reason, so it is the wrapper
        // that turns the call down and not the library after trying.
        if (v) verdict = "the moved-from coupler answered \"" + *v + "\"";
        else if (v.error().code != RCPL_OpenCOMError || !v.error().reason) verdict = v.error().message();
        else if (taken.handle() == nullptr) verdict = "the move lost the coupler";
    }
    CPL_Close();
    return verdict;
}

// Each thread has its own coupler on its own simulator and must keep getting that simulator's
// version. A binding shared by the process instead of kept per thread would mix the two up.
Verdict two_threads_two_couplers(Env& env) {
    // Each thread writes its own element and the elements are read after the joins, so no lock is
    // needed.
    Verdict verdicts[2];
    const char* ports[2] = {env.port, env.port_b};
    const char* versions[2] = {kVersionA, kVersionB};
    // the first simulator is the suite's coupler's: close it meanwhile
    if (auto closed = env.coupler.close(); !closed) return failed(closed, "close");
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            auto c = Coupler::make();
            // The cast to void lets one statement store the verdict and leave the lambda, which
            // returns nothing.
            if (!c) return void(verdicts[i] = failed(c, "make"));
            if (auto o = c->open(ports[i]); !o) return void(verdicts[i] = failed(o, "open"));
            // Repeated so that the calls of the two threads have a chance to overlap; a single
            // round could pass by luck.
            for (int round = 0; round < 20; ++round) {
                auto v = c->version();
                if (!v || *v != versions[i]) return void(verdicts[i] = "round " + std::to_string(round) + ": wrong coupler");
            }
        });
    for (auto& t : threads) t.join();
    // Done before the verdicts are looked at, so the later checks find the shared coupler open
    // even when a thread failed. The threads' couplers are local to their lambdas and gone after
    // the joins.
    if (auto reopened = env.coupler.open(env.port); !reopened) return failed(reopened, "reopen");
    return verdicts[0].empty() ? verdicts[1] : verdicts[0];
}

// Runs both overloads of hunt, one taking a protocol set and one a SearchRecord, and expects the
// same card from them.
Verdict hunts(Env& env) {
    auto card = env.coupler.hunt(tavcpl::protocol::iso_a);
    if (!card) return failed(card, "extended hunt");
    if (!*card || (*card)->atr != Bytes{0x3B, 0x80, 0x80, 0x01, 0x01}) return "extended hunt: not the ISO A card";
    // The braces zero the record, so ISO A is the one protocol asked for.
    SearchRecord basic{};
    basic.ISOA = 1;
    auto again = env.coupler.hunt(basic);
    if (!again) return failed(again, "hunt");
    if (!*again || (*again)->atr != (*card)->atr) return "hunt: not the ISO A card";
    return {};
}

// Sends the same SELECT through the short and the extended call and expects 90 00 from both.
Verdict iso_apdus(Env& env) {
    if (auto v = hunted(env.coupler, tavcpl::protocol::iso_a); !v.empty()) return v;
    const Bytes select{0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00};
    if (auto v = equal_bytes(env.coupler.apdu(select), Bytes{0x90, 0x00}, "short APDU"); !v.empty()) return v;
    if (auto v = equal_bytes(env.coupler.apdu_extended(select), Bytes{0x90, 0x00}, "extended APDU"); !v.empty())
        return v;
    // 300 bytes take the long frame
    Bytes update(300, 0x11);
    update[0] = 0x00;
    update[1] = 0xA4;
    // The contents past the first two bytes mean nothing to the check, so the answer is not
    // compared; what counts is that a command of this length goes through.
    auto answer = env.coupler.apdu(update);
    if (!answer) return failed(answer, "a 300-byte APDU");
    return {};
}

// The order is needed: the slot is selected first, then the SAM is reset, and commands follow.
Verdict sam(Env& env) {
    if (auto s = env.coupler.select_sam(1); !s) return failed(s, "select SAM");
    auto atr = env.coupler.reset_sam();
    if (!atr) return failed(atr, "reset SAM");
    if (atr->empty()) return "the SAM gave no ATR";
    auto answer = env.coupler.sam_apdu(Bytes{0x80, 0xCA, 0x00, 0x00, 0x00});
    if (!answer) return failed(answer, "SAM APDU");
    if (answer->size() < 2) return "SAM answer without a status word";
    return {};
}

// Reads, writes, counters and PIN on one card. The expected numbers describe the state the
// simulator's card starts from, so a step added in between must not disturb them.
Verdict calypso(Env& env) {
    Coupler& c = env.coupler;
    if (auto v = hunted(c, tavcpl::protocol::iso_b); !v.empty()) return v;
    if (auto s = c.calypso_select(kCalypsoPath); !s) return failed(s, "select");
    // The record expected from file 07 is 29 bytes: 07 01, then zeros.
    Bytes first(29, 0);
    first[0] = 0x07;
    first[1] = 0x01;
    if (auto v = equal_bytes(c.calypso_read_record(0x07, 1), first, "read record"); !v.empty()) return v;
    Bytes data;
    for (std::uint8_t i = 1; i <= 29; ++i) data.push_back(i);
    if (auto u = c.calypso_update_record(0x09, 2, data); !u) return failed(u, "update");
    if (auto v = equal_bytes(c.calypso_read_record(0x09, 2), data, "read back"); !v.empty()) return v;
    // Status has width 3 here, so the value is written with six digits: 6A82 behind a zero byte.
    if (auto v = refused(c.calypso_read_record(0x1E, 1), Status{0x006A82, 3, std::nullopt}, "a missing file");
        !v.empty())
        return v;
    // Adding 5 must give 15, so the counter has to stand at 10 before; taking 3 away then gives
    // 12.
    if (auto v = equal(c.calypso_increase(0x19, 1, 5), 15u, "increase"); !v.empty()) return v;
    if (auto v = equal(c.calypso_decrease(0x19, 1, 3), 12u, "decrease"); !v.empty()) return v;
    if (auto v = equal(c.calypso_purse_balance(), 1000u, "purse"); !v.empty()) return v;
    const Bytes wrong{'0', '0', '0', '0'}, right{'1', '2', '3', '4'};
    // The last digit of 63Cx counts the tries left. Two wrong PINs bring it to 2 and then 1, and
    // the right PIN follows while a try remains.
    if (auto v = refused(c.calypso_verify_pin(wrong), Status{0x0063C2, 3, std::nullopt}, "wrong PIN"); !v.empty())
        return v;
    if (auto v = refused(c.calypso_verify_pin(wrong), Status{0x0063C1, 3, std::nullopt}, "wrong PIN again");
        !v.empty())
        return v;
    if (auto p = c.calypso_verify_pin(right); !p) return failed(p, "right PIN");
    return {};
}

// The key goes into the coupler's slot 0 first, then sector 1 is authenticated with that slot.
// Block 5 can be used after that because sector 1 holds blocks 4 to 7.
Verdict mifare_classic(Env& env) {
    Coupler& c = env.coupler;
    if (auto v = hunted(c, tavcpl::protocol::mifare); !v.empty()) return v;
    if (auto k = c.mifare_load_key(0, kTransportKey); !k) return failed(k, "load key");
    auto serial = c.mifare_authenticate(1, 0);
    if (!serial) return failed(serial, "authenticate");
    if (serial->size() != 4) return "a serial number of " + std::to_string(serial->size()) + " bytes";
    Bytes block;
    for (std::uint8_t i = 0; i < 16; ++i) block.push_back(i);
    if (auto v = equal_bytes(c.mifare_write_block(5, block), block, "write block"); !v.empty()) return v;
    if (auto v = equal_bytes(c.mifare_read_block(5), block, "read block"); !v.empty()) return v;
    auto sector = c.mifare_read_sector(1, 0);
    if (!sector) return failed(sector, "read sector");
    // Block 5 is the second block of sector 1, so it fills bytes 16 to 31 of what the sector read
    // returns.
    if (Bytes(sector->begin() + 16, sector->begin() + 32) != block) return "the sector lacks the block written";
    if (auto k = c.mifare_load_key(1, Bytes{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}); !k) return failed(k, "load key 1");
    // Slot 1 holds a different key from the one that opened sector 1, so the authentication must
    // fail, and with a card status other than zero. It comes last, after the reads and writes that
    // needed a good authentication.
    auto wrong = c.mifare_authenticate(2, 1);
    if (wrong || !wrong.error().refused() || wrong.error().status->card == 0)
        return "a wrong key was not the card's refusal";
    return {};
}

// Here the key stays in the SAM: the call names entry 1 and block 4. Blocks 4 and 6 lie in the
// same sector, so one authentication covers the reads and the write.
Verdict mifare_through_the_sam(Env& env) {
    Coupler& c = env.coupler;
    if (auto v = hunted(c, tavcpl::protocol::mifare); !v.empty()) return v;
    if (auto a = c.mifare_sam_authenticate(1, 4); !a) return failed(a, "authenticate");
    auto four = c.mifare_sam_read_block(4);
    if (!four) return failed(four, "read block 4");
    if (std::string(four->begin(), four->begin() + 8) != "tavcpl s") return "block 4: " + hex(*four);
    // 16 to 31, to differ from the 0 to 15 that mifare_classic writes to block 5.
    Bytes block;
    for (std::uint8_t i = 16; i < 32; ++i) block.push_back(i);
    if (auto w = c.mifare_sam_write_block(6, block); !w) return failed(w, "write block 6");
    if (auto v = equal_bytes(c.mifare_sam_read_block(6), block, "read block 6"); !v.empty()) return v;
    // A refusal by the SAM has to be told from one by the card: the SAM part of the status must be
    // present and not 9000.
    auto none = c.mifare_sam_authenticate(9, 4);
    if (none || !none.error().refused() || !none.error().status->sam || *none.error().status->sam == 0x9000)
        return "an entry without the key was not the SAM's refusal";
    return {};
}

Verdict mifare_plus(Env& env) {
    Coupler& c = env.coupler;
    if (auto v = hunted(c, tavcpl::protocol::iso_a | tavcpl::protocol::mifare); !v.empty()) return v;
    // SAM entry 2 holds the fresh card's key; block 8 is in sector 2
    if (auto a = c.plus_authenticate(2, 0x4000 + 2 * 2); !a) return failed(a, "authenticate");
    Bytes data;
    // 32 bytes, C0 to DF, are the two blocks that plus_read asks back.
    for (std::uint8_t i = 0; i < 32; ++i) data.push_back(static_cast<std::uint8_t>(0xC0 + i));
    if (auto w = c.plus_write(8, data); !w) return failed(w, "write");
    if (auto v = equal_bytes(c.plus_read(8, 2), data, "read"); !v.empty()) return v;
    // entry 1 holds MIFARE Classic keys, not this card's
    auto wrong = c.plus_authenticate(1, 0x4000);
    if (wrong || !wrong.error().refused()) return "authentication with the wrong entry was not refused";
    return {};
}

// Selection decides what can be listed: application ids are asked for with 00 00 00 selected, file
// ids and data after an application is selected.
Verdict desfire(Env& env) {
    Coupler& c = env.coupler;
    if (auto v = hunted(c, tavcpl::protocol::iso_a); !v.empty()) return v;
    if (auto s = c.desfire_select_application(Bytes{0, 0, 0}); !s) return failed(s, "select the card");
    using Ids = std::vector<std::array<std::uint8_t, 3>>;
    if (auto v = equal(c.desfire_application_ids(), Ids{{0x01, 0x00, 0x00}}, "application ids"); !v.empty()) return v;
    if (auto s = c.desfire_select_application(Bytes{0x01, 0x00, 0x00}); !s) return failed(s, "select");
    if (auto v = equal_bytes(c.desfire_file_ids(), Bytes{0, 1}, "file ids"); !v.empty()) return v;
    auto data = c.desfire_read_data(0);
    if (!data) return failed(data, "read data");
    // The size is tested first, so taking 13 characters stays inside the data.
    if (data->size() != 32 || std::string(data->begin(), data->begin() + 13) != "tavcpl sample")
        return "file 0: " + hex(*data);
    // An id that is not on the card. The width of 2 shows that this card's status is carried as
    // two bytes.
    auto missing = c.desfire_select_application(Bytes{0xAB, 0xCD, 0xEF});
    if (missing || !missing.error().refused() || missing.error().status->card_width != 2)
        return "a missing application was not the card's refusal";
    return {};
}

// A read returns 16 bytes, four pages from the one named, while a write covers one page of four
// bytes. That is why the written page is compared with the first four bytes read back.
Verdict ultralight(Env& env) {
    Coupler& c = env.coupler;
    if (auto v = hunted(c, tavcpl::protocol::iso_a); !v.empty()) return v;
    auto first = c.ultralight_read(0);
    if (!first) return failed(first, "read page 0");
    if (first->size() != 16 || Bytes(first->begin(), first->begin() + 3) != Bytes{0x04, 0xE1, 0x5C})
        return "page 0: " + hex(*first);
    const Bytes page{0xDE, 0xAD, 0xBE, 0xEF};
    if (auto w = c.ultralight_write(4, page); !w) return failed(w, "write");
    auto back = c.ultralight_read(4);
    if (!back || Bytes(back->begin(), back->begin() + 4) != page) return "page 4 did not read back";
    // the status a wrong password gives is the tag's: only that it refused matters
    auto wrong = c.ultralight_password_auth(Bytes(4, 0));
    if (wrong || !wrong.error().refused()) return "a wrong password was not refused";
    if (auto v = equal_bytes(c.ultralight_password_auth(Bytes(4, 0xFF)), Bytes{0, 0}, "PACK"); !v.empty()) return v;
    if (auto i = c.ultralight_increment_counter(1, 7); !i) return failed(i, "increment");
    // The counter must read exactly the 7 just added, so it has to stand at zero before this
    // check.
    if (auto v = equal(c.ultralight_read_counter(1), 7u, "counter"); !v.empty()) return v;
    return {};
}

// Writes at offset 8 on purpose: bytes 0 to 5 hold "TICKET", which
// overlong_data_leaves_the_card_as_it_was reads later.
Verdict memory_tickets(Env& env) {
    Coupler& c = env.coupler;
    if (auto v = hunted(c, tavcpl::protocol::tick); !v.empty()) return v;
    using Serials = std::vector<std::array<std::uint8_t, 2>>;
    if (auto v = equal(c.ticket_list(), Serials{{0x12, 0x34}}, "list"); !v.empty()) return v;
    if (auto s = c.ticket_select(Bytes{0x12, 0x34}); !s) return failed(s, "select");
    if (auto v = equal_bytes(c.ticket_read(0, 6), Bytes{'T', 'I', 'C', 'K', 'E', 'T'}, "read"); !v.empty()) return v;
    if (auto u = c.ticket_update(8, Bytes{0xA5, 0x5A}); !u) return failed(u, "update");
    if (auto v = equal_bytes(c.ticket_read(8, 2), Bytes{0xA5, 0x5A}, "read back"); !v.empty()) return v;
    if (auto h = c.ticket_halt(); !h) return failed(h, "halt");
    return {};
}

// The chip type that the activation returns is handed to the later calls. Blocks are four bytes,
// so the eight bytes written from block 3 are read back as two blocks.
Verdict srx(Env& env) {
    Coupler& c = env.coupler;
    auto chip = c.srx_activate();  // an SRx ticket answers its activation, not a hunt
    if (!chip) return failed(chip, "activate");
    if (*chip != 2) return "chip type " + std::to_string(*chip);
    const Bytes blocks{1, 2, 3, 4, 5, 6, 7, 8};
    if (auto w = c.srx_write_blocks(3, blocks, *chip); !w) return failed(w, "write");
    if (auto v = equal_bytes(c.srx_read_blocks(3, 2, *chip), blocks, "read"); !v.empty()) return v;
    if (auto r = c.srx_release(); !r) return failed(r, "release");
    return {};
}

// For an unknown operation the status is one byte wide, 01.
Verdict emvco(Env& env) {
    Coupler& c = env.coupler;
    // operation 0x02 takes one parameter byte and answers the operation and it
    if (auto v = equal_bytes(c.emv(0x02, Bytes{0x5A}), Bytes{0x02, 0x5A}, "operation 2"); !v.empty()) return v;
    if (auto v = refused(c.emv(0x7F), Status{0x01, 1, std::nullopt}, "an unknown operation"); !v.empty()) return v;
    return {};
}

// Builds the frame in one call and sends it with another, the path for commands that have no
// function of their own.
Verdict raw_frames(Env& env) {
    Coupler& c = env.coupler;
    auto frame = c.ready_frame(1);
    if (!frame) return failed(frame, "the version request");
    auto reply = c.send_receive(*frame);
    if (!reply) return failed(reply, "send_receive");
    // Built from the iterators, so NUL bytes in the reply do not cut it short. The version is
    // searched for instead of compared because the reply is a whole frame.
    const std::string text(reply->begin(), reply->end());
    if (text.find(kVersionA) == std::string::npos) return "the reply lacks the version: " + hex(*reply);
    // A frame number without a frame fails with RCPL_Fail.
    if (auto none = c.ready_frame(2); none || none.error().code != RCPL_Fail) return "frame number 2 was built";
    return {};
}

Verdict timings(Env& env) {
    if (auto t = env.coupler.set_timings(std::chrono::milliseconds(2000), std::chrono::milliseconds(3000)); !t)
        return failed(t, "set_timings");
    return {};
}

// Arguments refused before anything is sent, each with the code that says
// why: a length is never cut to the export's width, nor wrapped.
Verdict arguments_refused_before_sending(Env& env) {
    Coupler& c = env.coupler;
    using std::chrono::milliseconds;
    // The contents are zeros and do not matter; the name gives the length.
    const Bytes b0, b3(3), b4(4), b5(5), b15(15), b17(17), b245(245), b251(251), b256(256), b260(260),
        b590(590), b601(601), b9(9);
    struct Row {
        const char* name;
        // Kept as a function so that the call is made in the loop below. The lambdas refer to c
        // and to the buffers of this function, so the rows must not outlive it.
        std::function<std::optional<tavcpl::Error>()> call;
        ResultCode code;
    };
    // The calls return different Result types; this reduces them to one type that fits the table,
    // empty when the call went through.
    auto error_of = [](const auto& r) -> std::optional<tavcpl::Error> {
        if (r) return std::nullopt;
        return r.error();
    };
    // Many lengths are picked because they would look harmless when narrowed to a byte: 256 blocks
    // or bytes become 0, 260 bytes become 4. 2^24 is the first value that needs more than three
    // bytes, and 2^31 ms is one past the largest signed 32-bit number.
    const Row rows[] = {
        {"empty APDU", [&] { return error_of(c.apdu(b0)); }, RCPL_InvalidParameter},
        {"APDU of 590 bytes", [&] { return error_of(c.apdu(b590)); }, RCPL_Overflow},
        {"extended APDU of 590 bytes", [&] { return error_of(c.apdu_extended(b590)); }, RCPL_Overflow},
        {"SAM APDU of 251 bytes", [&] { return error_of(c.sam_apdu(b251)); }, RCPL_Overflow},
        {"path of 251 bytes", [&] { return error_of(c.calypso_select(b251)); }, RCPL_Overflow},
        {"record read of 251 bytes", [&] { return error_of(c.calypso_read_record(7, 1, 251)); }, RCPL_Overflow},
        {"record update of 245 bytes", [&] { return error_of(c.calypso_update_record(9, 2, b245)); }, RCPL_Overflow},
        {"record update of 256 bytes", [&] { return error_of(c.calypso_update_record(9, 2, b256)); }, RCPL_Overflow},
        {"counter change of 2^24", [&] { return error_of(c.calypso_increase(0x19, 1, 0x1000000)); },
         RCPL_InvalidParameter},
        {"PIN of 5 bytes", [&] { return error_of(c.calypso_verify_pin(b5)); }, RCPL_InvalidParameter},
        {"MIFARE key of 5 bytes", [&] { return error_of(c.mifare_load_key(0, b5)); }, RCPL_InvalidParameter},
        {"MIFARE block of 15 bytes", [&] { return error_of(c.mifare_write_block(5, b15)); }, RCPL_InvalidParameter},
        {"MIFARE block of 17 bytes", [&] { return error_of(c.mifare_sam_write_block(5, b17)); },
         RCPL_InvalidParameter},
        {"MIFARE Plus read of 16 blocks", [&] { return error_of(c.plus_read(8, 16)); }, RCPL_Overflow},
        {"MIFARE Plus write of 15 bytes", [&] { return error_of(c.plus_write(8, b15)); }, RCPL_InvalidParameter},
        {"MIFARE Plus write of 256 blocks", [&] { return error_of(c.plus_write(8, Bytes(16 * 256))); },
         RCPL_Overflow},
        {"SAM data of 256 bytes", [&] { return error_of(c.plus_authenticate(2, 0x4000, b256)); }, RCPL_Overflow},
        {"application id of 4 bytes", [&] { return error_of(c.desfire_select_application(b4)); },
         RCPL_InvalidParameter},
        {"Ultralight write of 3 bytes", [&] { return error_of(c.ultralight_write(4, b3)); }, RCPL_InvalidParameter},
        {"Ultralight write of 260 bytes", [&] { return error_of(c.ultralight_write(4, b260)); }, RCPL_Overflow},
        {"EV1 password of 5 bytes", [&] { return error_of(c.ultralight_password_auth(b5)); }, RCPL_InvalidParameter},
        {"EV1 increment of 2^24", [&] { return error_of(c.ultralight_increment_counter(1, 0x1000000)); },
         RCPL_InvalidParameter},
        {"ticket serial of 3 bytes", [&] { return error_of(c.ticket_select(b3)); }, RCPL_InvalidParameter},
        {"ticket read of 0 bytes", [&] { return error_of(c.ticket_read(0, 0)); }, RCPL_InvalidParameter},
        {"ticket read of 251 bytes", [&] { return error_of(c.ticket_read(0, 251)); }, RCPL_Overflow},
        {"ticket update of 256 bytes", [&] { return error_of(c.ticket_update(8, b256)); }, RCPL_Overflow},
        {"SRx read of 256 blocks", [&] { return error_of(c.srx_read_blocks(0, 256, 2)); }, RCPL_Overflow},
        {"SRx write of 3 bytes", [&] { return error_of(c.srx_write_blocks(3, b3, 2)); }, RCPL_InvalidParameter},
        {"SRx write of 256 bytes", [&] { return error_of(c.srx_write_blocks(3, b256, 2)); }, RCPL_Overflow},
        {"EMVCo parameters of 9 bytes", [&] { return error_of(c.emv(2, b9)); }, RCPL_Overflow},
        {"frame of 601 bytes", [&] { return error_of(c.send_receive(b601)); }, RCPL_Overflow},
        {"empty frame", [&] { return error_of(c.send_receive(b0)); }, RCPL_InvalidParameter},
        {"negative wait", [&] { return error_of(c.send_receive(b4, milliseconds(-1))); }, RCPL_InvalidParameter},
        {"wait of 2^31 ms", [&] { return error_of(c.set_timings(milliseconds(1LL << 31), milliseconds(0))); },
         RCPL_Overflow},
    };
    for (const Row& row : rows) {
        std::optional<tavcpl::Error> e = row.call();
        if (!e) return std::string(row.name) + ": went through";
        // A reason must be present: with the code alone, the same value coming back from the
        // library after sending would pass too.
        if (e->code != row.code || !e->reason || e->refused()) return std::string(row.name) + ": " + e->message();
    }
    return {};
}

// A length beyond the export's byte wraps to a small one if narrowed
// blindly: what the card holds shows whether anything went out.
Verdict overlong_data_leaves_the_card_as_it_was(Env& env) {
    Coupler& c = env.coupler;
    if (auto v = hunted(c, tavcpl::protocol::iso_a); !v.empty()) return v;
    const Bytes page{0x01, 0x02, 0x03, 0x04};
    // The fill EE appears nowhere in this page, so even one byte that got through would show.
    if (auto w = c.ultralight_write(5, page); !w) return failed(w, "write page 5");
    // 260 bytes would wrap to a write of 4
    if (c.ultralight_write(5, Bytes(260, 0xEE))) return "260 bytes were written";
    auto back = c.ultralight_read(5);
    if (!back || Bytes(back->begin(), back->begin() + 4) != page) return "page 5 changed";

    if (auto v = hunted(c, tavcpl::protocol::tick); !v.empty()) return v;
    if (auto s = c.ticket_select(Bytes{0x12, 0x34}); !s) return failed(s, "select the ticket");
    // 257 bytes would wrap to a write of 1
    if (c.ticket_update(0, Bytes(257, 0x00))) return "257 bytes were written";
    // A zero written at offset 0 would replace the T, so the unchanged text shows that no byte
    // went out.
    if (auto v = equal_bytes(c.ticket_read(0, 6), Bytes{'T', 'I', 'C', 'K', 'E', 'T'}, "the ticket"); !v.empty())
        return v;
    return {};
}

}  // namespace

// Exit status 2 is for a wrong command line, 1 for a coupler that cannot be made or opened or for
// a failed check, 0 for a run without failures.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PORT PORT_B\n", argv[0]);
        return 2;
    }
    auto made = Coupler::make();
    if (!made) {
        std::fprintf(stderr, "%s\n", made.error().message().c_str());
        return 1;
    }
    // Env refers to this object, so it must live until the last check has run.
    Coupler coupler = std::move(*made);
    if (auto opened = coupler.open(argv[1]); !opened) {
        std::fprintf(stderr, "%s\n", opened.error().message().c_str());
        return 1;
    }
    Env env{coupler, argv[1], argv[2]};
    // Run in this order on the same coupler and the same simulator, so what one check writes is
    // there for the next. A new check goes in here; its function takes the Env even when it needs
    // nothing from it.
    const struct {
        const char* name;
        Verdict (*run)(Env&);
    } checks[] = {
        {"result names and messages", result_names},
        {"library banner", library_banner},
        {"version of the coupler", version_of_the_coupler},
        {"an absent port is the library's error", an_absent_port_is_the_library_s_error},
        {"calls give the thread its binding back", calls_give_the_thread_its_binding_back},
        {"a moved-from coupler calls nothing", a_moved_from_coupler_calls_nothing},
        {"two threads, two couplers", two_threads_two_couplers},
        {"hunts", hunts},
        {"ISO APDUs", iso_apdus},
        {"SAM", sam},
        {"Calypso", calypso},
        {"MIFARE Classic", mifare_classic},
        {"MIFARE Classic through the SAM", mifare_through_the_sam},
        {"MIFARE Plus", mifare_plus},
        {"DESFire", desfire},
        {"Ultralight", ultralight},
        {"memory tickets", memory_tickets},
        {"SRx", srx},
        {"EMVCo", emvco},
        {"raw frames", raw_frames},
        {"timings", timings},
        {"arguments refused before sending", arguments_refused_before_sending},
        {"overlong data leaves the card as it was", overlong_data_leaves_the_card_as_it_was},
    };
    int failures = 0;
    // A failed check does not stop the run, so one run lists them all.
    for (const auto& check : checks) {
        Verdict verdict = check.run(env);
        if (verdict.empty()) {
            std::printf("ok    %s\n", check.name);
        } else {
            std::printf("FAIL  %s: %s\n", check.name, verdict.c_str());
            ++failures;
        }
    }
    // Closing is checked as well, and a failure here also makes the exit status 1.
    if (auto closed = coupler.close(); !closed) {
        std::printf("FAIL  close: %s\n", closed.error().message().c_str());
        ++failures;
    }
    std::printf("%d of %zu checks failed\n", failures, sizeof checks / sizeof checks[0]);
    return failures ? 1 : 0;
}
