/*
 * Keeps a ticket's memory as one flat byte array and serves it to the coupler by block or by byte
 * address. The ticket methods turn a block number or address into an array index, under a lock,
 * and give back a status byte. The command handlers check the payload, call the ticket and wrap
 * status and data into an answer. An activation has to come first, because the read, write and
 * release handlers work on the active ticket and do not wake one.
 */
#include "srx.h"

#include <algorithm>

#include "../model/coupler.h"
#include "../model/payload.h"

namespace sim {

using namespace srx_status;

namespace {

constexpr std::size_t kSystemBlockSize = 4;

}  // namespace

// ----------------------------------------------------------------- ticket

SrxTicket::SrxTicket(Layout layout, Bytes uid) : layout_(layout), uid_(std::move(uid)) {
    // The system block's four bytes go after the main blocks: 16x2 takes 32 bytes, 16x4 takes 64 +
    // 4 = 68, and 128x4 takes 512 + 4 = 516.
    memory_.assign(block_size() * static_cast<std::size_t>(blocks()) + (has_system_block() ? kSystemBlockSize : 0),
                   0x00);
}

std::size_t SrxTicket::block_size() const { return layout_ == Layout::Blocks16x2 ? 2 : 4; }
int SrxTicket::blocks() const { return layout_ == Layout::Blocks128x4 ? 128 : 16; }
bool SrxTicket::has_system_block() const { return layout_ != Layout::Blocks16x2; }

// Main addresses map straight to the array, while the system block's are moved down to follow
// them. With 128 blocks of 4 bytes, address 1021 gives index 512 + 1 = 513, and 512 to 1019 give
// nullopt.
std::optional<std::size_t> SrxTicket::byte_index(std::size_t address) const {
    const std::size_t main = block_size() * static_cast<std::size_t>(blocks());
    if (address < main) return address;
    if (has_system_block() && address >= kSystemAddress && address < kSystemAddress + kSystemBlockSize)
        return main + (address - kSystemAddress);
    return std::nullopt;
}

std::optional<std::size_t> SrxTicket::block_index(int block) const {
    if (block >= 0 && block < blocks()) return static_cast<std::size_t>(block) * block_size();
    // Block 0xFF is stored right behind the last main block, at index 64 or 512, not at 255 times
    // the block size.
    if (has_system_block() && block == kSystemBlock) return block_size() * static_cast<std::size_t>(blocks());
    return std::nullopt;
}

std::uint8_t SrxTicket::read_blocks(int first, int count, Bytes& out) const {
    std::lock_guard l(mutex_);
    out.clear();
    for (int b = first; b < first + count; ++b) {
        auto at = block_index(b);
        // Blocks gathered before the bad one stay in out, so a caller has to look at the status
        // before using the data.
        if (!at) return kOutOfRange;
        out.insert(out.end(), memory_.begin() + static_cast<std::ptrdiff_t>(*at),
                   memory_.begin() + static_cast<std::ptrdiff_t>(*at + block_size()));
    }
    return kOk;
}

std::uint8_t SrxTicket::write_blocks(int first, std::span<const std::uint8_t> data) {
    std::lock_guard l(mutex_);
    const std::size_t size = block_size();
    if (data.size() % size) return kBadPayload;
    const int count = static_cast<int>(data.size() / size);
    // Every target block is checked before the first byte is copied, so a refused write leaves the
    // memory unchanged.
    for (int b = first; b < first + count; ++b)
        if (!block_index(b)) return kOutOfRange;
    for (int i = 0; i < count; ++i)
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(i * size), size,
                    memory_.begin() + static_cast<std::ptrdiff_t>(*block_index(first + i)));
    return kOk;
}

std::uint8_t SrxTicket::read_bytes(std::size_t address, std::size_t count, Bytes& out) const {
    std::lock_guard l(mutex_);
    out.clear();
    for (std::size_t a = address; a < address + count; ++a) {
        auto at = byte_index(a);
        if (!at) return kOutOfRange;
        out.push_back(memory_[*at]);
    }
    return kOk;
}

std::uint8_t SrxTicket::write_bytes(std::size_t address, std::span<const std::uint8_t> data) {
    std::lock_guard l(mutex_);
    // As in write_blocks, the whole range is checked first, which also lets the loop below
    // dereference byte_index without a test.
    for (std::size_t a = address; a < address + data.size(); ++a)
        if (!byte_index(a)) return kOutOfRange;
    for (std::size_t i = 0; i < data.size(); ++i) memory_[*byte_index(address + i)] = data[i];
    return kOk;
}

// Takes no lock itself because read_blocks locks the non-recursive mutex. A block the layout lacks
// gives an empty result.
Bytes SrxTicket::block(int number) const {
    Bytes out;
    read_blocks(number, 1, out);
    return out;
}

