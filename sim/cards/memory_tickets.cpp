/*
 * Models memory tickets and the class 0x06 commands that reach them. A ticket guards its bytes,
 * key pair and halt mark with one mutex, so a change and the read after it are two separate steps.
 * Listed tickets are found by a list and made active by a select, a single ticket by its own
 * activation. The commands that follow work on the card active in the field and refuse a ticket of
 * the other kind, until a halt or release deactivates it.
 */
#include "memory_tickets.h"

#include <algorithm>
#include <string>

#include "../model/coupler.h"
#include "../model/payload.h"

namespace sim {

using namespace ticket_status;

// ----------------------------------------------------------------- ticket

MemoryTicket::MemoryTicket(Family family, Bytes serial)
    : family_(family), serial_(std::move(serial)), memory_(kMemorySize, 0x00) {}

std::uint8_t MemoryTicket::read(std::size_t at, std::size_t n, Bytes& out) const {
    std::lock_guard l(mutex_);
    if (!in_memory(at, n)) return kOutOfRange;
    out.assign(memory_.begin() + static_cast<std::ptrdiff_t>(at),
               memory_.begin() + static_cast<std::ptrdiff_t>(at + n));
    return kOk;
}

std::uint8_t MemoryTicket::update(std::size_t at, std::span<const std::uint8_t> data) {
    std::lock_guard l(mutex_);
    if (!in_memory(at, data.size())) return kOutOfRange;
    std::copy(data.begin(), data.end(), memory_.begin() + static_cast<std::ptrdiff_t>(at));
    return kOk;
}

// Bits can be set here but not cleared: 0x41 in memory and 0x02 written give 0x43, and a zero byte
// changes nothing. The range is checked first, so a refused write leaves no part behind.
std::uint8_t MemoryTicket::write(std::size_t at, std::span<const std::uint8_t> data) {
    std::lock_guard l(mutex_);
    if (!in_memory(at, data.size())) return kOutOfRange;
    for (std::size_t i = 0; i < data.size(); ++i) memory_[at + i] |= data[i];
    return kOk;
}

void MemoryTicket::set_key(std::uint8_t kif, std::uint8_t kvc) {
    std::lock_guard l(mutex_);
    key_ = {kif, kvc};
}

Bytes MemoryTicket::key() const {
    std::lock_guard l(mutex_);
    return key_;
}

bool MemoryTicket::halted() const {
    std::lock_guard l(mutex_);
    return halted_;
}

void MemoryTicket::set_halted(bool halted) {
    std::lock_guard l(mutex_);
    halted_ = halted;
}

Bytes MemoryTicket::memory() const {
    std::lock_guard l(mutex_);
    return memory_;
}

// Takes no lock of its own because update does. The status is dropped: data that does not fit
// leaves the memory unchanged without a sign.
void MemoryTicket::set_memory(std::size_t at, const Bytes& data) { update(at, data); }

std::unique_ptr<MemoryTicket> make_memory_ticket(MemoryTicket::Family family, Bytes serial) {
    return std::make_unique<MemoryTicket>(family, std::move(serial));
}

std::unique_ptr<MemoryTicket> make_sample_listed_ticket(std::uint8_t number) {
    auto t = make_memory_ticket(MemoryTicket::Family::ListedWritable, numbered({0x12, 0x34}, number));
    const std::string text = "TICKET";
    Bytes memory(text.begin(), text.end());
    // The number goes in as a raw byte, not a digit: for 3, offset 6 holds 0x03 after the six
    // letters.
    if (number != 0) memory.push_back(number);
    t->set_memory(0, memory);
    return t;
}

std::unique_ptr<MemoryTicket> make_sample_single_ticket(std::uint8_t number) {
    return make_memory_ticket(MemoryTicket::Family::Single, numbered({0x56, 0x78}, number));
}

// ---------------------------------------------------------------- coupler

namespace {

constexpr std::uint8_t kClassTickets = 0x06;

constexpr std::uint8_t kCmdActive = 0x01;
constexpr std::uint8_t kCmdRead = 0x02;
constexpr std::uint8_t kCmdUpdate = 0x03;
constexpr std::uint8_t kCmdRelease = 0x04;
constexpr std::uint8_t kCmdList = 0x20;
constexpr std::uint8_t kCmdSelect = 0x21;
constexpr std::uint8_t kCmdListedRead = 0x22;
constexpr std::uint8_t kCmdListedUpdate = 0x23;
constexpr std::uint8_t kCmdHalt = 0x24;
constexpr std::uint8_t kCmdWrite = 0x26;
constexpr std::uint8_t kCmdAuthenticate = 0x27;
constexpr std::uint8_t kCmdWriteKey = 0x28;

// Serials travel without a length, so a host has to cut the list reply into pieces of this size. A
// ticket made with a longer or shorter serial could not be selected.
constexpr std::size_t kSerialSize = 2;
constexpr std::size_t kCertificateSize = 4;

using Ticket = MemoryTicket;

// [count of what follows] [status] data
Answer reply(std::uint8_t status, const Bytes& data = {}) {
    return Answer::data(joined({lo(1 + data.size()), status}, data));
}

// A read, update or write that fails: the answer still has the one data
// byte the shortest answer of those commands carries.
Answer refusal(std::uint8_t status) { return reply(status, {0x00}); }

// The halt and the release: the status alone.
Answer status_only(std::uint8_t status) { return Answer::data({status}); }

// The ticket selected (listed families) or activated (single family).
Ticket* current(CouplerState& s, bool listed) {
    // Null stands for no active ticket, a card of another type, or a ticket of the other kind,
    // which keeps the single-ticket commands off listed tickets and the reverse.
    Ticket* t = s.field.active_as<Ticket>();
    return t && t->listed() == listed ? t : nullptr;
}

Answer list_tickets(const Command& c, CouplerState& s) {
    if (c.payload.size() != 1) return reply(kBadPayload);
    Bytes found;
    std::uint8_t count = 0;
    s.field.find([&](const Card& x) {
        auto* t = dynamic_cast<const Ticket*>(&x);
        if (t && t->listed() && !t->halted()) {
            found.insert(found.end(), t->serial().begin(), t->serial().end());
            ++count;
        }
        // False for every card keeps the search going, so the predicate collects serials instead
        // of choosing a card, and no ticket is activated.
        return false;
    });
    if (count == 0) return reply(kNoTicket, {0x00});
    return reply(kOk, joined({count}, found));
}

Answer select_ticket(const Command& c, CouplerState& s) {
    if (c.payload.size() != kSerialSize) return reply(kBadPayload);
    auto* t = dynamic_cast<Ticket*>(s.field.find([&](const Card& x) {
        auto* m = dynamic_cast<const Ticket*>(&x);
        return m && m->listed() && m->serial() == c.payload;
    }));
    if (!t) return reply(kNoTicket);
    // The search above accepts halted tickets too, so selecting one by its known serial brings it
    // back into later lists.
    t->set_halted(false);
    s.field.activate(t);
    return reply(kOk, t->serial());
}

Answer read_ticket(const Command& c, CouplerState& s, bool listed) {
    Ticket* t = current(s, listed);
    if (!t) return refusal(kNotSelected);
    if (c.payload.size() != 2) return refusal(kBadPayload);
    Bytes data;
    const std::uint8_t st = t->read(c.payload[0], c.payload[1], data);
    return st == kOk ? reply(kOk, data) : refusal(st);
}

// The bytes as the ticket holds them after a change at `at`.
Answer changed(const Ticket& t, std::uint8_t st, std::size_t at, std::size_t n) {
    if (st != kOk) return refusal(st);
    Bytes data;
    // Read back rather than echoed from the payload: after a write the stored bytes are the old
    // ones OR the new, so they may differ from what the host sent.
    t.read(at, n, data);
    return reply(kOk, data);
}

// add, n, then n bytes: an update replaces them, a write sets their bits.
Answer put(const Command& c, CouplerState& s, bool bits) {
    Ticket* t = current(s, true);
    if (!t) return refusal(kNotSelected);
    if (bits && t->family() != Ticket::Family::ListedWritable) return refusal(kNotSupported);
    const Bytes& p = c.payload;
    // The length byte must match what follows exactly: 10 02 AA BB passes, one byte more or less
    // is refused. The test for two bytes comes first because p[1] needs them.
    if (p.size() < 2 || p.size() != 2u + p[1]) return refusal(kBadPayload);
    auto data = std::span(p).subspan(2);
    return changed(*t, bits ? t->write(p[0], data) : t->update(p[0], data), p[0], p[1]);
}

// add, n, then two blocks of n bytes, one after the other.
Answer update_single(const Command& c, CouplerState& s) {
    Ticket* t = current(s, false);
    if (!t) return refusal(kNotSelected);
    const Bytes& p = c.payload;
    if (p.size() < 2 || p.size() != 2u + 2u * p[1]) return refusal(kBadPayload);
    // Both blocks are stored as one run: n = 4 takes a payload of 10 bytes, fills 8 from p[0] on,
    // and the reply carries all 8.
    return changed(*t, t->update(p[0], std::span(p).subspan(2)), p[0], 2u * p[1]);
}

Answer halt_ticket(const Command&, CouplerState& s) {
    Ticket* t = current(s, true);
    if (!t) return status_only(kNotSelected);
    // The mark hides the ticket from lists until a select clears it; deactivating makes the next
    // command on it answer kNotSelected.
    t->set_halted(true);
    s.field.deactivate();
    return status_only(kOk);
}

Answer active(const Command& c, CouplerState& s) {
    if (!c.payload.empty()) return reply(kBadPayload);
    auto* t = dynamic_cast<Ticket*>(s.field.find([](const Card& x) {
        auto* m = dynamic_cast<const Ticket*>(&x);
        return m && !m->listed();
    }));
    if (!t) return reply(kNoTicket);
    s.field.activate(t);
    return reply(kOk, t->serial());
}

Answer release(const Command&, CouplerState& s) {
    if (!current(s, false)) return status_only(kNotSelected);
    s.field.deactivate();
    return status_only(kOk);
}

// The SAM in the selected slot vouches for four bytes of the ticket: the
// certificate is those bytes mixed with the key's reference and version.
Answer authenticate(const Command& c, CouplerState& s) {
    Ticket* t = current(s, true);
    if (!t) return reply(kNotSelected);
    if (t->family() != Ticket::Family::ListedWritable) return reply(kNotSupported);
    if (c.payload.size() != 3) return reply(kBadPayload);
    // Slots count from 1, so the range is checked before the number less one serves as an index;
    // an empty slot is refused too.
    if (s.sam_slot < 1 || s.sam_slot > static_cast<int>(s.sams.size()) || !s.sams[s.sam_slot - 1])
        return reply(kNoSam);
    Bytes data;
    if (std::uint8_t st = t->read(c.payload[0], kCertificateSize, data); st != kOk) return reply(st);
    // Both payload bytes fold into one mask used for each byte: 0x21 and 0x01 give 0x20, so 54 49
    // 43 4B becomes 74 69 63 6B. The copy in data changes, not the ticket.
    for (std::uint8_t& b : data) b ^= static_cast<std::uint8_t>(c.payload[1] ^ c.payload[2]);
    return reply(kOk, data);
}

Answer write_key(const Command& c, CouplerState& s) {
    Ticket* t = current(s, true);
    if (!t) return reply(kNotSelected);
    if (t->family() != Ticket::Family::ListedWritable) return reply(kNotSupported);
    if (c.payload.size() != 2) return reply(kBadPayload);
    t->set_key(c.payload[0], c.payload[1]);
    return reply(kOk, c.payload);
}

}  // namespace

void install_memory_tickets(Coupler& coupler) {
    coupler.on(kClassTickets, kCmdActive, active);
    // The flag fixes which kind of ticket the shared handler accepts: 0x02 reads a single ticket,
    // 0x22 a listed one.
    coupler.on(kClassTickets, kCmdRead, [](const Command& c, CouplerState& s) { return read_ticket(c, s, false); });
    coupler.on(kClassTickets, kCmdUpdate, update_single);
    coupler.on(kClassTickets, kCmdRelease, release);
    coupler.on(kClassTickets, kCmdList, list_tickets);
    coupler.on(kClassTickets, kCmdSelect, select_ticket);
    coupler.on(kClassTickets, kCmdListedRead,
               [](const Command& c, CouplerState& s) { return read_ticket(c, s, true); });
    coupler.on(kClassTickets, kCmdListedUpdate, [](const Command& c, CouplerState& s) { return put(c, s, false); });
    coupler.on(kClassTickets, kCmdHalt, halt_ticket);
    coupler.on(kClassTickets, kCmdWrite, [](const Command& c, CouplerState& s) { return put(c, s, true); });
    coupler.on(kClassTickets, kCmdAuthenticate, authenticate);
    coupler.on(kClassTickets, kCmdWriteKey, write_key);
}

}  // namespace sim
