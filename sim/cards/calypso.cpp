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

CalypsoCard::CalypsoCard(Bytes serial) : serial_(std::move(serial)) { serial_.resize(4, 0x00); }

CalypsoCard& CalypsoCard::add_file(std::uint16_t lid, std::uint8_t sid, FileKind kind, std::size_t count) {
    std::lock_guard l(mutex_);
    contents_.files.push_back({lid, sid, kind, std::vector<Bytes>(count, Bytes(kRecordSize, 0x00)), false});
    return *this;
}

std::uint8_t CalypsoCard::type_code() const { return kTypeIsoB; }

Bytes CalypsoCard::atr() const { return {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x5A, 0x0A, 0x01, 0x03, 0x20, 0x03, 0x11}; }

Bytes CalypsoCard::hunt_prefix() const {
    std::lock_guard l(mutex_);
    Bytes prefix = serial_;
    prefix.push_back(kBitRate);
    prefix.push_back(kFrameSize);
    return prefix;
}

// READ RECORD by SFI (00 B2 record SFI<<3|4 Le) answers as the coupler's
// Calypso read does; every other instruction is unknown to the card.
std::optional<Bytes> CalypsoCard::apdu(std::span<const std::uint8_t> command) {
    constexpr std::uint8_t kInsReadRecord = 0xB2;
    constexpr std::uint8_t kP2BySfi = 0x04;
    if (command.size() == 5 && command[1] == kInsReadRecord && (command[3] & 0x07) == kP2BySfi) {
        CardAnswer a = read_record({static_cast<std::uint8_t>(command[3] >> 3), 0}, command[2], command[4]);
        Bytes out = a.data;
        out.push_back(static_cast<std::uint8_t>(a.sw >> 8));
        out.push_back(static_cast<std::uint8_t>(a.sw));
        return out;
    }
    return Bytes{kSw1NoIns, kSw2NoIns};
}

void CalypsoCard::deactivated() {
    std::lock_guard l(mutex_);
    roll_back();
    current_ = {};
}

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
    if (number == 0 || number > f->records.size()) {
        sw = kRecordNotFound;
        return nullptr;
    }
    return &f->records[number - 1];
}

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
    const File& f = *find_lid(at.lid);
    bool invalid = f.invalidated || app_invalid;
    return {invalid ? kInvalidated : kOk,
            {hi(f.lid), lo(f.lid), std::uint8_t(f.kind), f.sid, static_cast<std::uint8_t>(kRecordSize),
             static_cast<std::uint8_t>(f.records.size()), std::uint8_t(f.invalidated)}};
}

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
    f->records.insert(f->records.begin(), std::move(r));
    f->records.pop_back();
    return {};
}

CardAnswer CalypsoCard::set_invalidated(std::uint16_t lid, bool invalidated) {
    std::lock_guard l(mutex_);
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

CardAnswer CalypsoCard::open_session(std::uint8_t sid, std::uint8_t number) {
    std::lock_guard l(mutex_);
    roll_back();
    if (contents_.application_invalidated) return refuse(kInvalidated);
    Bytes record(kRecordSize, 0x00);
    if (sid != 0) {
        File* f = find_sid(sid);
        if (!f) return refuse(kFileNotFound);
        if (number == 0 || number > f->records.size()) return refuse(kRecordNotFound);
        record = f->records[number - 1];
    }
    saved_ = contents_;
    ++sessions_;
    challenge_.clear();
    for (std::size_t i = 0; i < kChallengeSize; ++i)
        challenge_.push_back(static_cast<std::uint8_t>(serial_[i] ^ (sessions_ * kChallengeStep + i)));
    Bytes data = challenge_;
    data.insert(data.end(), record.begin(), record.end());
    return {kOk, data};
}

CardAnswer CalypsoCard::close_session() {
    std::lock_guard l(mutex_);
    if (!saved_) return refuse(kNoSession);
    saved_.reset();
    Bytes signature;
    for (std::uint8_t b : challenge_) signature.push_back(b ^ kSignatureMask);
    return {kOk, signature};
}

CardAnswer CalypsoCard::abort_session() {
    std::lock_guard l(mutex_);
    roll_back();
    return {};
}

void CalypsoCard::roll_back() {
    if (!saved_) return;
    contents_ = std::move(*saved_);
    saved_.reset();
}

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

std::unique_ptr<CalypsoCard> make_calypso_card() {
    auto card = std::make_unique<CalypsoCard>();
    card->add_file(0x2001, 0x07, FileKind::Linear, 1)
        .add_file(0x2020, 0x09, FileKind::Linear, 4)
        .add_file(0x2010, 0x08, FileKind::Cyclic, 3);
    const std::uint8_t files[][2] = {{0x07, 1}, {0x09, 4}, {0x08, 3}};
    for (const auto& [sid, count] : files)
        for (std::uint8_t n = 1; n <= count; ++n) card->update_record({sid, 0}, n, Bytes{sid, n});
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

Answer from_card(const CardAnswer& a) { return Answer::data(joined({kCardAnswered, hi(a.sw), lo(a.sw)}, a.data)); }

// Checks the payload size, finds the card and hands both to `run`.
template <class Run>
Coupler::Function card_command(bool (*well_formed)(const Bytes&), Run run) {
    return [well_formed, run](const Command& c, CouplerState& s) {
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
bool record_payload(const Bytes& p) { return p.size() >= 8 && p.size() == 8u + p[3]; }
bool append_payload(const Bytes& p) { return p.size() >= 7 && p.size() == 7u + p[2]; }
bool lid_payload(const Bytes& p) { return p.size() == 5; }
bool one_byte(const Bytes& p) { return p.size() == 1; }
bool open_payload(const Bytes& p) { return p.size() == 6; }
bool empty(const Bytes& p) { return p.empty(); }

std::span<const std::uint8_t> part(const Bytes& p, std::size_t at, std::size_t n) {
    return std::span(p).subspan(at, n);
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
        CardAnswer a = card.open_session(p[1], p[2]);
        if (a.sw != kOk) return from_card(a);
        auto record = a.data.begin() + CalypsoCard::kChallengeSize;
        if (p[5] == kOpenPlain) {
            a.data.insert(a.data.begin(), kChallengeWords);
            return from_card(a);
        }
        // no values: the extra byte follows the record, the challenge comes last
        Bytes d{0x00};
        d.insert(d.end(), record, a.data.end());
        d.push_back(card.session_count());
        d.insert(d.end(), a.data.begin(), record);
        return from_card({a.sw, d});
    }));
    coupler.on(kClassCalypso, kCmdCloseSession, card_command(empty, [](const Bytes&, CalypsoCard& card) {
        return from_card(card.close_session());
    }));
    coupler.on(kClassLq62, kCmdAbortSession, card_command(empty, [](const Bytes&, CalypsoCard& card) {
        return from_card(card.abort_session());
    }));

    auto mode = std::make_shared<std::uint8_t>(0x00);
    coupler.on(kClassCalypso, kCmdRev3Mode, [mode](const Command& c, CouplerState&) {
        if (!one_byte(c.payload)) return verdict(kBadPayload);
        if (c.payload[0] != kRev3Read) *mode = c.payload[0];
        return Answer::data({*mode});
    });
}

}  // namespace sim