std::unique_ptr<SrxTicket> make_srx_ticket(SrxTicket::Layout layout, Bytes uid) {
    return std::make_unique<SrxTicket>(layout, std::move(uid));
}

// ---------------------------------------------------------------- coupler

namespace {

constexpr std::uint8_t kClassTickets = 0x06;
constexpr std::uint8_t kCmdActive = 0x31;
constexpr std::uint8_t kCmdReadBlock = 0x32;
constexpr std::uint8_t kCmdWriteBlock = 0x33;
constexpr std::uint8_t kCmdRelease = 0x34;
constexpr std::uint8_t kCmdRead = 0x35;
constexpr std::uint8_t kCmdWrite = 0x36;

// The count includes the status byte: four data bytes give a count of 5, and a bare refusal gives
// 01 and the status.
Answer reply(std::uint8_t status, const Bytes& data = {}) {
    return Answer::data(joined({lo(1 + data.size()), status}, data));
}

SrxTicket* active_ticket(CouplerState& s) { return s.field.active_as<SrxTicket>(); }

Answer activate(const Command& c, CouplerState& s) {
    // The failed answers still carry a chip type byte, kNoChip, in the place where a successful
    // one has the layout number.
    if (!c.payload.empty()) return reply(kBadPayload, {SrxTicket::kNoChip});
    SrxTicket* t = s.field.wake<SrxTicket>();
    if (!t) return reply(kNoTicket, {SrxTicket::kNoChip});
    return reply(kOk, joined({t->chip_type()}, t->uid()));
}

Answer read_blocks(const Command& c, CouplerState& s) {
    SrxTicket* t = active_ticket(s);
    if (!t) return reply(kNoTicket);
    if (c.payload.size() != 2) return reply(kBadPayload);
    Bytes data;
    const std::uint8_t st = t->read_blocks(c.payload[0], c.payload[1], data);
    return st == kOk ? reply(kOk, data) : reply(st);
}

Answer write_blocks(const Command& c, CouplerState& s) {
    SrxTicket* t = active_ticket(s);
    if (!t) return reply(kNoTicket);
    const Bytes& p = c.payload;
    // The payload is first block, block count, data. Two blocks of 4 bytes need 2 + 8 = 10 bytes.
    // The test for two bytes comes first because the unsigned subtraction would wrap on a shorter
    // payload.
    if (p.size() < 2 || p.size() - 2 != p[1] * t->block_size()) return reply(kBadPayload);
    if (std::uint8_t st = t->write_blocks(p[0], std::span(p).subspan(2)); st != kOk) return reply(st);
    Bytes data;
    t->read_blocks(p[0], p[1], data);
    return reply(kOk, data);
}

Answer read_bytes(const Command& c, CouplerState& s) {
    SrxTicket* t = active_ticket(s);
    if (!t) return reply(kNoTicket);
    // Two bytes of address, then one byte with the number of bytes to read.
    if (c.payload.size() != 3) return reply(kBadPayload);
    Bytes data;
    const std::uint8_t st = t->read_bytes(le16(c.payload, 0), c.payload[2], data);
    return st == kOk ? reply(kOk, data) : reply(st);
}

Answer write_bytes(const Command& c, CouplerState& s) {
    SrxTicket* t = active_ticket(s);
    if (!t) return reply(kNoTicket);
    const Bytes& p = c.payload;
    // Here the third byte counts data bytes, not blocks, so five bytes of data make a payload of
    // eight.
    if (p.size() < 3 || p.size() - 3 != p[2]) return reply(kBadPayload);
    const std::size_t address = le16(p, 0);
    if (std::uint8_t st = t->write_bytes(address, std::span(p).subspan(3)); st != kOk) return reply(st);
    Bytes data;
    t->read_bytes(address, p[2], data);
    return reply(kOk, data);
}

Answer release(const Command& c, CouplerState& s) {
    // Release takes exactly one zero byte and checks it before looking for a ticket, the reverse
    // of the read and write handlers. Its answers bypass reply() because they carry no count.
    if (c.payload != Bytes{0x00}) return Answer::data({kBadPayload});
    if (!active_ticket(s)) return Answer::data({kNoTicket});
    s.field.deactivate();
    return Answer::data({kOk});
}

}  // namespace

void install_srx(Coupler& coupler) {
    coupler.on(kClassTickets, kCmdActive, activate);
    coupler.on(kClassTickets, kCmdReadBlock, read_blocks);
    coupler.on(kClassTickets, kCmdWriteBlock, write_blocks);
    coupler.on(kClassTickets, kCmdRelease, release);
    coupler.on(kClassTickets, kCmdRead, read_bytes);
    coupler.on(kClassTickets, kCmdWrite, write_bytes);
}

}  // namespace sim
