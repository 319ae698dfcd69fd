/*
 * Keeps a simulated card in memory, with record files, a purse, a PIN and a session, and registers
 * the coupler commands that act on it. A command's payload is checked for size, the active card is
 * looked up, card methods run under the card's mutex, and the status word and data go into a reply
 * whose first byte says who answered. Raw APDUs reach the same card methods through apdu(). Files,
 * purse and invalidation flags form one structure, so that a session can copy it when it opens and
 * an abort, a new opening or deactivation can put it back.
 */
#include "calypso.h"

#include <algorithm>

#include "../model/coupler.h"
#include "../model/payload.h"
#include "iso14443.h"

namespace sim {
namespace {

using namespace calypso_sw;

// A hunt reports the card's four serial bytes and two protocol bytes (106
// kbit/s both ways, frames up to 256 bytes, ISO 14443-4) before its ATR.
constexpr std::uint8_t kBitRate = 0x00, kFrameSize = 0x81;

// Status word of "instruction not supported": the card takes no raw APDUs.
constexpr std::uint8_t kSw1NoIns = 0x6D, kSw2NoIns = 0x00;

// Each session challenge differs from the last one; the closing signature
// is the challenge under this mask.
constexpr std::uint8_t kChallengeStep = 0x3B;
constexpr std::uint8_t kSignatureMask = 0xA5;

CardAnswer refuse(std::uint16_t sw) { return {sw, {}}; }

}  // namespace

// ------------------------------------------------------------------ card

CalypsoCard::CalypsoCard(Bytes serial, Bytes atr) : serial_(std::move(serial)), atr_(std::move(atr)) {
    // hunt_prefix(), application_info() and the challenge count on exactly four serial bytes, so a
    // shorter serial is filled with zeros and a longer one cut.
    serial_.resize(4, 0x00);
}

Bytes CalypsoCard::default_atr() { return {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x5A, 0x0A, 0x01, 0x03, 0x20, 0x03, 0x11}; }

CalypsoCard& CalypsoCard::add_file(std::uint16_t lid, std::uint8_t sid, FileKind kind, std::size_t count) {
    std::lock_guard l(mutex_);
    // Each record is created at kRecordSize bytes and the methods below keep it so; reads and
    // merges index it without a further size check.
    contents_.files.push_back({lid, sid, kind, std::vector<Bytes>(count, Bytes(kRecordSize, 0x00)), false});
    return *this;
}

std::uint8_t CalypsoCard::type_code() const { return kTypeIsoB; }

Bytes CalypsoCard::atr() const { return atr_; }

Bytes CalypsoCard::hunt_prefix() const {
    std::lock_guard l(mutex_);
    Bytes prefix = serial_;
    prefix.push_back(kBitRate);
    prefix.push_back(kFrameSize);
    return prefix;
}

// Through the coupler's ISO exchange the card takes, as APDUs:
// - READ RECORD by SFI (00 B2 record SFI<<3|4 Le), answered as the
//   coupler's Calypso read answers;
// - a SELECT of an application (00 A4 04 …);
// - OPEN SECURE SESSION (00 8A record<<3|key SFI<<3|1 04 challenge 00): the
//   card's challenge, a ratification byte (00, ratified), the record's
//   length and the record;
// - CLOSE SECURE SESSION (00 8E 00 00 Lc signature): the card's signature,
//   or 69 85 without an open session.
// Every other instruction is unknown to the card.
std::optional<Bytes> CalypsoCard::apdu(std::span<const std::uint8_t> command) {
    constexpr std::uint8_t kInsReadRecord = 0xB2;
    constexpr std::uint8_t kP2BySfi = 0x04;
    constexpr std::uint8_t kInsSelect = 0xA4, kByName = 0x04;
    constexpr std::uint8_t kInsOpenSession = 0x8A, kInsCloseSession = 0x8E;
    constexpr std::uint8_t kRatified = 0x00;
    // The card methods called here take the mutex themselves, so apdu() holds none. The status
    // word goes last, high byte first.
    auto with_sw = [](const CardAnswer& a) {
        Bytes out = a.data;
        out.push_back(static_cast<std::uint8_t>(a.sw >> 8));
        out.push_back(static_cast<std::uint8_t>(a.sw));
        return out;
    };
    // The name is not looked at, and the current file does not move.
    if (command.size() >= 5 && command[1] == kInsSelect && command[2] == kByName) return Bytes{0x90, 0x00};
    // Example: 00 B2 01 3C 00 has P2 3C, whose low three bits are 4 and whose upper five are 7, so
    // it reads record 1 of SFI 7; Le 00 asks for the whole record.
    if (command.size() == 5 && command[1] == kInsReadRecord && (command[3] & 0x07) == kP2BySfi)
        return with_sw(read_record({static_cast<std::uint8_t>(command[3] >> 3), 0}, command[2], command[4]));
    if (command.size() >= 5 && command[1] == kInsOpenSession) {
        // Only the upper five bits of P1 and P2 count: 09 and 39 open on record 1 of SFI 7. The
        // key number and the host's challenge are left aside.
        const auto sid = static_cast<std::uint8_t>(command[3] >> 3);
        const auto record = static_cast<std::uint8_t>(command[2] >> 3);
        CardAnswer a = open_session(sid, record);
        if (a.sw != calypso_sw::kOk) return with_sw(a);
        // open_session() returns the challenge and the record in one run; they are parted here to
        // fit the ratification and length bytes between them.
        Bytes data(a.data.begin(), a.data.begin() + kChallengeSize);
        data.push_back(kRatified);
        data.push_back(static_cast<std::uint8_t>(a.data.size() - kChallengeSize));
        data.insert(data.end(), a.data.begin() + kChallengeSize, a.data.end());
        return with_sw({a.sw, data});
    }
    if (command.size() >= 4 && command[1] == kInsCloseSession) return with_sw(close_session());
    return Bytes{kSw1NoIns, kSw2NoIns};
}

void CalypsoCard::deactivated() {
    std::lock_guard l(mutex_);
    // A card that leaves the field in the middle of a session loses what the session changed, as
    // in an abort.
    roll_back();
    current_ = {};
}

// The first match wins. The pointer leads into contents_.files, so adding a file or rolling back
// makes it stale.
CalypsoCard::File* CalypsoCard::find_sid(std::uint8_t sid) {
    for (File& f : contents_.files)
        if (f.sid == sid) return &f;
    return nullptr;
}

CalypsoCard::File* CalypsoCard::find_lid(std::uint16_t lid) {
    for (File& f : contents_.files)
        if (f.lid == lid) return &f;
    return nullptr;
}

// Settles which file a command means: the SID if it is not 0, else the LID if it is not 0, else
// the current elementary file. The caller holds the mutex. On null, sw says why.
CalypsoCard::File* CalypsoCard::target(FileRef ref, std::uint16_t& sw) {
    File* f = nullptr;
    if (ref.sid != 0) f = find_sid(ref.sid);
    else if (ref.lid != 0) f = find_lid(ref.lid);
    else if (current_.level == Level::Elementary) f = find_lid(current_.lid);
    else {
        sw = kNoCurrentFile;
        return nullptr;
    }
    if (!f) {
        sw = kFileNotFound;
        return nullptr;
    }
    // The file becomes current before the invalidation check, so even a refused access selects it,
    // and a legacy rehabilitate, which acts on the current file, can then reach it.
    current_ = {Level::Elementary, f->lid};
    if (f->invalidated || contents_.application_invalidated) {
        sw = kInvalidated;
        return nullptr;
    }
    return f;
}

Bytes* CalypsoCard::target_record(FileRef ref, std::uint8_t number, std::uint16_t& sw) {
    File* f = target(ref, sw);
    if (!f) return nullptr;
    // Records count from 1, so 0 is refused along with numbers past the end.
    if (number == 0 || number > f->records.size()) {
        sw = kRecordNotFound;
        return nullptr;
    }
    return &f->records[number - 1];
}

// Follows a path of two-byte LIDs from the position in at, which the caller passes as a copy, so a
// path that fails halfway moves nothing. From the master file, an elementary LID is found only
// after the application's LID; from the application or one of its files, it is found directly.
bool CalypsoCard::walk(std::span<const std::uint8_t> path, Position& at, std::uint16_t& sw) {
    if (path.empty() || path.size() % 2 != 0) {
        sw = kWrongLength;
        return false;
    }
    for (std::size_t i = 0; i < path.size(); i += 2) {
        std::uint16_t lid = be16(path, i);
        if (lid == kMasterFile) {
            at = {Level::Master, 0};
        } else if (lid == kApplication) {
            at = {Level::Application, 0};
        } else if (at.level != Level::Master && find_lid(lid)) {
            at = {Level::Elementary, lid};
        } else {
            sw = kFileNotFound;
            return false;
        }
    }
    return true;
}

// Builds seven bytes: LID, kind, SID, record size, number of records (for a directory, of entries)
// and the invalidated flag. An invalidated target still gets its description, under the status
// word kInvalidated.
CardAnswer CalypsoCard::describe(const Position& at) {
    bool app_invalid = contents_.application_invalidated;
    switch (at.level) {
    case Level::Master:
        return {kOk, {hi(kMasterFile), lo(kMasterFile), std::uint8_t(FileKind::Directory), 0, 0, 1, 0}};
    case Level::Application:
        return {app_invalid ? kInvalidated : kOk,
                {hi(kApplication), lo(kApplication), std::uint8_t(FileKind::Directory), 0, 0,
                 static_cast<std::uint8_t>(contents_.files.size()), std::uint8_t(app_invalid)}};
    case Level::Elementary:
        break;
    }
    // walk() has just found this LID under the same lock, so the lookup cannot come back null.
    const File& f = *find_lid(at.lid);
    bool invalid = f.invalidated || app_invalid;
    return {invalid ? kInvalidated : kOk,
            {hi(f.lid), lo(f.lid), std::uint8_t(f.kind), f.sid, static_cast<std::uint8_t>(kRecordSize),
             static_cast<std::uint8_t>(f.records.size()), std::uint8_t(f.invalidated)}};
}

// Select and file status share this walk; move is their only difference. An invalidated file can
// still be selected, since describe() reports the flag without stopping the move.
CardAnswer CalypsoCard::reach(std::span<const std::uint8_t> path, bool move) {
    std::lock_guard l(mutex_);
    Position at = current_;
    std::uint16_t sw = kOk;
    if (!walk(path, at, sw)) return refuse(sw);
    if (move) current_ = at;
    return describe(at);
}

CardAnswer CalypsoCard::select(std::span<const std::uint8_t> path) { return reach(path, true); }

CardAnswer CalypsoCard::file_status(std::span<const std::uint8_t> path) { return reach(path, false); }

CardAnswer CalypsoCard::read_record(FileRef ref, std::uint8_t number, std::uint8_t length) {
    std::lock_guard l(mutex_);
    std::uint16_t sw = kOk;
    const Bytes* r = target_record(ref, number, sw);
    if (!r) return refuse(sw);
    // Length is checked after the target is found, so a wrong length still leaves this file
    // current. Length 0 means the whole record.
    if (length > kRecordSize) return refuse(kWrongLength);
    return {kOk, Bytes(r->begin(), r->begin() + (length ? length : kRecordSize))};
}

CardAnswer CalypsoCard::change_record(FileRef ref, std::uint8_t number, std::span<const std::uint8_t> data,
                                      Change change) {
    std::lock_guard l(mutex_);
    std::uint16_t sw = kOk;
    Bytes* r = target_record(ref, number, sw);
    if (!r) return refuse(sw);
    if (data.empty() || data.size() > kRecordSize) return refuse(kWrongLength);
    // An update clears the record first, so bytes past short data end as zero; a write only adds
    // bits. With 0F in the record and 30 in the data, an update leaves 30 and a write 3F.
    if (change == Change::Replace) std::fill(r->begin(), r->end(), 0x00);
    for (std::size_t i = 0; i < data.size(); ++i) (*r)[i] |= data[i];
    return {};
}

CardAnswer CalypsoCard::update_record(FileRef ref, std::uint8_t number, std::span<const std::uint8_t> data) {
    return change_record(ref, number, data, Change::Replace);
}

CardAnswer CalypsoCard::write_record(FileRef ref, std::uint8_t number, std::span<const std::uint8_t> data) {
    return change_record(ref, number, data, Change::Merge);
}

CardAnswer CalypsoCard::append_record(FileRef ref, std::span<const std::uint8_t> data) {
    std::lock_guard l(mutex_);
    std::uint16_t sw = kOk;
    File* f = target(ref, sw);
    if (!f) return refuse(sw);
    if (f->kind != FileKind::Cyclic) return refuse(kWrongStructure);
    if (data.empty() || data.size() > kRecordSize) return refuse(kWrongLength);
    Bytes r(kRecordSize, 0x00);
    std::copy(data.begin(), data.end(), r.begin());
    // The newest record becomes number 1 and the oldest drops out, so the count stays: A B C with
    // D appended becomes D A B.
    f->records.insert(f->records.begin(), std::move(r));
    f->records.pop_back();
    return {};
}

CardAnswer CalypsoCard::set_invalidated(std::uint16_t lid, bool invalidated) {
    std::lock_guard l(mutex_);
    // LID 0 stands for the application too. Its flag is separate from the files' own, so
    // rehabilitating it leaves a file invalidated by itself as it was.
    if (lid == 0 || lid == kApplication) {
        contents_.application_invalidated = invalidated;
        return {};
    }
    File* f = find_lid(lid);
    if (!f) return refuse(kFileNotFound);
    f->invalidated = invalidated;
    return {};
}

CardAnswer CalypsoCard::invalidate(std::uint16_t lid) { return set_invalidated(lid, true); }

CardAnswer CalypsoCard::rehabilitate(std::uint16_t lid) { return set_invalidated(lid, false); }

// Opens a session by keeping a copy of the contents; commands then change the live contents
// directly. The file is looked up with find_sid() and not target(), so the current file does not
// move. SID 0 opens without a file and answers a record of zeros.
CardAnswer CalypsoCard::open_session(std::uint8_t sid, std::uint8_t number) {
    std::lock_guard l(mutex_);
    // An unfinished session is undone first: the copy taken below must hold only finished changes,
    // and a file pointer taken earlier would go stale.
    roll_back();
    if (contents_.application_invalidated) return refuse(kInvalidated);
    Bytes record(kRecordSize, 0x00);
    if (sid != 0) {
        File* f = find_sid(sid);
        if (!f) return refuse(kFileNotFound);
        if (number == 0 || number > f->records.size()) return refuse(kRecordNotFound);
        record = f->records[number - 1];
    }
    // Taken after the last refusal, so a refused opening leaves no session open.
    saved_ = contents_;
    session_purchase_.reset();
    ++sessions_;
    challenge_.clear();
    // With a first serial byte of 5A, the first session gives 5A xor 3B = 61. The sequence is the
    // same on each new card with that serial and starts over after 256 openings.
    for (std::size_t i = 0; i < kChallengeSize; ++i)
        challenge_.push_back(static_cast<std::uint8_t>(serial_[i] ^ (sessions_ * kChallengeStep + i)));
    Bytes data = challenge_;
    data.insert(data.end(), record.begin(), record.end());
    return {kOk, data};
}

CardAnswer CalypsoCard::close_session() {
    std::lock_guard l(mutex_);
    if (!saved_) return refuse(kNoSession);
    // Dropping the copy is what makes the changes final, as contents_ already holds them.
    saved_.reset();
    session_purchase_.reset();
    Bytes signature;
    // A challenge byte 61 is signed as C4.
    for (std::uint8_t b : challenge_) signature.push_back(b ^ kSignatureMask);
    return {kOk, signature};
}

CardAnswer CalypsoCard::abort_session() {
    std::lock_guard l(mutex_);
    roll_back();
    return {};
}

CardAnswer CalypsoCard::set_current_invalidated(bool invalidated) {
    std::uint16_t lid = 0;
    {
        std::lock_guard l(mutex_);
        // With no elementary file current, lid stays 0, which set_invalidated() takes as the
        // application. The lock ends with the block because set_invalidated() takes it again.
        if (current_.level == Level::Elementary) lid = current_.lid;
    }
    return set_invalidated(lid, invalidated);
}

// Adds delta to one of the three-byte counters packed in the file's first record and answers the
// new value. A Counters file therefore needs at least one record.
CardAnswer CalypsoCard::change_counter(FileRef ref, std::uint8_t number, std::int64_t delta) {
    std::lock_guard l(mutex_);
    std::uint16_t sw = kOk;
    File* f = target(ref, sw);
    if (!f) return refuse(sw);
    if (f->kind != FileKind::Counters) return refuse(kWrongStructure);
    constexpr std::size_t kCounterSize = 3;
    if (number == 0 || number > kRecordSize / kCounterSize) return refuse(kRecordNotFound);
    Bytes& r = f->records[0];
    // Counter 1 is at bytes 0 to 2, counter 2 at bytes 3 to 5.
    const std::size_t at = kCounterSize * (number - 1);
    const std::int64_t now = std::int64_t(r[at]) << 16 | std::int64_t(r[at + 1]) << 8 | r[at + 2];
    const std::int64_t next = now + delta;
    // The signed 64-bit sum shows a result below zero: 10 less 11 is -1 and is refused, with the
    // counter untouched because nothing has been stored yet.
    if (next < 0 || next > std::int64_t(kValueMax)) return refuse(kOutOfRange);
    r[at] = static_cast<std::uint8_t>(next >> 16);
    r[at + 1] = static_cast<std::uint8_t>(next >> 8);
    r[at + 2] = static_cast<std::uint8_t>(next);
    return {kOk, Bytes(r.begin() + at, r.begin() + at + kCounterSize)};
}

namespace {
constexpr std::uint8_t kOpPurchase = 1, kOpReload = 2, kOpCancel = 3;
}  // namespace

CardAnswer CalypsoCard::purchase(std::uint32_t amount) {
    std::lock_guard l(mutex_);
    if (contents_.application_invalidated) return refuse(kInvalidated);
    if (amount > contents_.balance) return refuse(kOutOfRange);
    contents_.balance -= amount;
    contents_.last_operation = kOpPurchase;
    contents_.last_amount = amount;
    ++contents_.operations;
    // Only the latest purchase of an open session can be cancelled: after 30 and then 20, a cancel
    // gives back 20 and a second one is refused.
    if (saved_) session_purchase_ = amount;
    return {};
}

CardAnswer CalypsoCard::cancel_purchase() {
    std::lock_guard l(mutex_);
    if (!saved_ || !session_purchase_) return refuse(kNoPurchase);
    contents_.balance += *session_purchase_;
    // A cancel is recorded as an operation of its own, so the operation count goes up and not
    // back.
    contents_.last_operation = kOpCancel;
    contents_.last_amount = *session_purchase_;
    ++contents_.operations;
    session_purchase_.reset();
    return {};
}

CardAnswer CalypsoCard::reload(std::uint32_t amount) {
    std::lock_guard l(mutex_);
    if (contents_.application_invalidated) return refuse(kInvalidated);
    // Widened to 64 bits, because a 32-bit sum with a large amount could wrap and pass the limit.
    if (std::uint64_t(contents_.balance) + amount > kValueMax) return refuse(kOutOfRange);
    contents_.balance += amount;
    contents_.last_operation = kOpReload;
    contents_.last_amount = amount;
    ++contents_.operations;
    return {};
}

CardAnswer CalypsoCard::purse_status(bool full) {
    std::lock_guard l(mutex_);
    auto put24 = [](Bytes& out, std::uint32_t v) {
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v));
    };
    Bytes d;
    put24(d, contents_.balance);
    d.push_back(contents_.last_operation);
    put24(d, contents_.last_amount);
    put24(d, contents_.operations);
    // Three balance bytes, then data of a fixed size: seven bytes are filled in (operation,
    // amount, count), and resize() adds zeros or cuts to the size asked for. A balance of 1000
    // starts the answer with 00 03 E8.
    d.resize(3 + (full ? kPurseDataFull : kPurseDataShort), 0x00);
    return {kOk, d};
}

