// Memory tickets and the coupler's ticket commands (class 0x06, commands
// 0x01 to 0x04 and 0x20 to 0x28).
//
// Three families share one card: listed tickets, which the coupler lists by
// their two-byte serial numbers and selects one at a time (the writable
// family also takes bit-setting writes, SAM-backed authentication and key
// writing), and the single ticket the coupler activates by itself. A ticket
// holds a small memory addressed by byte.
//
//   auto& t = coupler.add_card(sim::make_memory_ticket(sim::MemoryTicket::Family::ListedWritable, {0x12, 0x34}));
//   sim::install_memory_tickets(coupler);
//
// Answers: [count of the bytes after it] [status] then the data; the halt
// and release answer the status alone. A selection answers the serial
// number, a read the bytes asked for, an update or write the bytes as the
// ticket now holds them, the list the number of tickets and their serials.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "card.h"

namespace sim {

class Coupler;

// Status bytes of the coupler's ticket commands.
namespace ticket_status {
inline constexpr std::uint8_t kOk = 0x00;
inline constexpr std::uint8_t kNoTicket = 0x01;      // no ticket of the family in the field, or no such serial
inline constexpr std::uint8_t kOutOfRange = 0x02;    // bytes beyond the ticket's memory
inline constexpr std::uint8_t kNotSelected = 0x03;   // no ticket selected or activated
inline constexpr std::uint8_t kNotSupported = 0x04;  // the ticket's family has no such command
inline constexpr std::uint8_t kNoSam = 0x05;         // the authentication needs a SAM in the selected slot
inline constexpr std::uint8_t kBadPayload = 0x06;    // a payload of the wrong length
}  // namespace ticket_status

class MemoryTicket : public Card {
public:
    enum class Family {
        Listed,          // list, select, read, update, halt
        ListedWritable,  // the same, and write, authenticate, write key
        Single,          // activate, read, update, release
    };
    static constexpr std::size_t kMemorySize = 64;
    static constexpr std::uint8_t kTypeCode = 0x0B;  // what a hunt with the ticket setting reports

    MemoryTicket(Family family, Bytes serial);

    Family family() const { return family_; }
    bool listed() const { return family_ != Family::Single; }
    const Bytes& serial() const { return serial_; }

    // The ticket's answers to the coupler; each returns a ticket_status byte.
    std::uint8_t read(std::size_t at, std::size_t n, Bytes& out) const;
    std::uint8_t update(std::size_t at, std::span<const std::uint8_t> data);  // replaces the bytes
    std::uint8_t write(std::size_t at, std::span<const std::uint8_t> data);   // sets bits, never clears them
    void set_key(std::uint8_t kif, std::uint8_t kvc);
    Bytes key() const;  // kif and kvc of the key written last; empty when none
    bool halted() const;
    void set_halted(bool halted);

    // What tests set up and look at.
    Bytes memory() const;
    void set_memory(std::size_t at, const Bytes& data);

    Protocol protocol() const override { return Protocol::Ticket; }
    std::uint8_t type_code() const override { return kTypeCode; }
    Bytes atr() const override { return serial_; }
    std::optional<Bytes> apdu(std::span<const std::uint8_t>) override { return std::nullopt; }

private:
    // Whether n bytes from at lie inside the memory, without overflow.
    bool in_memory(std::size_t at, std::size_t n) const { return at <= memory_.size() && n <= memory_.size() - at; }

    mutable std::mutex mutex_;
    Family family_;
    Bytes serial_;
    Bytes memory_;
    Bytes key_;
    bool halted_ = false;
};

std::unique_ptr<MemoryTicket> make_memory_ticket(MemoryTicket::Family family, Bytes serial = {0x12, 0x34});

// The tickets of the default coupler: a writable listed ticket with serial
// 12 34 and "TICKET" at address 0, and a single ticket with serial 56 78.
// Those of the n-th of several couplers (number n not 0) have their
// serial's last byte under n (numbered()), and the listed one "TICKET" and n.
std::unique_ptr<MemoryTicket> make_sample_listed_ticket(std::uint8_t number = 0);
std::unique_ptr<MemoryTicket> make_sample_single_ticket(std::uint8_t number = 0);

void install_memory_tickets(Coupler& coupler);

}  // namespace sim
