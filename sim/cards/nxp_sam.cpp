/*
 * Keeps a store of keys and counters and answers two groups of coupler commands from it. In the
 * first group, handlers look up the Classic card, fetch keys from the store where needed, and let
 * the card decide on access; the card, not the store, holds the authentication that later reads
 * and writes depend on. The second group works on the store alone: version, selected application,
 * init vector, entry details and the crypto-disable mask. That mask links the groups, since
 * authenticate consults it. Store methods that touch changeable state lock one mutex and return
 * copies, so handlers work without holding the lock.
 */
#include "nxp_sam.h"

#include <algorithm>

#include "../model/coupler.h"
#include "../model/payload.h"
#include "mifare_classic.h"

namespace sim {
namespace {

namespace st = nxp_sam_status;
using Classic = MifareClassicCard;

constexpr std::uint8_t kClassMifareSam = 0x14;
constexpr std::uint8_t kClassDesfire = 0x11;

constexpr std::uint8_t kCmdAuthenticate = 0x01;
constexpr std::uint8_t kCmdReAuthenticate = 0x02;
constexpr std::uint8_t kCmdReadBlock = 0x03;
constexpr std::uint8_t kCmdWriteBlock = 0x04;
constexpr std::uint8_t kCmdChangeKey = 0x05;
constexpr std::uint8_t kCmdIncrement = 0x06;
constexpr std::uint8_t kCmdDecrement = 0x07;
constexpr std::uint8_t kCmdBackUpValue = 0x08;
constexpr std::uint8_t kCmdKillAuthentication = 0x09;

constexpr std::uint8_t kCmdSamGetVersion = 0x22;
constexpr std::uint8_t kCmdSamSelectApplication = 0x23;
constexpr std::uint8_t kCmdSamLoadInitVector = 0x24;
constexpr std::uint8_t kCmdSamGetKeyEntry = 0x25;
constexpr std::uint8_t kCmdSamGetKucEntry = 0x26;
constexpr std::uint8_t kCmdSamDisableCrypto = 0x27;

// The write status: the card's acknowledgement nibble, or its refusal.
constexpr std::uint8_t kAck = 0x0A;
// Sent for whatever status other than kOk the card or a handler's own check gives, so the reason
// for a refusal is found in the status bytes before it.
constexpr std::uint8_t kNak = 0x04;

// Bits of the crypto-disable mask the coupler's commands look at.
constexpr std::uint16_t kDisableMifare = 0x0001;

// [count of what follows] [card status] [SAM status] fields
Answer reply(std::uint8_t card, std::uint16_t sam, const Bytes& fields = {}) {
    // The count leaves itself out: a bare pair of statuses gives 3, a 16-byte block gives 19.
    return Answer::data(joined({lo(3 + fields.size()), card, hi(sam), lo(sam)}, fields));
}

Answer write_reply(std::uint8_t card, std::uint16_t sam) {
    // The single extra byte makes the count 4 for success and refusal alike.
    return reply(card, sam, {card == mifare_status::kOk ? kAck : kNak});
}

// [count of what follows] [SAM status] data
Answer sam_reply(std::uint16_t sam, const Bytes& data = {}) {
    // The 29 bytes of version() give a count of 31; a status without data gives 2.
    return Answer::data(joined({lo(2 + data.size()), hi(sam), lo(sam)}, data));
}

// The checks run in a fixed order, and the first failure decides the reply: card, payload length,
// entry and version, disabled crypto, key type, block. The card is asked last, so a request
// refused earlier does not reach its authenticate.
Answer authenticate(const Command& c, CouplerState& s, const NxpSam& sam) {
    Classic* card = s.field.wake<Classic>();
    if (!card) return reply(mifare_status::kNoCard, st::kOk);
    const Bytes& p = c.payload;
    if (p.size() != 6) return reply(mifare_status::kBadArgument, st::kWrongLength);
    std::optional<NxpSam::MifareEntry> e = sam.mifare_entry(p[0]);
    // Past this check e holds a value, which the choice of key below relies on.
    if (const std::uint16_t refused = st::entry_check(e, p[1]); refused != st::kOk)
        return reply(mifare_status::kBadArgument, refused);
    // Refuses new authentications once the host has set this bit; the SAM status tells it apart
    // from the other bad arguments.
    if (sam.disabled_crypto() & kDisableMifare) return reply(mifare_status::kBadArgument, st::kCryptoDisabled);
    if (p[2] != 0x0A && p[2] != 0x0B) return reply(mifare_status::kBadArgument, st::kOk);
    const int block = p[3];
    // Must come before sector_of, which is given the block alone and not the card's size. On a 1K
    // card blocks 0 to 63 pass and 64 is refused.
    if (block >= card->blocks()) return reply(mifare_status::kBadArgument, st::kOk);
    const auto type = p[2] == 0x0A ? Classic::KeyType::A : Classic::KeyType::B;
    // The command names a block but the card opens a whole sector: block 9 asks for sector 2. Key
    // A or B of the same SAM entry is used according to the type byte.
    const std::uint8_t card_status = card->authenticate(Classic::sector_of(block), type, type == Classic::KeyType::A ? e->a : e->b);
    return reply(card_status, card_status == mifare_status::kOk ? st::kOk : st::kAuthFailed);
}

Answer read_block(const Command& c, CouplerState& s) {
    Classic* card = s.field.active_as<Classic>();
    if (!card) return reply(mifare_status::kNoCard, st::kOk);
    if (c.payload.size() != 1) return reply(mifare_status::kBadArgument, st::kWrongLength);
    Bytes data;
    std::uint8_t status = card->read(c.payload[0], data);
    // Data is sent on kOk only, so a refused read is answered by the two statuses with no block
    // bytes.
    return status == mifare_status::kOk ? reply(status, st::kOk, data) : reply(status, st::kOk);
}

Answer write_block(const Command& c, CouplerState& s) {
    Classic* card = s.field.active_as<Classic>();
    if (!card) return write_reply(mifare_status::kNoCard, st::kOk);
    // One byte for the block number and 16 for its contents; the card's write checks the block
    // number and the access rights.
    if (c.payload.size() != 17) return write_reply(mifare_status::kBadArgument, st::kWrongLength);
    return write_reply(card->write(c.payload[0], std::span(c.payload).subspan(1)), st::kOk);
}

// Builds a complete trailer from a SAM entry and the access bits in the payload, then stores it
// with an ordinary card write. The card's write therefore decides whether the change is permitted,
// and the sector must have been authenticated beforehand.
Answer change_key(const Command& c, CouplerState& s, const NxpSam& sam) {
    Classic* card = s.field.active_as<Classic>();
    if (!card) return write_reply(mifare_status::kNoCard, st::kOk);
    const Bytes& p = c.payload;
    if (p.size() != 10) return write_reply(mifare_status::kBadArgument, st::kWrongLength);
    std::optional<NxpSam::MifareEntry> e = sam.mifare_entry(p[0]);
    if (const std::uint16_t refused = st::entry_check(e, p[1]); refused != st::kOk)
        return write_reply(mifare_status::kBadArgument, refused);
    const int block = p[7];
    // The range test short-circuits, so the trailer is not worked out for a block beyond the card.
    // Block 7 passes as the trailer of sector 1; block 6 would be data and is refused.
    if (block >= card->blocks() || block != Classic::trailer_of(Classic::sector_of(block)))
        return write_reply(mifare_status::kBadArgument, st::kOk);
    // The order is fixed by the trailer's layout: 6 bytes of key A, 4 access bytes from p[3] to
    // p[6], 6 bytes of key B, 16 in total.
    Bytes trailer(e->a.begin(), e->a.end());
    trailer.insert(trailer.end(), p.begin() + 3, p.begin() + 7);
    trailer.insert(trailer.end(), e->b.begin(), e->b.end());
    return write_reply(card->write(block, trailer), st::kOk);
}

Answer value(const Command& c, CouplerState& s, bool up) {
    Classic* card = s.field.active_as<Classic>();
    if (!card) return write_reply(mifare_status::kNoCard, st::kOk);
    if (c.payload.size() != 5) return write_reply(mifare_status::kBadArgument, st::kWrongLength);
    std::uint32_t result = 0;
    const int block = c.payload[0];
    // Least significant byte first: 64 00 00 00 is an amount of 100.
    const std::uint32_t amount = le32(c.payload, 1);
    // The new value in result is not sent; the host learns it by reading the block.
    return write_reply(up ? card->increment(block, amount, result) : card->decrement(block, amount, result), st::kOk);
}

Answer back_up(const Command& c, CouplerState& s) {
    Classic* card = s.field.active_as<Classic>();
    if (!card) return write_reply(mifare_status::kNoCard, st::kOk);
    if (c.payload.size() != 2) return write_reply(mifare_status::kBadArgument, st::kWrongLength);
    return write_reply(card->restore_transfer(c.payload[0], c.payload[1]), st::kOk);
}

Answer kill(CouplerState& s) {
    // With no active Classic card there is nothing to halt, and the reply is still kOk.
    if (Classic* card = s.field.active_as<Classic>()) card->halt();
    return sam_reply(st::kOk);
}

}  // namespace

NxpSam::NxpSam() = default;

void NxpSam::set_entry(std::uint8_t number, KeyEntry entry) {
    // An existing entry of the same number is replaced.
    std::lock_guard l(mutex_);
    entries_[number] = std::move(entry);
}

// Returns a copy, so the caller can go on using the key after the lock is released, even if the
// entry is replaced meanwhile.
std::optional<NxpSam::KeyEntry> NxpSam::entry(std::uint8_t number) const {
    std::lock_guard l(mutex_);
    auto it = entries_.find(number);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

void NxpSam::set_mifare_entry(std::uint8_t number, MifareKey a, MifareKey b, std::uint8_t version) {
    std::lock_guard l(mutex_);
    // These entries have their own map, so number 1 here and number 1 in entries_ are unrelated.
    mifare_[number] = MifareEntry{a, b, version};
}

std::optional<NxpSam::MifareEntry> NxpSam::mifare_entry(std::uint8_t number) const {
    std::lock_guard l(mutex_);
    auto it = mifare_.find(number);
    if (it == mifare_.end()) return std::nullopt;
    return it->second;
}

void NxpSam::set_kuc(std::uint8_t number, std::uint32_t limit, std::uint32_t value) {
    std::lock_guard l(mutex_);
    // The limit comes first in the pair and the value second; kuc_entry reads them back in that
    // order.
    kucs_[number] = {limit, value};
}

Bytes NxpSam::version() const {
    // vendor, type, subtype, major, minor, storage, protocol: hardware, then
    // software, then a 7-byte serial number, a batch and the production date
    return {0x04, 0x01, 0x01, 0x03, 0x04, 0x1A, 0x05, 0x04, 0x01, 0x01, 0x03, 0x04, 0x1A, 0x05,
            0x04, 0x53, 0x41, 0x4D, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0x26, 0xA3};
}

std::uint16_t NxpSam::key_entry(std::uint8_t number, Bytes& out) const {
    std::lock_guard l(mutex_);
    auto it = entries_.find(number);
    if (it == entries_.end()) return st::kNoEntry;
    // three key versions, the DESFire application (3) and key number, the
    // usage counter, the settings (2)
    const KeyEntry& e = it->second;
    // Ten bytes. The entry keeps one version, which is repeated for the three version fields. When
    // the entry is missing, out is left as it was.
    out = {e.version, e.version, e.version, 0x00, 0x00, 0x00, 0x00, e.kuc, 0x20, 0x00};
    return st::kOk;
}

std::uint16_t NxpSam::kuc_entry(std::uint8_t number, Bytes& out) const {
    std::lock_guard l(mutex_);
    auto it = kucs_.find(number);
    if (it == kucs_.end()) return st::kNoEntry;
    // The fields below are added at the end, so old contents must go first. A limit of 1000 comes
    // out as E8 03 00 00, and the whole answer has ten bytes.
    out.clear();
    put_le(out, it->second.first, 4);
    out.insert(out.end(), {0x00, 0x00});  // the key that may change it, and its version
    put_le(out, it->second.second, 4);
    return st::kOk;
}

std::uint16_t NxpSam::select_application(std::uint32_t aid) {
    std::lock_guard l(mutex_);
    application_ = aid;
    return st::kOk;
}

std::uint16_t NxpSam::load_init_vector(const Bytes& iv) {
    std::lock_guard l(mutex_);
    // A vector of another length is refused and the previous one stays in place.
    if (iv.size() != 8) return st::kWrongLength;
    iv_ = iv;
    return st::kOk;
}

std::uint16_t NxpSam::disable_crypto(std::uint16_t mask) {
    std::lock_guard l(mutex_);
    // a function once disabled stays so until the SAM is reset
    disabled_ |= mask;
    return st::kOk;
}

void NxpSam::derive(const Bytes& key, const Bytes& input, Bytes& password, Bytes& pack) {
    // not the real derivation: a fixed mix of key and input that differs per tag
    Bytes mixed(6, 0);
    // Shorter inputs wrap round: a 4-byte input is used in the order 0, 1, 2, 3, 0, 1, and an
    // empty one counts as zeros, which also avoids a modulo by zero. For key byte 01 and input
    // byte 04 at i = 1 the result is 01 ^ 04 ^ 6B = 6E.
    for (std::size_t i = 0; i < mixed.size(); ++i) {
        std::uint8_t k = key.empty() ? 0 : key[i % key.size()];
        std::uint8_t d = input.empty() ? 0 : input[i % input.size()];
        mixed[i] = static_cast<std::uint8_t>(k ^ d ^ (0x5A + 17 * i));
    }
    // The first four mixed bytes become the password and the last two the PACK.
    password.assign(mixed.begin(), mixed.begin() + 4);
    pack.assign(mixed.begin() + 4, mixed.end());
}

std::uint16_t NxpSam::diversified_password(std::uint8_t number, std::uint8_t version, const Bytes& input,
                                           Bytes& password, Bytes& pack) const {
    // entry() takes the lock itself, so this method must not hold it: the mutex is not recursive.
    // On a refusal password and pack stay untouched.
    std::optional<KeyEntry> e = entry(number);
    if (const std::uint16_t refused = st::entry_check(e, version); refused != st::kOk) return refused;
    derive(e->key, input, password, pack);
    return st::kOk;
}

std::uint32_t NxpSam::selected_application() const {
    std::lock_guard l(mutex_);
    return application_;
}

Bytes NxpSam::init_vector() const {
    std::lock_guard l(mutex_);
    return iv_;
}

std::uint16_t NxpSam::disabled_crypto() const {
    std::lock_guard l(mutex_);
    return disabled_;
}

std::shared_ptr<NxpSam> make_sample_nxp_sam() {
    auto sam = std::make_shared<NxpSam>();
    const NxpSam::MifareKey transport = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    sam->set_mifare_entry(1, transport, transport);
    // The same bytes 00 to 0F that a fresh MifarePlusCard holds as its keys, so entry 2 opens such
    // a card.
    Bytes aes;
    for (std::uint8_t i = 0; i < 16; ++i) aes.push_back(i);
    // Version 0 and usage counter 0, the counter set up below with limit 1000 and value 0.
    sam->set_entry(2, {aes, 0, 0});
    const char* factory = "BREAKMEIFYOUCAN!";
    // Exactly 16 characters are copied, without the terminating null.
    sam->set_entry(3, {Bytes(factory, factory + 16), 0, 0xFF});
    sam->set_kuc(0, 1000, 0);
    return sam;
}

// Handlers that need the SAM capture the shared pointer by value and so keep it alive; the
// helper's reference to the coupler is used during this call only.
void install_nxp_sam(Coupler& coupler, std::shared_ptr<NxpSam> sam) {
    auto on = [&](std::uint8_t cls, std::uint8_t cmd, Coupler::Function f) { coupler.on(cls, cmd, std::move(f)); };
    on(kClassMifareSam, kCmdAuthenticate, [sam](const Command& c, CouplerState& s) { return authenticate(c, s, *sam); });
    // Authenticating again runs the same full check as the first time, with the same payload.
    on(kClassMifareSam, kCmdReAuthenticate,
       [sam](const Command& c, CouplerState& s) { return authenticate(c, s, *sam); });
    on(kClassMifareSam, kCmdReadBlock, read_block);
    on(kClassMifareSam, kCmdWriteBlock, write_block);
    on(kClassMifareSam, kCmdChangeKey, [sam](const Command& c, CouplerState& s) { return change_key(c, s, *sam); });
    on(kClassMifareSam, kCmdIncrement, [](const Command& c, CouplerState& s) { return value(c, s, true); });
    on(kClassMifareSam, kCmdDecrement, [](const Command& c, CouplerState& s) { return value(c, s, false); });
    on(kClassMifareSam, kCmdBackUpValue, back_up);
    on(kClassMifareSam, kCmdKillAuthentication, [](const Command&, CouplerState& s) { return kill(s); });

    on(kClassDesfire, kCmdSamGetVersion, [sam](const Command&, CouplerState&) { return sam_reply(st::kOk, sam->version()); });
    on(kClassDesfire, kCmdSamSelectApplication, [sam](const Command& c, CouplerState&) {
        if (c.payload.size() != 3) return sam_reply(st::kWrongLength);
        // The three bytes arrive least significant first: 01 02 03 selects 0x030201.
        return sam_reply(sam->select_application(le24(c.payload, 0)));
    });
    // No length check is needed here, because load_init_vector makes its own.
    on(kClassDesfire, kCmdSamLoadInitVector,
       [sam](const Command& c, CouplerState&) { return sam_reply(sam->load_init_vector(c.payload)); });
    on(kClassDesfire, kCmdSamGetKeyEntry, [sam](const Command& c, CouplerState&) {
        if (c.payload.size() != 1) return sam_reply(st::kWrongLength);
        Bytes out;
        std::uint16_t status = sam->key_entry(c.payload[0], out);
        // For an unknown entry out is still empty, so the reply is kNoEntry alone.
        return sam_reply(status, out);
    });
    on(kClassDesfire, kCmdSamGetKucEntry, [sam](const Command& c, CouplerState&) {
        if (c.payload.size() != 1) return sam_reply(st::kWrongLength);
        Bytes out;
        std::uint16_t status = sam->kuc_entry(c.payload[0], out);
        return sam_reply(status, out);
    });
    on(kClassDesfire, kCmdSamDisableCrypto, [sam](const Command& c, CouplerState&) {
        if (c.payload.size() != 2) return sam_reply(st::kWrongLength);
        // The mask comes high byte first, so 00 01 sets kDisableMifare and later authentications
        // are refused.
        return sam_reply(sam->disable_crypto(be16(c.payload, 0)));
    });
}

}  // namespace sim