// Checks the PIN and keeps the count of tries left, which sits outside contents_, so that undoing
// a session does not give tries back. A right PIN restores the full count; once the count is 0
// even the right PIN is refused.
CardAnswer CalypsoCard::verify_pin(std::span<const std::uint8_t> pin) {
    std::lock_guard l(mutex_);
    if (pin_tries_ == 0) return refuse(kPinBlocked);
    // A PIN of the wrong length fails here like a wrong one and costs a try.
    if (pin.size() == kPinSize && std::equal(pin.begin(), pin.end(), pin_.begin())) {
        pin_tries_ = kPinTriesMax;
        pin_verified_ = true;
        return {};
    }
    pin_verified_ = false;
    --pin_tries_;
    // The tries left go into the low bits of the status word: two left answers kPinTries | 2.
    return refuse(pin_tries_ == 0 ? kPinBlocked : static_cast<std::uint16_t>(kPinTries | pin_tries_));
}

// Answers what verify_pin() left behind, without spending a try.
CardAnswer CalypsoCard::pin_status() {
    std::lock_guard l(mutex_);
    if (pin_tries_ == 0) return refuse(kPinBlocked);
    if (pin_verified_) return {};
    return refuse(static_cast<std::uint16_t>(kPinTries | pin_tries_));
}

