/*
 * Simulates a card of 16-byte blocks grouped in sectors, and answers the coupler commands that
 * work on it. Sector commands wake a card, open one sector with a key from the key store and then
 * read or write it. Block commands work on the card already active and need a sector opened by an
 * earlier command. The card remembers one open sector at a time in auth_; range, open sector and
 * access bits are checked before a block is touched. The key store is filled by the load command
 * and shared by the handlers of one coupler.
 */
#include "mifare_classic.h"

#include <algorithm>
#include <memory>
#include <string>

#include "../model/coupler.h"
#include "../model/payload.h"

namespace sim {
namespace {

using Status = std::uint8_t;
using namespace mifare_status;

constexpr int kSmallSectors = 32;          // sectors 0-31: 4 blocks each
constexpr int kSmallSectorBlocks = 4;
constexpr int kLargeSectorBlocks = 16;     // sectors 32-39
// 32 * 4 = 128. The eight large sectors add 8 * 16 = 128 more, so block numbers end at 255 and fit
// the one byte a command gives them.
constexpr int kFirstLargeBlock = kSmallSectors * kSmallSectorBlocks;
constexpr int kSectors1K = 16;
constexpr int kSectors4K = 40;

constexpr std::uint8_t kSak1K = 0x08;
constexpr std::uint8_t kSak4K = 0x18;

// Trailer layout: key A, access bits (3 bytes and a free byte), key B.
constexpr std::size_t kKeyAAt = 0;
constexpr std::size_t kAccessAt = 6;
constexpr std::size_t kKeyBAt = 10;
constexpr std::size_t kKeySize = 6;

// Who may do an operation: a mask of the keys.
constexpr std::uint8_t kNever = 0, kA = 1, kB = 2, kAB = 3;

// Data blocks, by access condition C1 C2 C3: read, write, increment,
// decrement (with transfer and restore).
constexpr std::uint8_t kDataRights[8][4] = {
    {kAB, kAB, kAB, kAB},        // 000 transport
    {kAB, kNever, kNever, kAB},  // 001 value block, debit only
    {kAB, kNever, kNever, kNever},  // 010 read only
    {kB, kB, kNever, kNever},    // 011
    {kAB, kB, kNever, kNever},   // 100
    {kB, kNever, kNever, kNever},   // 101
    {kAB, kB, kB, kAB},          // 110 value block, credit with key B
    {kNever, kNever, kNever, kNever},  // 111
};

// The trailer: who may write the keys (and with them the access bits), and
// whether key B can be read.
constexpr std::uint8_t kTrailerWrite[8] = {kA, kA, kNever, kB, kB, kNever, kNever, kNever};
// Indexed like kTrailerWrite by C1 C2 C3 of the trailer. For conditions 3 to 7 read() puts zeros
// in place of key B.
constexpr bool kKeyBReadable[8] = {true, true, true, false, false, false, false, false};

// The key type as a mask bit, to be ANDed with an entry of the rights tables.
std::uint8_t key_bit(MifareClassicCard::KeyType t) { return t == MifareClassicCard::KeyType::A ? kA : kB; }

// The access bits hold each condition bit twice, once inverted.
bool access_bits_valid(std::span<const std::uint8_t> ab) {
    // FF 07 80 is valid: C1 = 0 against F, C2 = 0 against F, C3 = 8 against 7, and each pair XORs
    // to F. Bit 3 of C3 then gives the trailer condition 001, while the data blocks have 000.
    std::uint8_t c1 = ab[1] >> 4, c2 = ab[2] & 0x0F, c3 = ab[2] >> 4;
    std::uint8_t nc1 = ab[0] & 0x0F, nc2 = ab[0] >> 4, nc3 = ab[1] & 0x0F;
    return (c1 ^ nc1) == 0x0F && (c2 ^ nc2) == 0x0F && (c3 ^ nc3) == 0x0F;
}

// Needs a full 16-byte block. The value stands in bytes 0-3, inverted in 4-7 and again in 8-11;
// the address byte alternates with its inverse in 12-15. A block of zeros fails, so a fresh data
// block holds no value.
bool value_format(const Bytes& b) {
    for (int i = 0; i < 4; ++i) {
        // The cast is needed because ~ works on int: ~0x64 is -101, which would not equal the
        // stored byte 0x9B.
        if (b[i] != b[8 + i] || std::uint8_t(~b[i]) != b[4 + i]) return false;
    }
    return b[12] == b[14] && b[13] == b[15] && std::uint8_t(~b[12]) == b[13];
}

// Builds what value_format() accepts, lowest byte first. Value 100 with address 5 gives 64 00 00
// 00, 9B FF FF FF, 64 00 00 00, 05 FA 05 FA.
Bytes value_block(std::uint32_t v, std::uint8_t address) {
    Bytes b(MifareClassicCard::kBlockSize);
    for (int i = 0; i < 4; ++i) {
        b[i] = b[8 + i] = static_cast<std::uint8_t>(v >> (8 * i));
        b[4 + i] = static_cast<std::uint8_t>(~b[i]);
    }
    b[12] = b[14] = address;
    b[13] = b[15] = static_cast<std::uint8_t>(~address);
    return b;
}

// Reads the first copy alone, so callers check value_format() beforehand.
std::uint32_t value_of(const Bytes& b) { return le32(b, 0); }

// A sector trailer: key A, the access bits, key B.
Bytes trailer(const MifareClassicCard::Key& a, std::array<std::uint8_t, 4> access, const MifareClassicCard::Key& b) {
    Bytes t(MifareClassicCard::kBlockSize);
    std::copy(a.begin(), a.end(), t.begin() + kKeyAAt);
    std::copy(access.begin(), access.end(), t.begin() + kAccessAt);
    std::copy(b.begin(), b.end(), t.begin() + kKeyBAt);
    return t;
}

}  // namespace

// ------------------------------------------------------------------ card

MifareClassicCard::MifareClassicCard(Size size, Bytes serial) : size_(size), serial_(std::move(serial)) {
    // Zero the blocks first, then put the trailers in place, then fill block 0. Rights are looked
    // up in the trailers, so they have to exist before a command reaches the card.
    blocks_.assign(static_cast<std::size_t>(blocks()), Bytes(kBlockSize, 0x00));
    const Bytes transport = trailer(kTransportKey, kTransportAccess, kTransportKey);
    for (int s = 0; s < sectors(); ++s) blocks_[trailer_of(s)] = transport;
    // the manufacturer block: serial number, its check byte, SAK, ATQA
    Bytes& m = blocks_[0];
    // The check byte is the XOR of the first four serial bytes: C1 4D 1F 2A gives B9. A shorter
    // serial leaves zeros, and bytes past the fourth are not stored in the block.
    std::uint8_t bcc = 0;
    for (std::size_t i = 0; i < serial_.size() && i < 4; ++i) {
        m[i] = serial_[i];
        bcc ^= serial_[i];
    }
    m[4] = bcc;
    m[5] = sak();
    m[6] = 0x04;
}

int MifareClassicCard::sectors() const { return size_ == Size::Classic1K ? kSectors1K : kSectors4K; }
// The first block of the sector after the last equals the block count: first_block(16) = 64,
// first_block(40) = 128 + 8 * 16 = 256.
int MifareClassicCard::blocks() const { return first_block(sectors()); }

// Also takes the number just past the last sector, which blocks() relies on. At sector 32 both
// formulas give 128.
int MifareClassicCard::first_block(int sector) {
    if (sector <= kSmallSectors) return sector * kSmallSectorBlocks;
    return kFirstLargeBlock + (sector - kSmallSectors) * kLargeSectorBlocks;
}

int MifareClassicCard::blocks_in(int sector) {
    return sector < kSmallSectors ? kSmallSectorBlocks : kLargeSectorBlocks;
}

// The inverse of first_block(). Block 150 is in sector 32 + 22 / 16 = 33. The range is not checked
// here; for commands, may() does that first.
int MifareClassicCard::sector_of(int block) {
    if (block < kFirstLargeBlock) return block / kSmallSectorBlocks;
    return kSmallSectors + (block - kFirstLargeBlock) / kLargeSectorBlocks;
}

// The last block of the sector: 7 for sector 1, 144 + 16 - 1 = 159 for sector 33.
int MifareClassicCard::trailer_of(int sector) { return first_block(sector) + blocks_in(sector) - 1; }

std::uint8_t MifareClassicCard::sak() const { return size_ == Size::Classic1K ? kSak1K : kSak4K; }

// Returns C1 C2 C3 as a number from 0 to 7, the row of the rights tables. Each of the four groups
// has one bit in every condition nibble. Block 150 has offset 6 in sector 33, hence group 1, and
// takes bit 1 of each nibble. The block must be in range and the caller must hold mutex_.
int MifareClassicCard::condition(int block) const {
    int sector = sector_of(block);
    int offset = block - first_block(sector);
    // a 16-block sector shares one condition among each five data blocks
    int group = block == trailer_of(sector) ? 3 : (blocks_in(sector) == kSmallSectorBlocks ? offset : offset / 5);
    const Bytes& t = blocks_[trailer_of(sector)];
    int c1 = (t[kAccessAt + 1] >> (4 + group)) & 1;
    int c2 = (t[kAccessAt + 2] >> group) & 1;
    int c3 = (t[kAccessAt + 2] >> (4 + group)) & 1;
    return c1 << 2 | c2 << 1 | c3;
}

// The gate for commands on a block; callers hold mutex_. The order matters: the range check comes
// before blocks_ is indexed, and the check of auth_ before allowed() dereferences it.
std::uint8_t MifareClassicCard::may(int block, Op op) const {
    if (block < 0 || block >= blocks()) return kBadArgument;
    if (!auth_ || auth_->sector != sector_of(block)) return kNotAuthenticated;
    return allowed(block, op) ? kOk : kAccessDenied;
}

// Called from may() once the block's sector is known to be open. With condition 110 and key A, an
// increment gives kB & kA = 0 and is refused, while a decrement gives kAB & kA = 1 and passes.
bool MifareClassicCard::allowed(int block, Op op) const {
    int c = condition(block);
    std::uint8_t key = key_bit(auth_->type);
    if (block == trailer_of(sector_of(block))) {
        if (op == Op::Read) return true;  // the keys are hidden instead
        // Increment, decrement and restore on a trailer are refused here whatever its condition.
        return op == Op::Write && (kTrailerWrite[c] & key);
    }
    if (block == 0 && op != Op::Read) return false;  // the manufacturer block
    // The numeric value of Op picks the column, so its enumerators must keep the order read,
    // write, increment, decrement.
    return kDataRights[c][static_cast<int>(op)] & key;
}

std::uint8_t MifareClassicCard::authenticate(int sector, KeyType type, const Key& key) {
    std::lock_guard l(mutex_);
    // Close the old sector before anything can fail: after a bad sector number or a wrong key no
    // sector is open.
    auth_.reset();
    if (sector < 0 || sector >= sectors()) return kBadArgument;
    const Bytes& t = blocks_[trailer_of(sector)];
    std::size_t at = type == KeyType::A ? kKeyAAt : kKeyBAt;
    if (!std::equal(key.begin(), key.end(), t.begin() + static_cast<std::ptrdiff_t>(at))) return kAuthFailed;
    auth_ = Auth{sector, type};
    return kOk;
}

std::uint8_t MifareClassicCard::read(int block, Bytes& out) {
    std::lock_guard l(mutex_);
    if (Status s = may(block, Op::Read); s != kOk) return s;
    // A copy, so blanking the keys below leaves the stored trailer intact. When the read is
    // refused, out is not touched.
    out = blocks_[block];
    if (block == trailer_of(sector_of(block))) {
        std::fill_n(out.begin() + kKeyAAt, kKeySize, 0x00);
        if (!kKeyBReadable[condition(block)]) std::fill_n(out.begin() + kKeyBAt, kKeySize, 0x00);
    }
    return kOk;
}

std::uint8_t MifareClassicCard::write(int block, std::span<const std::uint8_t> data) {
    std::lock_guard l(mutex_);
    // The length is checked before the rights, so data of the wrong size answers kBadArgument even
    // with no sector open.
    if (data.size() != kBlockSize) return kBadArgument;
    if (Status s = may(block, Op::Write); s != kOk) return s;
    // access bits that contradict themselves would lock the sector for good
    if (block == trailer_of(sector_of(block)) && !access_bits_valid(data.subspan(kAccessAt, 3))) return kBadArgument;
    // A new trailer counts from the next operation on. auth_ stays, but condition() reads the new
    // access bits, so the same key may have lost or gained rights.
    blocks_[block].assign(data.begin(), data.end());
    return kOk;
}

// The common path of increment() and decrement(): takes the lock, checks the right for the
// direction, and sets result only on success.
std::uint8_t MifareClassicCard::change_value(int block, std::uint32_t amount, bool up, std::uint32_t& result) {
    std::lock_guard l(mutex_);
    if (Status s = may(block, up ? Op::Increment : Op::Decrement); s != kOk) return s;
    if (block == trailer_of(sector_of(block)) || !value_format(blocks_[block])) return kNotValueBlock;
    std::uint32_t v = value_of(blocks_[block]);
    // Unsigned arithmetic wraps modulo 2^32: 100 - 101 gives FFFFFFFF, which value() reports as
    // -1.
    result = up ? v + amount : v - amount;
    // Rebuild the copies and inverses together, and keep the address byte, which need not match
    // the block number.
    blocks_[block] = value_block(result, blocks_[block][12]);
    return kOk;
}

std::uint8_t MifareClassicCard::increment(int block, std::uint32_t amount, std::uint32_t& result) {
    return change_value(block, amount, true, result);
}

std::uint8_t MifareClassicCard::decrement(int block, std::uint32_t amount, std::uint32_t& result) {
    return change_value(block, amount, false, result);
}

// Copies a value block. Both blocks need the decrement right, and both must be in the one open
// sector; a target elsewhere answers kNotAuthenticated. The target need not hold a value
// beforehand, and it takes over the source's address byte too.
std::uint8_t MifareClassicCard::restore_transfer(int from, int to) {
    std::lock_guard l(mutex_);
    if (Status s = may(from, Op::Decrement); s != kOk) return s;
    if (Status s = may(to, Op::Decrement); s != kOk) return s;
    if (from == trailer_of(sector_of(from)) || to == trailer_of(sector_of(to))) return kNotValueBlock;
    if (!value_format(blocks_[from])) return kNotValueBlock;
    blocks_[to] = blocks_[from];
    return kOk;
}

void MifareClassicCard::halt() {
    std::lock_guard l(mutex_);
    auth_.reset();
}

// Both changes of state drop the open sector, so a card that is activated again has to be
// authenticated anew.
void MifareClassicCard::activated() { halt(); }
void MifareClassicCard::deactivated() { halt(); }

// The raw block, without access checks and with the keys of a trailer visible. A number outside
// the card throws std::out_of_range.
Bytes MifareClassicCard::block(int number) const {
    std::lock_guard l(mutex_);
    return blocks_.at(static_cast<std::size_t>(number));
}

// Writes past the access rules, block 0 included. Shorter data is padded with zeros and longer
// data cut to 16 bytes.
void MifareClassicCard::set_block(int number, Bytes data) {
    std::lock_guard l(mutex_);
    data.resize(kBlockSize, 0x00);
    blocks_.at(static_cast<std::size_t>(number)) = std::move(data);
}

// Uses the block's own number as the address byte. Negative values are kept in two's complement:
// -1 is stored as FF FF FF FF, with 00 00 00 00 as its inverse.
void MifareClassicCard::set_value(int number, std::int32_t value) {
    set_block(number, value_block(static_cast<std::uint32_t>(value), static_cast<std::uint8_t>(number)));
}

std::optional<std::int32_t> MifareClassicCard::value(int number) const {
    std::lock_guard l(mutex_);
    const Bytes& b = blocks_.at(static_cast<std::size_t>(number));
    if (!value_format(b)) return std::nullopt;
    return static_cast<std::int32_t>(value_of(b));
}

// Stores the access bits as given; the consistency check is made in write(), not here.
void MifareClassicCard::set_trailer(int sector, const Key& a, std::array<std::uint8_t, 4> access, const Key& b) {
    set_block(trailer_of(sector), trailer(a, access, b));
}

std::optional<int> MifareClassicCard::authenticated_sector() const {
    std::lock_guard l(mutex_);
    if (!auth_) return std::nullopt;
    return auth_->sector;
}

std::unique_ptr<MifareClassicCard> make_mifare_classic_card(MifareClassicCard::Size size, Bytes serial) {
    return std::make_unique<MifareClassicCard>(size, std::move(serial));
}

std::unique_ptr<MifareClassicCard> make_sample_mifare_classic_card(std::uint8_t number) {
    auto card = make_mifare_classic_card(MifareClassicCard::Size::Classic1K, numbered({0xC1, 0x4D, 0x1F, 0x2A}, number));
    // 13 characters, so a space and two digits still fit the 16-byte block.
    std::string text = "tavcpl sample";
    if (number != 0) text.append(" ").append(std::to_string(number));
    card->set_block(4, Bytes(text.begin(), text.end()));
    // Blocks 4 and 5 both lie in sector 1, so one authentication reaches the text and the value.
    card->set_value(5, 100);
    return card;
}

// --------------------------------------------------------------- coupler

namespace {

constexpr std::uint8_t kClassMifare = 0x10;

constexpr std::uint8_t kCmdLoadKey = 0x01;
constexpr std::uint8_t kCmdSelect = 0x02;
constexpr std::uint8_t kCmdChangeKey = 0x03;
constexpr std::uint8_t kCmdDetect = 0x04;
constexpr std::uint8_t kCmdAuthenticate = 0x05;
constexpr std::uint8_t kCmdReadBlock = 0x06;
constexpr std::uint8_t kCmdReadSector = 0x07;
constexpr std::uint8_t kCmdWriteBlock = 0x08;
constexpr std::uint8_t kCmdHalt = 0x09;
constexpr std::uint8_t kCmdIncrement = 0x0A;
constexpr std::uint8_t kCmdDecrement = 0x0B;
constexpr std::uint8_t kCmdBackUpRestore = 0x0C;
constexpr std::uint8_t kCmdReadMultiple = 0x0D;
constexpr std::uint8_t kCmdSimpleWrite = 0x0E;
constexpr std::uint8_t kCmdReadSectorData = 0x0F;
constexpr std::uint8_t kCmdWriteSectorData = 0x10;

// The key load: 06 and a slot, then the key; or 0B and the key of the last
// slot, last byte first.
constexpr std::uint8_t kLoadIndexed = 0x06;
constexpr std::uint8_t kLoadLast = 0x0B;
constexpr std::size_t kStoreSlots = 32;
constexpr std::uint8_t kLastSlot = 31;
constexpr std::uint8_t kAnySlot = 0xFF;  // another name of the last slot

constexpr std::size_t kSectorRead = 64;
// 15 blocks are 240 bytes, and 241 with the status, which fits the one-byte count of the answer.
// 16 blocks would make 257.
constexpr std::size_t kMaxBlocksPerRead = 15;

using KeyStore = std::array<std::optional<MifareClassicCard::Key>, kStoreSlots>;
using Classic = MifareClassicCard;

// [count of what follows] [status] fields
Answer reply(Status status, const Bytes& fields = {}) {
    // The count includes the status: a 16-byte block is announced as 17. The longest sector answer
    // has 5 identity bytes, 240 data bytes and the status, 246 in all.
    return Answer::data(joined({lo(1 + fields.size()), status}, fields));
}

// Type and the four serial bytes, ahead of a sector command's data.
Bytes identity(const Classic& card) {
    Bytes id{card.sak()};
    // Pads a short serial with zeros and cuts a long one, so the data after it starts at a fixed
    // place.
    for (std::size_t i = 0; i < 4; ++i) id.push_back(i < card.serial().size() ? card.serial()[i] : 0x00);
    return id;
}

// For the commands that need a sector opened before. They do not wake a card, since activation
// drops the open sector.
Classic* active_card(CouplerState& s) { return s.field.active_as<Classic>(); }

// The active MIFARE card, or the first one in the field, woken up.
Classic* wake_card(CouplerState& s) { return s.field.wake<Classic>(); }

// A payload that starts with a count of the bytes after it.
bool counted(const Command& c, std::size_t count) {
    // For count 3 the payload is 03 and three more bytes. The size is compared first, so an empty
    // payload is refused before payload[0] is read.
    return c.payload.size() == count + 1 && c.payload[0] == count;
}

// Unknown bytes are stopped here, because authenticate() takes whatever is not type A as key B.
std::optional<Classic::KeyType> key_type(std::uint8_t b) {
    if (b == static_cast<std::uint8_t>(Classic::KeyType::A)) return Classic::KeyType::A;
    if (b == static_cast<std::uint8_t>(Classic::KeyType::B)) return Classic::KeyType::B;
    return std::nullopt;
}

std::optional<std::size_t> slot(std::uint8_t index) {
    if (index == kAnySlot) return kLastSlot;
    if (index < kStoreSlots) return index;
    return std::nullopt;
}

// Key type, sector, store slot at p[at..at+2]: opens the sector or says why not.
Status open_sector(Classic& card, const KeyStore& store, const Bytes& p, std::size_t at, int& sector) {
    // The caller has checked that p reaches at + 2. A bad argument or an empty slot returns before
    // the card is asked and leaves its open sector alone; a wrong key closes it.
    auto type = key_type(p[at]);
    auto index = slot(p[at + 2]);
    sector = p[at + 1];
    if (!type || !index || sector >= card.sectors()) return kBadArgument;
    if (!store[*index]) return kNoKey;
    return card.authenticate(sector, *type, *store[*index]);
}

Bytes le32_bytes(std::uint32_t v) {
    Bytes b;
    put_le(b, v, 4);
    return b;
}

// Blocks first to first + count - 1, one after the other, or the status of the first that does not read.
Status read_blocks(Classic& card, int first, int count, Bytes& data) {
    // The range may run out of the open sector: with sector 1 open, blocks 6 and 7 read but 8
    // answers kNotAuthenticated. Callers then drop the blocks gathered so far. A count of 0
    // succeeds with no data.
    for (int b = first; b < first + count; ++b) {
        Bytes block;
        if (Status st = card.read(b, block); st != kOk) return st;
        data.insert(data.end(), block.begin(), block.end());
    }
    return kOk;
}

Answer load_key(const Command& c, KeyStore& store) {
    const Bytes& p = c.payload;
    // 08 06 slot and six key bytes. The slot must be 0 to 31; the alias FF is not taken here,
    // unlike in the commands that use a key.
    if (counted(c, 8) && p[1] == kLoadIndexed && p[2] < kStoreSlots) {
        MifareClassicCard::Key k;
        std::copy(p.begin() + 3, p.end(), k.begin());
        store[p[2]] = k;
        return reply(kOk);
    }
    if (counted(c, 7) && p[1] == kLoadLast) {
        MifareClassicCard::Key k;
        // Turned round so that the store holds keys in the order of the trailer: 06 05 04 03 02 01
        // is stored as 01 02 03 04 05 06.
        std::reverse_copy(p.begin() + 2, p.end(), k.begin());
        store[kLastSlot] = k;
        return reply(kOk);
    }
    return reply(kBadArgument);
}

Answer select(const Command& c, CouplerState& s) {
    // The whole payload is the serial, with no count byte ahead, and must match in full length.
    // Cards of other kinds give a null cast and are passed over.
    Classic* found = dynamic_cast<Classic*>(s.field.find([&](const sim::Card& x) {
        auto* m = dynamic_cast<const Classic*>(&x);
        return m && m->serial() == c.payload;
    }));
    if (!found) return reply(kNoCard);
    s.field.activate(found);
    return reply(kOk, joined({found->sak()}, found->serial()));
}

Answer detect(const Command&, CouplerState& s) {
    Classic* card = wake_card(s);
    if (!card) return reply(kNoCard);
    return reply(kOk, identity(*card));
}

Answer authenticate(const Command& c, CouplerState& s, const KeyStore& store) {
    Classic* card = wake_card(s);
    if (!card) return reply(kNoCard);
    if (!counted(c, 3)) return reply(kBadArgument);
    int sector = 0;
    // The identity follows a failed authentication too, so the host learns which card refused.
    return reply(open_sector(*card, store, c.payload, 1, sector), identity(*card));
}

Answer read_sector(const Command& c, CouplerState& s, const KeyStore& store, bool dataOnly) {
    Classic* card = wake_card(s);
    if (!card) return reply(kNoCard);
    if (!counted(c, 3)) return reply(kBadArgument);
    int sector = 0;
    if (Status st = open_sector(*card, store, c.payload, 1, sector); st != kOk) return reply(st, identity(*card));
    int first = Classic::first_block(sector);
    // A plain read takes 64 / 16 = 4 blocks, which in a small sector includes the trailer; in a
    // large one they are the first four data blocks. The data read takes 3 or 15 blocks and leaves
    // out the trailer.
    int count = dataOnly ? Classic::blocks_in(sector) - 1 : static_cast<int>(kSectorRead / Classic::kBlockSize);
    Bytes data;
    if (Status st = read_blocks(*card, first, count, data); st != kOk) return reply(st, identity(*card));
    return reply(kOk, joined(identity(*card), data));
}

Answer write_sector(const Command& c, CouplerState& s, const KeyStore& store) {
    Classic* card = wake_card(s);
    if (!card) return reply(kNoCard);
    const Bytes& p = c.payload;
    // One block makes 1 + 3 + 16 = 20 bytes, with p[0] = 19. The size test comes first, so that
    // p[0] exists and p.size() - 4 cannot wrap below zero.
    if (p.size() < 4 || p[0] != p.size() - 1 || (p.size() - 4) % Classic::kBlockSize) return reply(kBadArgument);
    int sector = 0;
    if (Status st = open_sector(*card, store, p, 1, sector); st != kOk) return reply(st);
    int first = Classic::first_block(sector);
    // The cap keeps the trailer out of reach: four blocks sent to a small sector write three, and
    // the surplus is ignored.
    int count = std::min(static_cast<int>((p.size() - 4) / Classic::kBlockSize), Classic::blocks_in(sector) - 1);
    // Blocks written before a refusal stay written; nothing is rolled back.
    for (int i = 0; i < count; ++i) {
        auto from = p.begin() + 4 + static_cast<std::ptrdiff_t>(i * Classic::kBlockSize);
        if (Status st = card->write(first + i, Bytes(from, from + Classic::kBlockSize)); st != kOk) return reply(st);
    }
    return reply(kOk);
}

Answer change_key(const Command& c, CouplerState& s, const KeyStore& store) {
    Classic* card = wake_card(s);
    if (!card) return reply(kNoCard);
    // After the count come key type, sector and slot, then the 16 trailer bytes at 4 to 19, and
    // last a byte that must be a key type.
    if (!counted(c, 20) || !key_type(c.payload[20])) return reply(kBadArgument);
    int sector = 0;
    if (Status st = open_sector(*card, store, c.payload, 1, sector); st != kOk) return reply(st, identity(*card));
    // the trailer: new key A, access bits, new key B
    Bytes trailer(c.payload.begin() + 4, c.payload.begin() + 20);
    // write() still decides whether the key that opened the sector may change the trailer. The
    // store keeps the old key, so the new one has to be loaded before the sector is opened with
    // it.
    return reply(card->write(Classic::trailer_of(sector), trailer), identity(*card));
}

Answer read_block(const Command& c, CouplerState& s) {
    Classic* card = active_card(s);
    if (!card) return reply(kNoCard);
    if (!counted(c, 1)) return reply(kBadArgument);
    Bytes data;
    Status st = card->read(c.payload[1], data);
    return st == kOk ? reply(kOk, data) : reply(st);
}

Answer read_multiple(const Command& c, CouplerState& s) {
    Classic* card = active_card(s);
    if (!card) return reply(kNoCard);
    if (!counted(c, 2) || c.payload[2] > kMaxBlocksPerRead) return reply(kBadArgument);
    Bytes data;
    if (Status st = read_blocks(*card, c.payload[1], c.payload[2], data); st != kOk) return reply(st);
    return reply(kOk, data);
}

// The write command answers the block as the card now holds it.
Answer write_block(const Command& c, CouplerState& s, bool echo) {
    Classic* card = active_card(s);
    if (!card) return reply(kNoCard);
    if (!counted(c, 17)) return reply(kBadArgument);
    int block = c.payload[1];
    // Skipping the count and the block number leaves the 16 bytes that write() demands.
    Status st = card->write(block, std::span(c.payload).subspan(2));
    if (st != kOk || !echo) return reply(st);
    Bytes data;
    // Reading back goes through the access rules, so the echo of a trailer shows zeros for key A.
    card->read(block, data);
    return reply(kOk, data);
}

Answer value(const Command& c, CouplerState& s, bool up) {
    Classic* card = active_card(s);
    if (!card) return reply(kNoCard);
    if (!counted(c, 5)) return reply(kBadArgument);
    std::uint32_t result = 0;
    int block = c.payload[1];
    // Four bytes, lowest first, after the block number. 05 05 0A 00 00 00 as an increment on a
    // block 5 holding 100 answers 110 as 6E 00 00 00.
    std::uint32_t amount = le32(c.payload, 2);
    Status st = up ? card->increment(block, amount, result) : card->decrement(block, amount, result);
    return st == kOk ? reply(kOk, le32_bytes(result)) : reply(st);
}

Answer back_up(const Command& c, CouplerState& s) {
    Classic* card = active_card(s);
    if (!card) return reply(kNoCard);
    if (!counted(c, 2)) return reply(kBadArgument);
    // Source block first, then target.
    return reply(card->restore_transfer(c.payload[1], c.payload[2]));
}

// Succeeds with no active card as well. Afterwards block commands answer kNoCard until a card is
// selected or woken again.
Answer halt(const Command&, CouplerState& s) {
    if (Classic* card = active_card(s)) {
        card->halt();
        s.field.deactivate();
    }
    return reply(kOk);
}

}  // namespace

void install_mifare_classic(Coupler& coupler) {
    // The handlers hold the store by shared pointer, so it outlives this call. Each installation
    // makes its own store with empty slots, so keys loaded through one coupler are not seen by
    // another.
    auto store = std::make_shared<KeyStore>();
    coupler.on(kClassMifare, kCmdLoadKey, [store](const Command& c, CouplerState&) { return load_key(c, *store); });
    coupler.on(kClassMifare, kCmdSelect, select);
    coupler.on(kClassMifare, kCmdDetect, detect);
    coupler.on(kClassMifare, kCmdHalt, halt);
    coupler.on(kClassMifare, kCmdAuthenticate,
               [store](const Command& c, CouplerState& s) { return authenticate(c, s, *store); });
    coupler.on(kClassMifare, kCmdReadSector,
               [store](const Command& c, CouplerState& s) { return read_sector(c, s, *store, false); });
    coupler.on(kClassMifare, kCmdReadSectorData,
               [store](const Command& c, CouplerState& s) { return read_sector(c, s, *store, true); });
    coupler.on(kClassMifare, kCmdWriteSectorData,
               [store](const Command& c, CouplerState& s) { return write_sector(c, s, *store); });
    coupler.on(kClassMifare, kCmdChangeKey,
               [store](const Command& c, CouplerState& s) { return change_key(c, s, *store); });
    coupler.on(kClassMifare, kCmdReadBlock, read_block);
    coupler.on(kClassMifare, kCmdReadMultiple, read_multiple);
    coupler.on(kClassMifare, kCmdWriteBlock, [](const Command& c, CouplerState& s) { return write_block(c, s, true); });
    coupler.on(kClassMifare, kCmdSimpleWrite,
               [](const Command& c, CouplerState& s) { return write_block(c, s, false); });
    coupler.on(kClassMifare, kCmdIncrement, [](const Command& c, CouplerState& s) { return value(c, s, true); });
    coupler.on(kClassMifare, kCmdDecrement, [](const Command& c, CouplerState& s) { return value(c, s, false); });
    coupler.on(kClassMifare, kCmdBackUpRestore, back_up);
}

}  // namespace sim
