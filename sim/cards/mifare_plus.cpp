/*
 * Models a card of 32 separately keyed sectors and connects the coupler's commands to it. A
 * handler looks up the card, takes a key from the SAM where one is needed, and turns the card's
 * status into a reply. The open sector is the session state they share: authenticate sets it, and
 * read, write and change_key refuse blocks outside it. Authentication therefore comes first and is
 * repeated to move to another sector.
 */
#include "mifare_plus.h"

#include "../model/coupler.h"
#include "../model/payload.h"
#include "nxp_sam.h"

namespace sim {
namespace {

using namespace mifare_plus_status;
namespace sst = nxp_sam_status;

constexpr std::uint8_t kClassMifarePlus = 0x13;
constexpr std::uint8_t kCmdAuthentication = 0x01;
constexpr std::uint8_t kCmdResetAuthentication = 0x02;
constexpr std::uint8_t kCmdReadBlock = 0x03;
constexpr std::uint8_t kCmdWriteBlock = 0x04;
constexpr std::uint8_t kCmdChangeKey = 0x05;
constexpr std::uint8_t kCmdVirtualCardSupport = 0x06;
constexpr std::uint8_t kCmdDeselectVirtualCard = 0x07;

constexpr int kSectors = 32;
constexpr int kSectorBlocks = 4;
// Fifteen blocks are 240 bytes, giving a count byte of 244; sixteen would need 260, too large for
// one byte.
constexpr std::size_t kMaxBlocksPerReply = 15;

// [4 + the data] [card status] [SAM status] data: the count counts itself
Answer reply(std::uint8_t card, std::uint16_t sam, const Bytes& data = {}) {
    return Answer::data(joined({lo(4 + data.size()), card, hi(sam), lo(sam)}, data));
}

// SAM entry, version, key block, a length and that many bytes.
bool key_payload(const Bytes& p) { return p.size() >= 5 && p.size() == 5u + p[4]; }

}  // namespace

MifarePlusCard::MifarePlusCard(Bytes uid) : uid_(std::move(uid)) {
    blocks_.assign(kBlocks, Bytes(kBlockSize, 0x00));
    Bytes fresh;
    for (std::uint8_t i = 0; i < kBlockSize; ++i) fresh.push_back(i);
    // Sector 0 has its keys at 0x4000 and 0x4001, sector 31 at 0x403E and 0x403F. authenticate
    // relies on these 64 entries being present.
    for (int s = 0; s < kSectors; ++s) {
        keys_[static_cast<std::uint16_t>(kFirstKeyBlock + 2 * s)] = fresh;
        keys_[static_cast<std::uint16_t>(kFirstKeyBlock + 2 * s + 1)] = fresh;
    }
}

// Halving the offset gives both keys of a sector one number: 0x4004 and 0x4005 give 2. The range
// ends before 0x4040.
std::optional<int> MifarePlusCard::sector_of_key(std::uint16_t key_block) {
    if (key_block < kFirstKeyBlock || key_block >= kFirstKeyBlock + 2 * kSectors) return std::nullopt;
    return (key_block - kFirstKeyBlock) / 2;
}

// Call with mutex_ held: the mutex is not recursive, so this must not lock it again. With sector 2
// open, blocks 8 to 11 pass.
bool MifarePlusCard::open(int block) const { return open_ && block / kSectorBlocks == *open_; }

std::uint8_t MifarePlusCard::authenticate(std::uint16_t key_block, const Bytes& key) {
    std::lock_guard l(mutex_);
    // Closing before the checks means that a failed attempt also ends the access an earlier one
    // gave.
    open_.reset();
    std::optional<int> sector = sector_of_key(key_block);
    if (!sector) return kBlockError;
    if (keys_[key_block] != key) return kAuthError;
    open_ = sector;
    return kOk;
}

void MifarePlusCard::reset_authentication() {
    std::lock_guard l(mutex_);
    open_.reset();
}

std::uint8_t MifarePlusCard::read(int block, int count, Bytes& out) const {
    std::lock_guard l(mutex_);
    out.clear();
    if (count < 0 || static_cast<std::size_t>(count) > kMaxBlocksPerReply) return kLengthError;
    if (block + count > kBlocks) return kBlockError;
    // A run cannot cross into another sector: with sector 1 open, blocks 6 and 7 are copied, then
    // block 8 gives kAuthError. After a failure out may hold such a part, so use it on kOk only.
    for (int b = block; b < block + count; ++b) {
        if (!open(b)) return kAuthError;
        out.insert(out.end(), blocks_[static_cast<std::size_t>(b)].begin(), blocks_[static_cast<std::size_t>(b)].end());
    }
    return kOk;
}

std::uint8_t MifarePlusCard::write(int block, std::span<const std::uint8_t> data) {
    std::lock_guard l(mutex_);
    if (data.size() % kBlockSize) return kLengthError;
    const int count = static_cast<int>(data.size() / kBlockSize);
    if (block + count > kBlocks) return kBlockError;
    // Checking the whole run before storing the first block means a refused write changes nothing.
    for (int b = block; b < block + count; ++b)
        if (!open(b)) return kAuthError;
    for (int i = 0; i < count; ++i) {
        auto from = data.begin() + static_cast<std::ptrdiff_t>(i * kBlockSize);
        blocks_[static_cast<std::size_t>(block + i)] = Bytes(from, from + kBlockSize);
    }
    return kOk;
}

std::uint8_t MifarePlusCard::change_key(std::uint16_t key_block, const Bytes& key) {
    std::lock_guard l(mutex_);
    std::optional<int> sector = sector_of_key(key_block);
    if (!sector) return kBlockError;
    // Either key of the open sector may be replaced, whichever one opened it, since open_ keeps
    // just the sector. The sector stays open afterwards.
    if (!open_ || *open_ != *sector) return kAuthError;
    if (key.size() != kBlockSize) return kLengthError;
    keys_[key_block] = key;
    return kOk;
}

Bytes MifarePlusCard::block(int n) const {
    std::lock_guard l(mutex_);
    return blocks_.at(static_cast<std::size_t>(n));
}

void MifarePlusCard::set_block(int n, Bytes data) {
    std::lock_guard l(mutex_);
    // Pads with zeros or cuts, because read and write count on blocks of exactly 16 bytes.
    data.resize(kBlockSize);
    blocks_.at(static_cast<std::size_t>(n)) = std::move(data);
}

Bytes MifarePlusCard::key(std::uint16_t key_block) const {
    std::lock_guard l(mutex_);
    auto it = keys_.find(key_block);
    return it == keys_.end() ? Bytes{} : it->second;
}

std::optional<int> MifarePlusCard::open_sector() const {
    std::lock_guard l(mutex_);
    return open_;
}

std::unique_ptr<MifarePlusCard> make_mifare_plus_card(Bytes uid) {
    return std::make_unique<MifarePlusCard>(std::move(uid));
}

void install_mifare_plus(Coupler& coupler, std::shared_ptr<NxpSam> sam) {
    using Card = MifarePlusCard;
    auto on = [&](std::uint8_t cmd, Coupler::Function f) { coupler.on(kClassMifarePlus, cmd, std::move(f)); };

    // Authentication and key change: the SAM's entry, then the card.
    auto with_key = [sam](bool change) {
        // The captured shared pointer keeps the SAM alive for as long as the handler exists.
        return [sam, change](const Command& c, CouplerState& s) {
            Card* card = s.field.wake<Card>();
            if (!card) return reply(kNoCard, sst::kOk);
            if (!key_payload(c.payload)) return reply(kLengthError, sst::kWrongLength);
            std::optional<NxpSam::KeyEntry> e = sam->entry(c.payload[0]);
            if (const std::uint16_t refused = sst::entry_check(e, c.payload[1]); refused != sst::kOk)
                return reply(kAuthError, refused);
            const std::uint16_t block = be16(c.payload, 2);
            if (change) return reply(card->change_key(block, e->key), sst::kOk);
            std::uint8_t st = card->authenticate(block, e->key);
            // A refusal by the card is paired with kAuthFailed even for a bad key block: 0x4040
            // gives 0x09 and 0x6982. A key change reports kOk for the SAM whatever the card
            // answers.
            return reply(st, st == kOk ? sst::kOk : sst::kAuthFailed);
        };
    };
    on(kCmdAuthentication, with_key(false));
    on(kCmdChangeKey, with_key(true));
    on(kCmdResetAuthentication, [](const Command& c, CouplerState& s) {
        Card* card = s.field.active_as<Card>();
        if (!card) return reply(kNoCard, sst::kOk);
        if (c.payload.size() != 1) return reply(kLengthError, sst::kWrongLength);
        card->reset_authentication();
        return reply(kOk, sst::kOk);
    });
    on(kCmdReadBlock, [](const Command& c, CouplerState& s) {
        Card* card = s.field.active_as<Card>();
        if (!card) return reply(kNoCard, sst::kOk);
        // The bytes 00 00 04 02 read blocks 4 and 5. A count above 15 passes here and is refused
        // by the card's read.
        if (c.payload.size() != 4) return reply(kLengthError, sst::kWrongLength);
        Bytes data;
        std::uint8_t st = card->read(be16(c.payload, 1), c.payload[3], data);
        return st == kOk ? reply(kOk, sst::kOk, data) : reply(st, sst::kOk);
    });
    on(kCmdWriteBlock, [](const Command& c, CouplerState& s) {
        Card* card = s.field.active_as<Card>();
        if (!card) return reply(kNoCard, sst::kOk);
        const Bytes& p = c.payload;
        // The size test comes first so that p[3] exists; a count of 2 needs 36 bytes.
        if (p.size() < 4 || p.size() != 4u + Card::kBlockSize * p[3]) return reply(kLengthError, sst::kWrongLength);
        return reply(card->write(be16(p, 1), std::span(p).subspan(4)), sst::kOk);
    });
    on(kCmdVirtualCardSupport, [](const Command& c, CouplerState& s) {
        Card* card = s.field.wake<Card>();
        if (!card) return reply(kNoCard, sst::kOk);
        if (c.payload.size() != 20) return reply(kLengthError, sst::kWrongLength);
        // the card's answer to the virtual card selection: its UID, padded
        Bytes answer = card->uid();
        // The default 7-byte UID is followed by nine zeros, and the reply's count is 20.
        answer.resize(Card::kBlockSize, 0x00);
        return reply(kOk, sst::kOk, answer);
    });
    on(kCmdDeselectVirtualCard, [](const Command&, CouplerState& s) {
        Card* card = s.field.active_as<Card>();
        // This reply does not go through reply(): its count leaves itself out and no SAM status
        // follows.
        if (!card) return Answer::data({0x01, kNoCard});
        card->reset_authentication();
        return Answer::data({0x01, kOk});
    });
}

}  // namespace sim