CardAnswer CalypsoCard::change_pin(std::span<const std::uint8_t> old_pin, std::span<const std::uint8_t> new_pin) {
    // verify_pin() takes the mutex itself, so it runs before the lock here; a wrong old PIN costs
    // a try as usual. new_pin has to be kPinSize bytes long, since later checks compare that many.
    CardAnswer a = verify_pin(old_pin);
    if (a.sw != kOk) return a;
    std::lock_guard l(mutex_);
    pin_.assign(new_pin.begin(), new_pin.end());
    return {};
}

std::uint32_t CalypsoCard::balance() const {
    std::lock_guard l(mutex_);
    return contents_.balance;
}

std::uint8_t CalypsoCard::pin_tries() const {
    std::lock_guard l(mutex_);
    return pin_tries_;
}

CalypsoCard& CalypsoCard::set_pin(Bytes pin) {
    std::lock_guard l(mutex_);
    pin_ = std::move(pin);
    // verify_pin() reads kPinSize bytes of pin_, so the length is forced here. The tries left are
    // not reset.
    pin_.resize(kPinSize, 0x00);
    return *this;
}

CalypsoCard& CalypsoCard::set_balance(std::uint32_t balance) {
    std::lock_guard l(mutex_);
    contents_.balance = balance & kValueMax;
    return *this;
}

