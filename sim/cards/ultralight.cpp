/*
 * Emulates three kinds of Ultralight tag as an array of 4-byte pages, with counters and an
 * authentication flag beside it. Coupler commands wake the tag in the field, check the payload
 * length and call a tag method, whose status byte goes into the answer. Password and key checks
 * set the flag that later protected accesses and key writes depend on, and activation or
 * deactivation clears it. Two commands take their key from a SAM entry, and password creation uses
 * the SAM without a tag. The setters and getters near the end reach the stored state directly,
 * past the protection rules.
 */
#include "ultralight.h"

#include <algorithm>

#include "../model/coupler.h"
#include "../model/payload.h"
#include "nxp_sam.h"

namespace sim {
namespace {

using namespace ultralight_status;
using Tag = UltralightTag;

constexpr std::uint8_t kClassUltralight = 0x16;
constexpr std::uint8_t kCmdIdentify = 0x00;
constexpr std::uint8_t kCmdRead = 0x22;
constexpr std::uint8_t kCmdWrite = 0x23;
constexpr std::uint8_t kCmdAuthenticateC = 0x24;
constexpr std::uint8_t kCmdWriteKeyFromSam = 0x25;
constexpr std::uint8_t kCmdPasswordAuthenticate = 0x26;
constexpr std::uint8_t kCmdReadCounter = 0x27;
constexpr std::uint8_t kCmdIncrementCounter = 0x28;
constexpr std::uint8_t kCmdGetVersion = 0x29;
constexpr std::uint8_t kCmdCheckTearingEvent = 0x2A;
constexpr std::uint8_t kCmdCreatePassword = 0x2B;

constexpr int kUltralightPages = 16;
constexpr int kUltralightCPages = 48;
constexpr int kEv1Pages = 20;
// The 16-byte key fills pages 44 to 47, the last four of the 48.
constexpr int kFirstKeyPage = 44;       // Ultralight C
constexpr int kSerialPages = 2;         // pages 0 and 1 hold the serial number
constexpr int kReadPages = 4;
// Counters are 24 bits wide.
constexpr std::uint32_t kCounterMax = 0xFFFFFF;
constexpr std::size_t kKeySize = 16;

// EV1 configuration pages, from the fourth last.
constexpr int kCfg0 = 0, kCfg1 = 1, kPwd = 2, kPack = 3;
// Sits in the first byte of the kCfg1 page. When set, reads from the protected pages need the
// password as well as writes.
constexpr std::uint8_t kProtBit = 0x80;

// [count of the status and the data] [status] data
Answer reply(std::uint8_t status, const Bytes& data = {}) {
    return Answer::data(joined({lo(1 + data.size()), status}, data));
}

// [count] [tag status] [SAM status]
Answer c_reply(std::uint8_t status, std::uint16_t sam) { return Answer::data({0x03, status, hi(sam), lo(sam)}); }

// Reports a missing tag before a wrong length. Since fn runs only when the payload has exactly
// size bytes, the functions passed in index it without checks of their own.
Answer on_tag(CouplerState& s, std::size_t size, const Command& c, Answer (*fn)(const Command&, Tag&)) {
    Tag* tag = s.field.wake<Tag>();
    if (!tag) return reply(kNoTag);
    if (c.payload.size() != size) return reply(kBadLength);
    return fn(c, *tag);
}

// The three SAM payloads: entry, version, a length and that many bytes.
bool sam_payload(const Bytes& p) { return p.size() >= 3 && p.size() == 3u + p[2]; }

}  // namespace

UltralightTag::UltralightTag(Kind kind, Bytes serial) : kind_(kind), serial_(std::move(serial)) {
    // Cuts or zero-fills the serial to seven bytes, so the indexing below stays in range for
    // whatever length was passed.
    serial_.resize(7);
    pages_.assign(static_cast<std::size_t>(pages()), Bytes(kPageSize, 0x00));
    // serial number bytes 0-2 with their check byte, then 3-6, then the second check byte
    const std::uint8_t bcc0 = static_cast<std::uint8_t>(0x88 ^ serial_[0] ^ serial_[1] ^ serial_[2]);
    // Serial 04 A1 B2 C3 D4 E5 F6 gives bcc0 = 88 ^ 04 ^ A1 ^ B2 = 9F and bcc1 = C3 ^ D4 ^ E5 ^ F6
    // = 04.
    const std::uint8_t bcc1 = static_cast<std::uint8_t>(serial_[3] ^ serial_[4] ^ serial_[5] ^ serial_[6]);
    pages_[0] = {serial_[0], serial_[1], serial_[2], bcc0};
    pages_[1] = {serial_[3], serial_[4], serial_[5], serial_[6]};
    pages_[2] = {bcc1, 0x48, 0x00, 0x00};
    if (kind_ == Kind::EV1) {
        // On an EV1 tag the four configuration pages are 16 to 19.
        const int cfg = config_page();
        pages_[static_cast<std::size_t>(cfg + kCfg0)] = {0x04, 0x00, 0x00, 0xFF};  // AUTH0 0xFF: nothing protected
        pages_[static_cast<std::size_t>(cfg + kCfg1)] = {0x00, 0x05, 0x00, 0x00};
        pages_[static_cast<std::size_t>(cfg + kPwd)] = {0xFF, 0xFF, 0xFF, 0xFF};
        pages_[static_cast<std::size_t>(cfg + kPack)] = {0x00, 0x00, 0x00, 0x00};
    }
    if (kind_ == Kind::UltralightC) {
        // the factory key, "BREAKMEIFYOUCAN!"
        const char* factory = "BREAKMEIFYOUCAN!";
        // Four characters go into each page in reading order, the same order authenticate_c and
        // key() use to join them again.
        for (int i = 0; i < 4; ++i)
            pages_[static_cast<std::size_t>(kFirstKeyPage + i)] = Bytes(factory + 4 * i, factory + 4 * i + 4);
    }
}

int UltralightTag::pages() const {
    switch (kind_) {
    case Kind::Ultralight: return kUltralightPages;
    case Kind::UltralightC: return kUltralightCPages;
    case Kind::EV1: return kEv1Pages;
    }
    // Reached only if kind_ holds a value outside the enumeration.
    return kUltralightPages;
}

int UltralightTag::config_page() const { return pages() - 4; }

// Takes no lock, so callers must already hold mutex_. The fourth byte of kCfg0 is the first
// protected page: with 10 there, page 9 stays open, while page 10 and up refuse writes, and reads
// too if kProtBit is set, until the password is given. The initial 0xFF lies above every page
// number.
bool UltralightTag::protected_page(int page, bool writing) const {
    if (kind_ != Kind::EV1 || authenticated_) return false;
    const int cfg = config_page();
    const int auth0 = pages_[static_cast<std::size_t>(cfg + kCfg0)][3];
    if (page < auth0) return false;
    return writing || (pages_[static_cast<std::size_t>(cfg + kCfg1)][0] & kProtBit);
}

std::uint8_t UltralightTag::read(int page, int last, Bytes& out) const {
    std::lock_guard l(mutex_);
    const int n = pages();
    if (page >= n) return kNak;
    // a plain read rolls over to page 0; a longer one stops where it is told
    const int count = last == 0 ? kReadPages : last - page + 1;
    // A last of 0 means a plain four-page read, even from page 0. Otherwise last is inclusive:
    // page 4 with last 7 gives 7 - 4 + 1 = 4 pages.
    if (last != 0 && (last < page || last >= n)) return kNak;
    out.clear();
    for (int i = 0; i < count; ++i) {
        // A plain read of page 18 on a 20-page tag returns pages 18, 19, 0 and 1.
        const int p = (page + i) % n;
        // Tested page by page, so a read that starts in the open area is refused once it reaches a
        // protected page. out may then hold earlier pages, which the read command drops.
        if (protected_page(p, false)) return kAuthRequired;
        // Works on a copy, because blanking the hidden pages must not erase what is stored.
        Bytes bytes = pages_[static_cast<std::size_t>(p)];
        // the password, the PACK and the 3DES key never read back
        const bool hidden = (kind_ == Kind::EV1 && p >= config_page() + kPwd) ||
                            (kind_ == Kind::UltralightC && p >= kFirstKeyPage);
        if (hidden) bytes.assign(kPageSize, 0x00);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return kOk;
}

std::uint8_t UltralightTag::write(int page, std::span<const std::uint8_t> data) {
    std::lock_guard l(mutex_);
    if (data.empty() || data.size() % kPageSize) return kBadLength;
    const int count = static_cast<int>(data.size() / kPageSize);
    // The serial pages cannot be written, and a write does not roll over as a plain read does: two
    // pages from page 19 of 20 are refused.
    if (page < kSerialPages || page + count > pages()) return kNak;
    // Checking all pages before storing one keeps a refused write from changing part of the range.
    for (int i = 0; i < count; ++i)
        if (protected_page(page + i, true)) return kAuthRequired;
    for (int i = 0; i < count; ++i) {
        auto from = data.begin() + static_cast<std::ptrdiff_t>(i * kPageSize);
        pages_[static_cast<std::size_t>(page + i)] = Bytes(from, from + kPageSize);
    }
    return kOk;
}

std::uint8_t UltralightTag::password_auth(std::span<const std::uint8_t> password, Bytes& pack) {
    std::lock_guard l(mutex_);
    if (kind_ != Kind::EV1) return kNoTag;
    const int cfg = config_page();
    const Bytes& pwd = pages_[static_cast<std::size_t>(cfg + kPwd)];
    // Passing both ends makes a password of another length a mismatch instead of a read past the
    // page. A mismatch returns before the flag is touched.
    if (!std::equal(password.begin(), password.end(), pwd.begin(), pwd.end())) return kAuthFailed;
    authenticated_ = true;
    const Bytes& p = pages_[static_cast<std::size_t>(cfg + kPack)];
    // The PACK is the first two bytes of its page; the other two are not returned.
    pack.assign(p.begin(), p.begin() + 2);
    return kOk;
}

// Shared gate of the three counter commands. The kind is tested first, so a tag that is not EV1
// answers kNoTag whatever the counter number.
std::uint8_t UltralightTag::counter_refusal(int n) const {
    if (kind_ != Kind::EV1) return kNoTag;
    // every counter has its tearing flag
    static_assert(std::tuple_size_v<decltype(counters_)> == std::tuple_size_v<decltype(tearing_)>);
    if (n < 0 || n >= static_cast<int>(counters_.size())) return kNak;
    return kOk;
}

std::uint8_t UltralightTag::read_counter(int n, std::uint32_t& value) const {
    std::lock_guard l(mutex_);
    if (const std::uint8_t refused = counter_refusal(n); refused != kOk) return refused;
    value = counters_[static_cast<std::size_t>(n)];
    return kOk;
}

std::uint8_t UltralightTag::increment_counter(int n, std::uint32_t amount) {
    std::lock_guard l(mutex_);
    if (const std::uint8_t refused = counter_refusal(n); refused != kOk) return refused;
    // Comparing against the room left avoids adding first and overflowing. At 0xFFFFF0 the room is
    // 0x0F: adding 0x0F reaches the top, adding 0x10 is refused and changes neither counter nor
    // flag.
    std::uint32_t& c = counters_[static_cast<std::size_t>(n)];
    // a counter never wraps: an increment past its top is refused whole
    if (amount > kCounterMax - c) return kNak;
    c += amount;
    // A completed increment makes the flag valid again after tear(). An amount of 0 does so too.
    tearing_[static_cast<std::size_t>(n)] = kTearingValid;
    return kOk;
}

std::uint8_t UltralightTag::tearing(int n, std::uint8_t& flag) const {
    std::lock_guard l(mutex_);
    if (const std::uint8_t refused = counter_refusal(n); refused != kOk) return refused;
    flag = tearing_[static_cast<std::size_t>(n)];
    return kOk;
}

// Needs no lock, since the answer is constant and does not come from the pages.
std::uint8_t UltralightTag::version(Bytes& out) const {
    if (kind_ != Kind::EV1) return kNoTag;
    // header, vendor NXP, Ultralight, EV1, version 1.0, 48 bytes, ISO/IEC 14443-3
    out = {0x00, 0x04, 0x03, 0x01, 0x01, 0x00, 0x0B, 0x03};
    return kOk;
}

// Compares the stored key with the given one directly; no 3DES exchange is played out.
std::uint8_t UltralightTag::authenticate_c(const Bytes& key) {
    std::lock_guard l(mutex_);
    if (kind_ != Kind::UltralightC) return kNoTag;
    Bytes own;
    for (int i = 0; i < 4; ++i) {
        const Bytes& p = pages_[static_cast<std::size_t>(kFirstKeyPage + i)];
        own.insert(own.end(), p.begin(), p.end());
    }
    // The result is stored either way, so a wrong key also ends an authentication that succeeded
    // earlier.
    authenticated_ = own == key;
    return authenticated_ ? kOk : kAuthFailed;
}

std::uint8_t UltralightTag::write_key(const Bytes& key) {
    std::lock_guard l(mutex_);
    if (kind_ != Kind::UltralightC) return kNoTag;
    // The old key must have been proved since the flag was last cleared. The flag stays set after
    // the change, so another key can be written without authenticating again.
    if (!authenticated_) return kAuthRequired;
    if (key.size() != kKeySize) return kBadLength;
    for (int i = 0; i < 4; ++i)
        pages_[static_cast<std::size_t>(kFirstKeyPage + i)] =
            Bytes(key.begin() + 4 * i, key.begin() + 4 * i + 4);
    return kOk;
}

// Returns the page as stored, including the password and key pages that read() blanks. at() throws
// std::out_of_range for a page the tag lacks, and a negative number becomes a huge index that
// throws as well.
Bytes UltralightTag::page(int n) const {
    std::lock_guard l(mutex_);
    return pages_.at(static_cast<std::size_t>(n));
}

void UltralightTag::set_page(int n, Bytes data) {
    std::lock_guard l(mutex_);
    // Short data is filled with zeros and long data cut, which keeps the rule that a page has
    // exactly four bytes.
    data.resize(kPageSize);
    pages_.at(static_cast<std::size_t>(n)) = std::move(data);
}

// Stores both values without the authentication that write() may demand. It leaves authenticated_
// alone and does not switch protection on; protect_from does that.
void UltralightTag::set_password(std::array<std::uint8_t, 4> password, std::array<std::uint8_t, 2> pack) {
    std::lock_guard l(mutex_);
    const int cfg = config_page();
    pages_.at(static_cast<std::size_t>(cfg + kPwd)) = Bytes(password.begin(), password.end());
    pages_.at(static_cast<std::size_t>(cfg + kPack)) = {pack[0], pack[1], 0x00, 0x00};
}

// Takes effect at once, as protected_page reads these bytes on each check. protect_from(16, false)
// leaves reads open but makes writes from page 16 on need the password.
void UltralightTag::protect_from(std::uint8_t auth0, bool reads_too) {
    std::lock_guard l(mutex_);
    const int cfg = config_page();
    pages_.at(static_cast<std::size_t>(cfg + kCfg0))[3] = auth0;
    Bytes& access = pages_.at(static_cast<std::size_t>(cfg + kCfg1));
    // Changes kProtBit alone and keeps the other bits of the byte.
    access[0] = static_cast<std::uint8_t>(reads_too ? access[0] | kProtBit : access[0] & ~kProtBit);
}

std::uint32_t UltralightTag::counter(int n) const {
    std::lock_guard l(mutex_);
    return counters_.at(static_cast<std::size_t>(n));
}

void UltralightTag::set_counter(int n, std::uint32_t value) {
    std::lock_guard l(mutex_);
    // The mask keeps the value within 24 bits, which increment_counter needs for its subtraction:
    // 0x1000005 is stored as 5. The tearing flag is left as it was.
    counters_.at(static_cast<std::size_t>(n)) = value & kCounterMax;
}

// Marks the counter as torn until the next successful increment; its value does not change.
void UltralightTag::tear(int n) {
    std::lock_guard l(mutex_);
    tearing_.at(static_cast<std::size_t>(n)) = 0x00;
}

bool UltralightTag::authenticated() const {
    std::lock_guard l(mutex_);
    return authenticated_;
}

Bytes UltralightTag::key() const {
    std::lock_guard l(mutex_);
    Bytes own;
    // The kind is part of the loop condition, so the other kinds give an empty result.
    for (int i = 0; i < 4 && kind_ == Kind::UltralightC; ++i) {
        const Bytes& p = pages_[static_cast<std::size_t>(kFirstKeyPage + i)];
        own.insert(own.end(), p.begin(), p.end());
    }
    return own;
}

// A new activation starts unauthenticated, so protected pages and key writes need a fresh password
// or key check.
void UltralightTag::activated() {
    std::lock_guard l(mutex_);
    authenticated_ = false;
}

// Holds no lock here because activated() takes it.
void UltralightTag::deactivated() { activated(); }

std::unique_ptr<UltralightTag> make_ultralight_tag(UltralightTag::Kind kind, Bytes serial) {
    return std::make_unique<UltralightTag>(kind, std::move(serial));
}

// The handlers that use the SAM capture the shared pointer by value and so keep it alive as long
// as they exist. They dereference it untested, so sam must not be null.
void install_ultralight(Coupler& coupler, std::shared_ptr<NxpSam> sam) {
    namespace sst = nxp_sam_status;
    auto on = [&](std::uint8_t cmd, Coupler::Function f) { coupler.on(kClassUltralight, cmd, std::move(f)); };

    on(kCmdIdentify, [](const Command& c, CouplerState& s) {
        return on_tag(s, 1, c, [](const Command&, Tag& t) { return reply(kOk, t.serial()); });
    });
    on(kCmdRead, [](const Command& c, CouplerState& s) {
        // The payload is the first page and the last page, with 0 as last for a plain read.
        return on_tag(s, 2, c, [](const Command& cmd, Tag& t) {
            Bytes data;
            std::uint8_t st = t.read(cmd.payload[0], cmd.payload[1], data);
            return st == kOk ? reply(kOk, data) : reply(st);
        });
    });
    on(kCmdWrite, [](const Command& c, CouplerState& s) {
        Tag* tag = s.field.wake<Tag>();
        if (!tag) return reply(kNoTag);
        const Bytes& p = c.payload;
        // Does not go through on_tag because the length varies. The second byte counts data bytes,
        // not pages: one page makes a payload of 2 + 4 = 6 bytes. write() then refuses counts that
        // are not whole pages.
        if (p.size() < 2 || p.size() != 2u + p[1]) return reply(kBadLength);
        return reply(tag->write(p[0], std::span(p).subspan(2)));
    });
    // Makes both SAM key commands from one body, as they differ only in what is done with the key
    // once the SAM has released it.
    auto ultralight_c = [sam](bool writeKey) {
        return [sam, writeKey](const Command& c, CouplerState& s) {
            Tag* tag = s.field.wake<Tag>();
            // A tag of another kind counts as no tag. The SAM status stays kOk because the SAM has
            // not been asked yet.
            if (!tag || tag->kind() != Tag::Kind::UltralightC) return c_reply(kNoTag, sst::kOk);
            if (!sam_payload(c.payload)) return c_reply(kBadLength, sst::kWrongLength);
            std::optional<NxpSam::KeyEntry> e = sam->entry(c.payload[0]);
            // e is dereferenced below, so entry_check has to refuse an empty entry as well as a
            // version that does not fit.
            if (const std::uint16_t refused = sst::entry_check(e, c.payload[1]); refused != sst::kOk)
                return c_reply(kAuthFailed, refused);
            // The SAM has done its part by now, so a refusal from the tag, such as a missing
            // authentication, shows in the first status alone.
            if (writeKey) return c_reply(tag->write_key(e->key), sst::kOk);
            std::uint8_t st = tag->authenticate_c(e->key);
            return c_reply(st, st == kOk ? sst::kOk : sst::kAuthFailed);
        };
    };
    on(kCmdAuthenticateC, ultralight_c(false));
    on(kCmdWriteKeyFromSam, ultralight_c(true));
    on(kCmdPasswordAuthenticate, [](const Command& c, CouplerState& s) {
        // Exactly four password bytes are expected, and the two PACK bytes come back on success.
        return on_tag(s, 4, c, [](const Command& cmd, Tag& t) {
            Bytes pack;
            std::uint8_t st = t.password_auth(cmd.payload, pack);
            return st == kOk ? reply(kOk, pack) : reply(st);
        });
    });
    on(kCmdReadCounter, [](const Command& c, CouplerState& s) {
        return on_tag(s, 1, c, [](const Command& cmd, Tag& t) {
            std::uint32_t v = 0;
            std::uint8_t st = t.read_counter(cmd.payload[0], v);
            // the coupler answers the counter most significant byte first
            return st == kOk ? reply(kOk, {lo(v >> 16), lo(v >> 8), lo(v)}) : reply(st);
        });
    });
    on(kCmdIncrementCounter, [](const Command& c, CouplerState& s) {
        return on_tag(s, 4, c, [](const Command& cmd, Tag& t) {
            const Bytes& p = cmd.payload;
            // The amount is three bytes, most significant first, after the counter number: 00 00
            // 01 00 adds 256 to counter 0.
            const std::uint32_t amount = std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
            return reply(t.increment_counter(p[0], amount));
        });
    });
    on(kCmdGetVersion, [](const Command& c, CouplerState& s) {
        return on_tag(s, 0, c, [](const Command&, Tag& t) {
            Bytes v;
            std::uint8_t st = t.version(v);
            return st == kOk ? reply(kOk, v) : reply(st);
        });
    });
    on(kCmdCheckTearingEvent, [](const Command& c, CouplerState& s) {
        return on_tag(s, 1, c, [](const Command& cmd, Tag& t) {
            std::uint8_t flag = 0;
            std::uint8_t st = t.tearing(cmd.payload[0], flag);
            return st == kOk ? reply(kOk, {flag}) : reply(st);
        });
    });
    on(kCmdCreatePassword, [sam](const Command& c, CouplerState&) {
        // the SAM's work alone: no tag takes part
        auto answer = [](std::uint16_t st, const Bytes& data = {}) {
            // The count covers the two status bytes and the data, so a refusal is 02 followed by
            // the status, high byte first.
            return Answer::data(joined({lo(2 + data.size()), hi(st), lo(st)}, data));
        };
        if (!sam_payload(c.payload)) return answer(sst::kWrongLength);
        Bytes password, pack;
        // Skips the entry, version and length bytes. sam_payload has already made sure that at
        // least these three are there.
        const Bytes input(c.payload.begin() + 3, c.payload.end());
        std::uint16_t st = sam->diversified_password(c.payload[0], c.payload[1], input, password, pack);
        if (st != sst::kOk) return answer(st);
        // The password and the PACK follow the status with no separator, the password first.
        return answer(st, joined(password, pack));
    });
}

}  // namespace sim