// Puts the contents back as they were at the opening; the caller holds the mutex. The current
// file, the PIN and its tries, and the session count are not part of the copy and stay as they
// are.
void CalypsoCard::roll_back() {
    if (!saved_) return;
    contents_ = std::move(*saved_);
    // An optional that was moved from still holds a value, so without this the session would seem
    // open.
    saved_.reset();
    session_purchase_.reset();
}

// Looks a record up without moving the current file or checking invalidation; the result is empty
// when the file or the record is missing.
Bytes CalypsoCard::record(std::uint8_t sid, std::uint8_t number) const {
    std::lock_guard l(mutex_);
    for (const File& f : contents_.files)
        if (f.sid == sid && number >= 1 && number <= f.records.size()) return f.records[number - 1];
    return {};
}

bool CalypsoCard::in_session() const {
    std::lock_guard l(mutex_);
    return saved_.has_value();
}

std::uint8_t CalypsoCard::session_count() const {
    std::lock_guard l(mutex_);
    return sessions_;
}

// Builds a card whose contents show where they came from: record 2 of file 09 on card 3 starts 09
// 02 03. Counter 1 starts at 10 and the purse at 1000.
std::unique_ptr<CalypsoCard> make_calypso_card(std::uint8_t number) {
    auto card = std::make_unique<CalypsoCard>(numbered({0x5A, 0xCA, 0x11, 0x50}, number),
                                              numbered(CalypsoCard::default_atr(), number));
    card->add_file(0x2001, 0x07, FileKind::Linear, 1)
        .add_file(0x2020, 0x09, FileKind::Linear, 4)
        .add_file(0x2010, 0x08, FileKind::Cyclic, 3)
        .add_file(0x2069, 0x19, FileKind::Counters, 1)
        .set_balance(1000);
    card->change_counter({0x19, 0}, 1, 10);
    const std::uint8_t files[][2] = {{0x07, 1}, {0x09, 4}, {0x08, 3}};
    for (const auto& [sid, count] : files)
        for (std::uint8_t n = 1; n <= count; ++n) card->update_record({sid, 0}, n, Bytes{sid, n, number});
    card->deactivated();  // the filling leaves no file selected
    return card;
}

// --------------------------------------------------------------- coupler

namespace {

constexpr std::uint8_t kClassCalypso = 0x05;
constexpr std::uint8_t kClassLq62 = 0x03;

constexpr std::uint8_t kCmdAppendRecord = 0x01;
constexpr std::uint8_t kCmdInvalidate = 0x05;
constexpr std::uint8_t kCmdReadRecord = 0x06;
constexpr std::uint8_t kCmdRehabilitate = 0x07;
constexpr std::uint8_t kCmdSelectFile = 0x08;
constexpr std::uint8_t kCmdStatusFile = 0x09;
constexpr std::uint8_t kCmdUpdateRecord = 0x0A;
constexpr std::uint8_t kCmdWriteRecord = 0x0C;
constexpr std::uint8_t kCmdOpenSession = 0x10;
constexpr std::uint8_t kCmdCloseSession = 0x11;
constexpr std::uint8_t kCmdAbortSession = 0x12;
constexpr std::uint8_t kCmdLockUnlock = 0x16;
constexpr std::uint8_t kCmdRev3Mode = 0x30;
constexpr std::uint8_t kCmdChangeKey = 0x02;  // and the PIN change
constexpr std::uint8_t kCmdDecrease = 0x03;
constexpr std::uint8_t kCmdIncrease = 0x04;
constexpr std::uint8_t kCmdVerifyPin = 0x0B;
constexpr std::uint8_t kCmdPurchase = 0x0D;
constexpr std::uint8_t kCmdGetEpStatus = 0x0E;
constexpr std::uint8_t kCmdReloadEp = 0x0F;
constexpr std::uint8_t kCmdCancelPurchase = 0x13;
constexpr std::uint8_t kCmdMultiDecrease = 0x14;
constexpr std::uint8_t kCmdMultiIncrease = 0x15;  // class 0x03: select an ISO application
constexpr std::uint8_t kCmdDecreaseLg = 0x23;
constexpr std::uint8_t kCmdIncreaseLg = 0x24;

constexpr std::uint8_t kClassBrvk = 0x02;
constexpr std::uint8_t kClassCertificate = 0x04;
// The same numbers mean Increase and Invalidate in class 0x05, so a handler is registered by class
// and command together.
constexpr std::uint8_t kCmdCheckCertificate = 0x04;
constexpr std::uint8_t kCmdGiveCertificate = 0x05;

// The first byte of command 0x02: 04 a PIN change, 05 a key change, 1 to 3
// the legacy extended key change.
constexpr std::uint8_t kSelectPinChange = 0x04;
// The verify command's mode 0 asks for the PIN's status only.
constexpr std::uint8_t kPinStatusOnly = 0x00;
// A purchase of type 0 comes without its extra data.
constexpr std::uint8_t kPurchasePlain = 0x00;
// Purse status type 0 is the long form.
constexpr std::uint8_t kEpStatusFull = 0x00;

// First status byte: who answered.
constexpr std::uint8_t kCardAnswered = 0x00;
constexpr std::uint8_t kNoCalypsoCard = 0x01;
constexpr std::uint8_t kBadPayload = 0x02;

// The revision 3 command reads the mode with this byte.
constexpr std::uint8_t kRev3Read = 0x02;

// A plain opening (last payload byte 0) answers the challenge as two 16-bit
// values before the record; the extended one answers no values, the record,
// the card's session count and then the challenge.
constexpr std::uint8_t kOpenPlain = 0x00;
constexpr std::uint8_t kChallengeWords = CalypsoCard::kChallengeSize / 2;

Answer verdict(std::uint8_t who) { return Answer::data({who, 0x00, 0x00}); }

// Unlike verdict(), which leaves the status word zero, this passes on the card's: 6A83 without
// data goes out as 00 6A 83.
Answer from_card(const CardAnswer& a) { return Answer::data(joined({kCardAnswered, hi(a.sw), lo(a.sw)}, a.data)); }

// Checks the payload size, finds the card and hands both to `run`.
template <class Run>
Coupler::Function card_command(bool (*well_formed)(const Bytes&), Run run) {
    return [well_formed, run](const Command& c, CouplerState& s) {
        // The size check comes before the card is looked for, so a malformed payload answers
        // kBadPayload even with no card. The handlers index the payload without checks of their
        // own and depend on well_formed for it.
        if (!well_formed(c.payload)) return verdict(kBadPayload);
        CalypsoCard* card = s.field.active_as<CalypsoCard>();
        if (!card) return verdict(kNoCalypsoCard);
        return run(c.payload, *card);
    };
}

// Payloads: mode, n, path; AccMode, SID, record, length, LID, NKEY, RFU;
// the same with n data bytes after the length; the same without the record
// number; AccMode, LID, NKEY, RFU; type, SID, record, NKEY, RFU, ext.
bool path_payload(const Bytes& p) { return p.size() >= 2 && p.size() == 2u + p[1]; }
bool read_payload(const Bytes& p) { return p.size() == 8; }
// The first test makes p[3] readable. Three data bytes make 11 in all, with the LID at index 7.
bool record_payload(const Bytes& p) { return p.size() >= 8 && p.size() == 8u + p[3]; }
bool append_payload(const Bytes& p) { return p.size() >= 7 && p.size() == 7u + p[2]; }
bool lid_payload(const Bytes& p) { return p.size() == 5; }
bool one_byte(const Bytes& p) { return p.size() == 1; }
bool open_payload(const Bytes& p) { return p.size() == 6; }
bool empty(const Bytes& p) { return p.empty(); }

std::span<const std::uint8_t> part(const Bytes& p, std::size_t at, std::size_t n) {
    return std::span(p).subspan(at, n);
}

std::uint32_t be24(const Bytes& p, std::size_t at) {
    return std::uint32_t(p[at]) << 16 | std::uint32_t(p[at + 1]) << 8 | p[at + 2];
}

// Counters: AccMode, SID, value (3), LID, counter, NKEY, RFU; the long
// form with 8 value bytes; the multiple form AccMode, SID, LID, NKEY, RFU,
// count, then count entries of counter and value (3).
bool counter_payload(const Bytes& p) { return p.size() == 10; }
bool long_counter_payload(const Bytes& p) { return p.size() == 15; }
bool multi_payload(const Bytes& p) { return p.size() >= 7 && p.size() == 7u + 4u * p[6]; }
// Purse: type, 7 data bytes and 6 more for any type but 0; reload 5 + 5;
// status type, NKEY, RFU.
bool purchase_payload(const Bytes& p) { return !p.empty() && p.size() == (p[0] == kPurchasePlain ? 8u : 14u); }
bool reload_payload(const Bytes& p) { return p.size() == 10; }
bool ep_status_payload(const Bytes& p) { return p.size() == 3; }
// PIN: mode, PIN, NKEY, RFU; 04 00 old new NKEY RFU, or 05 and six key bytes.
bool verify_payload(const Bytes& p) { return p.size() == 7; }
bool change_payload(const Bytes& p) {
    // Size is tested before p[0], so an empty payload is refused unread.
    return (p.size() == 12 && p[0] == kSelectPinChange) || (p.size() == 7 && p[0] != kSelectPinChange);
}

// Applies the entries in order and stops at the first refusal: changes already made stay, and the
// reply carries only the refusal. Otherwise each entry answers its counter number and new value.
Answer change_counters(const Bytes& p, CalypsoCard& card, int sign) {
    const FileRef file{p[1], be16(p, 2)};
    Bytes results;
    for (std::size_t i = 0; i < p[6]; ++i) {
        const std::size_t at = 7 + 4 * i;
        CardAnswer a = card.change_counter(file, p[at], sign * std::int64_t(be24(p, at + 1)));
        if (a.sw != kOk) return from_card(a);
        results.push_back(p[at]);
        results.insert(results.end(), a.data.begin(), a.data.end());
    }
    return from_card({kOk, results});
}

Answer verify_or_status(CalypsoCard& card, std::uint8_t mode, std::span<const std::uint8_t> pin) {
    return from_card(mode == kPinStatusOnly ? card.pin_status() : card.verify_pin(pin));
}

// The 25 bytes of a selected ISO application: the card's serial, the
// application's LID, then zeros.
Answer application_info(CalypsoCard& card) {
    Bytes info = card.hunt_prefix();
    // Keeps the serial and cuts off the two protocol bytes behind it.
    info.resize(4);
    info.push_back(hi(CalypsoCard::kApplication));
    info.push_back(lo(CalypsoCard::kApplication));
    info.resize(25, 0x00);
    return from_card({kOk, info});
}

// The current API's counters, purse, PIN, key change and certificates.
void install_counters_purse_pin(Coupler& coupler) {
    coupler.on(kClassCalypso, kCmdIncrease, card_command(counter_payload, [](const Bytes& p, CalypsoCard& card) {
        return from_card(card.change_counter({p[1], be16(p, 5)}, p[7], be24(p, 2)));
    }));
    coupler.on(kClassCalypso, kCmdDecrease, card_command(counter_payload, [](const Bytes& p, CalypsoCard& card) {
        // Made signed before the minus, as negating the unsigned value would give a large positive
        // one.
        return from_card(card.change_counter({p[1], be16(p, 5)}, p[7], -std::int64_t(be24(p, 2))));
    }));
    coupler.on(kClassCalypso, kCmdIncreaseLg, card_command(long_counter_payload, [](const Bytes& p, CalypsoCard& card) {
        // Of the eight value bytes at 2 to 9 only the last three are used.
        return from_card(card.change_counter({p[1], be16(p, 10)}, p[12], be24(p, 7)));
    }));
    coupler.on(kClassCalypso, kCmdDecreaseLg, card_command(long_counter_payload, [](const Bytes& p, CalypsoCard& card) {
        return from_card(card.change_counter({p[1], be16(p, 10)}, p[12], -std::int64_t(be24(p, 7))));
    }));
    coupler.on(kClassCalypso, kCmdMultiIncrease, card_command(multi_payload, [](const Bytes& p, CalypsoCard& card) {
        return change_counters(p, card, +1);
    }));
    coupler.on(kClassCalypso, kCmdMultiDecrease, card_command(multi_payload, [](const Bytes& p, CalypsoCard& card) {
        return change_counters(p, card, -1);
    }));
    coupler.on(kClassCalypso, kCmdVerifyPin, card_command(verify_payload, [](const Bytes& p, CalypsoCard& card) {
        return verify_or_status(card, p[0], part(p, 1, CalypsoCard::kPinSize));
    }));
    coupler.on(kClassCalypso, kCmdChangeKey, card_command(change_payload, [](const Bytes& p, CalypsoCard& card) {
        if (p[0] != kSelectPinChange) return from_card({});  // the SAM holds the keys: nothing for the card to keep
        return from_card(card.change_pin(part(p, 2, 4), part(p, 6, 4)));
    }));

    auto check_certificate = [](const Command& c, CouplerState&) {
        const Bytes& p = c.payload;
        // Two lengths have to fit: p[2] = 3 puts the second one at index 6, and if that is 2 the
        // payload is 9 bytes. The middle test makes the second length readable.
        if (p.size() < 4 || p.size() < 4u + p[2] || p.size() != 4u + p[2] + p[3u + p[2]]) return verdict(kBadPayload);
        return Answer::data({0x00});
    };
    coupler.on(kClassCertificate, kCmdCheckCertificate, check_certificate);
    coupler.on(kClassCertificate, kCmdGiveCertificate, [](const Command& c, CouplerState&) {
        const Bytes& p = c.payload;
        if (p.size() < 4 || p.size() != 4u + p[2]) return verdict(kBadPayload);
        Bytes d{0x00};
        // The last payload byte says how many filler bytes follow: 4 answers 00 C0 C1 C2 C3.
        for (std::size_t i = 0; i < p.back(); ++i) d.push_back(static_cast<std::uint8_t>(0xC0 + i));
        return Answer::data(d);
    });
}

// The purse in the class given: the current API's payloads, or the legacy
// one's status request of one byte.
void install_purse(Coupler& coupler, std::uint8_t cls, bool (*status_payload)(const Bytes&)) {
    coupler.on(cls, kCmdPurchase, card_command(purchase_payload, [](const Bytes& p, CalypsoCard& card) {
        return from_card(card.purchase(be24(p, 1)));
    }));
    // The payload is only checked for size, as the card itself remembers the amount.
    coupler.on(cls, kCmdCancelPurchase, card_command(purchase_payload, [](const Bytes&, CalypsoCard& card) {
        return from_card(card.cancel_purchase());
    }));
    coupler.on(cls, kCmdReloadEp, card_command(reload_payload, [](const Bytes& p, CalypsoCard& card) {
        return from_card(card.reload(be24(p, 0)));
    }));
    coupler.on(cls, kCmdGetEpStatus, card_command(status_payload, [](const Bytes& p, CalypsoCard& card) {
        return from_card(card.purse_status(p[0] == kEpStatusFull));
    }));
}

// Legacy payloads: the current ones without LID, NKEY and RFU.
bool legacy_read_payload(const Bytes& p) { return p.size() == 4; }
bool legacy_record_payload(const Bytes& p) { return p.size() >= 4 && p.size() == 4u + p[3]; }
bool legacy_append_payload(const Bytes& p) { return p.size() >= 3 && p.size() == 3u + p[2]; }
bool legacy_open_payload(const Bytes& p) { return p.size() == 3 || p.size() == 7; }
bool legacy_close_payload(const Bytes& p) { return p.empty() || p.size() == 2; }
bool legacy_counter_payload(const Bytes& p) { return p.size() == 10; }
bool legacy_verify_payload(const Bytes& p) { return p.size() == 5 || p.size() == 9; }
bool legacy_change_payload(const Bytes& p) {
    if (p.empty()) return false;
    return p[0] == kSelectPinChange ? p.size() == 10 || p.size() == 15 : p.size() == 2;
}
bool legacy_ep_status_payload(const Bytes& p) { return p.size() == 1; }
bool aid_payload(const Bytes& p) { return p.size() >= 2 && p.size() == 2u + p[1]; }

// An opening: plain, the challenge as two values before the record;
// extended, no values, the record, the extra byte, then the challenge.
Answer open_answer(CalypsoCard& card, std::uint8_t sid, std::uint8_t number, bool extended) {
    CardAnswer a = card.open_session(sid, number);
    if (a.sw != kOk) return from_card(a);
    auto record = a.data.begin() + CalypsoCard::kChallengeSize;
    if (!extended) {
        // This insertion can move the buffer and make record stale; only the extended form below
        // uses it.
        a.data.insert(a.data.begin(), kChallengeWords);
        return from_card(a);
    }
    Bytes d{0x00};
    d.insert(d.end(), record, a.data.end());
    d.push_back(card.session_count());
    d.insert(d.end(), a.data.begin(), record);
    return from_card({a.sw, d});
}

// The legacy opening: three bytes open plainly, seven (type, SID, record,
// options and key) as the extended one.
Answer legacy_open(const Bytes& p, CalypsoCard& card) { return open_answer(card, p[1], p[2], p.size() == 7); }

// The legacy commands in the class given; the BRVK family has the smaller set.
void install_legacy(Coupler& coupler, std::uint8_t cls, bool full) {
    coupler.on(cls, kCmdSelectFile, card_command(path_payload, [](const Bytes& p, CalypsoCard& card) {
        return from_card(card.select(part(p, 2, p[1])));
    }));
    coupler.on(cls, kCmdReadRecord, card_command(legacy_read_payload, [](const Bytes& p, CalypsoCard& card) {
        // Legacy payloads carry no LID, so 0 is passed, and a SID of 0 then means the current
        // file.
        return from_card(card.read_record({p[1], 0}, p[2], p[3]));
    }));
    coupler.on(cls, kCmdUpdateRecord, card_command(legacy_record_payload, [](const Bytes& p, CalypsoCard& card) {
        return from_card(card.update_record({p[1], 0}, p[2], part(p, 4, p[3])));
    }));
    coupler.on(cls, kCmdWriteRecord, card_command(legacy_record_payload, [](const Bytes& p, CalypsoCard& card) {
        return from_card(card.write_record({p[1], 0}, p[2], part(p, 4, p[3])));
    }));
    coupler.on(cls, kCmdAppendRecord, card_command(legacy_append_payload, [](const Bytes& p, CalypsoCard& card) {
        return from_card(card.append_record({p[1], 0}, part(p, 3, p[2])));
    }));
    coupler.on(cls, kCmdInvalidate, card_command(one_byte, [](const Bytes&, CalypsoCard& card) {
        return from_card(card.set_current_invalidated(true));
    }));
    coupler.on(cls, kCmdRehabilitate, card_command(one_byte, [](const Bytes&, CalypsoCard& card) {
        return from_card(card.set_current_invalidated(false));
    }));
    coupler.on(cls, kCmdOpenSession, card_command(legacy_open_payload, legacy_open));
    coupler.on(cls, kCmdCloseSession, card_command(legacy_close_payload, [](const Bytes&, CalypsoCard& card) {
        return from_card(card.close_session());
    }));
    coupler.on(cls, kCmdIncrease, card_command(legacy_counter_payload, [](const Bytes& p, CalypsoCard& card) {
        // The legacy form works on counter 1 only.
        return from_card(card.change_counter({p[1], 0}, 1, be24(p, 2)));
    }));
    coupler.on(cls, kCmdDecrease, card_command(legacy_counter_payload, [](const Bytes& p, CalypsoCard& card) {
        return from_card(card.change_counter({p[1], 0}, 1, -std::int64_t(be24(p, 2))));
    }));
    coupler.on(cls, kCmdVerifyPin, card_command(legacy_verify_payload, [](const Bytes& p, CalypsoCard& card) {
        return verify_or_status(card, p[0], part(p, 1, CalypsoCard::kPinSize));
    }));
    coupler.on(cls, kCmdChangeKey, card_command(legacy_change_payload, [](const Bytes& p, CalypsoCard& card) {
        if (p[0] != kSelectPinChange) return from_card({});
        return from_card(card.change_pin(part(p, 2, 4), part(p, 6, 4)));
    }));
    // The smaller set ends here, without file status, purse and application select.
    if (!full) return;
    coupler.on(cls, kCmdStatusFile, card_command(path_payload, [](const Bytes& p, CalypsoCard& card) {
        return from_card(card.file_status(part(p, 2, p[1])));
    }));
    install_purse(coupler, cls, legacy_ep_status_payload);
    coupler.on(cls, kCmdMultiIncrease, card_command(aid_payload, [](const Bytes&, CalypsoCard& card) {
        return application_info(card);
    }));
}

}  // namespace

void install_calypso(Coupler& coupler) {
    coupler.on(kClassCalypso, kCmdSelectFile, card_command(path_payload, [](const Bytes& p, CalypsoCard& card) {
        return from_card(card.select(part(p, 2, p[1])));
    }));
    coupler.on(kClassCalypso, kCmdStatusFile, card_command(path_payload, [](const Bytes& p, CalypsoCard& card) {
        return from_card(card.file_status(part(p, 2, p[1])));
    }));
    coupler.on(kClassCalypso, kCmdReadRecord, card_command(read_payload, [](const Bytes& p, CalypsoCard& card) {
        return from_card(card.read_record({p[1], be16(p, 4)}, p[2], p[3]));
    }));
    coupler.on(kClassCalypso, kCmdUpdateRecord, card_command(record_payload, [](const Bytes& p, CalypsoCard& card) {
        // The LID comes after the data, so its place depends on the length byte p[3].
        return from_card(card.update_record({p[1], be16(p, 4 + p[3])}, p[2], part(p, 4, p[3])));
    }));
    coupler.on(kClassCalypso, kCmdWriteRecord, card_command(record_payload, [](const Bytes& p, CalypsoCard& card) {
        return from_card(card.write_record({p[1], be16(p, 4 + p[3])}, p[2], part(p, 4, p[3])));
    }));
    coupler.on(kClassCalypso, kCmdAppendRecord, card_command(append_payload, [](const Bytes& p, CalypsoCard& card) {
        return from_card(card.append_record({p[1], be16(p, 3 + p[2])}, part(p, 3, p[2])));
    }));
    coupler.on(kClassCalypso, kCmdInvalidate, card_command(lid_payload, [](const Bytes& p, CalypsoCard& card) {
        return from_card(card.invalidate(be16(p, 1)));
    }));
    coupler.on(kClassCalypso, kCmdRehabilitate, card_command(lid_payload, [](const Bytes& p, CalypsoCard& card) {
        return from_card(card.rehabilitate(be16(p, 1)));
    }));
    coupler.on(kClassCalypso, kCmdLockUnlock, card_command(one_byte, [](const Bytes&, CalypsoCard&) {
        return from_card({});
    }));
    coupler.on(kClassCalypso, kCmdOpenSession, card_command(open_payload, [](const Bytes& p, CalypsoCard& card) {
        return open_answer(card, p[1], p[2], p[5] != kOpenPlain);
    }));
    coupler.on(kClassCalypso, kCmdCloseSession, card_command(empty, [](const Bytes&, CalypsoCard& card) {
        return from_card(card.close_session());
    }));
    // Class 0x03, and install_legacy() registers no abort there, so the call below does not
    // replace this handler.
    coupler.on(kClassLq62, kCmdAbortSession, card_command(empty, [](const Bytes&, CalypsoCard& card) {
        return from_card(card.abort_session());
    }));

    install_counters_purse_pin(coupler);
    install_purse(coupler, kClassCalypso, ep_status_payload);
    install_legacy(coupler, kClassLq62, true);
    install_legacy(coupler, kClassBrvk, false);

    // Shared so that the mode outlives each call and lasts as long as the handler. It belongs to
    // the coupler and needs no card.
    auto mode = std::make_shared<std::uint8_t>(0x00);
    coupler.on(kClassCalypso, kCmdRev3Mode, [mode](const Command& c, CouplerState&) {
        if (!one_byte(c.payload)) return verdict(kBadPayload);
        // Sending 01 stores and answers 01; sending 02 afterwards answers 01 and stores nothing.
        if (c.payload[0] != kRev3Read) *mode = c.payload[0];
        return Answer::data({*mode});
    });
}

}  // namespace sim
