// SRx tickets and the coupler's SRx commands (class 0x06, commands 0x31 to
// 0x36).
//
// A ticket is a map of blocks in one of three layouts: 16 blocks of 2
// bytes; 16 blocks of 4 bytes and the system block 0xFF; 128 blocks of 4
// bytes and the system block. Byte addresses run through the blocks in
// order; the system block answers the addresses 1020 to 1023. The chip
// type the activation reports is the layout's number (0, 1, 2), the one the
// host names as its SrxType.
//
//   coupler.add_card(sim::make_srx_ticket(sim::SrxTicket::Layout::Blocks128x4));
//   sim::install_srx(coupler);
//
// Answers: [count of the bytes after it] [status] then the data (the
// activation: the chip type and the 8-byte identifier); the release answers
// the status alone. A write answers the bytes as the ticket now holds them.
// The coupler's SRx commands reach a ticket; its card hunt does not report
// one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "card.h"

namespace sim {

class Coupler;

namespace srx_status {
inline constexpr std::uint8_t kOk = 0x00;
inline constexpr std::uint8_t kNoTicket = 0x01;    // no SRx ticket in the field, or none activated
inline constexpr std::uint8_t kOutOfRange = 0x02;  // an address or block the layout lacks
inline constexpr std::uint8_t kBadPayload = 0x03;  // a payload of the wrong length
}  // namespace srx_status

class SrxTicket : public Card {
public:
    enum class Layout : std::uint8_t { Blocks16x2 = 0, Blocks16x4 = 1, Blocks128x4 = 2 };
    static constexpr std::uint8_t kSystemBlock = 0xFF;
    static constexpr std::uint16_t kSystemAddress = 1020;
    static constexpr std::uint8_t kNoChip = 0xFF;  // the chip type of an activation that found nothing

    SrxTicket(Layout layout, Bytes uid);

    Layout layout() const { return layout_; }
    std::uint8_t chip_type() const { return static_cast<std::uint8_t>(layout_); }
    std::size_t block_size() const;
    int blocks() const;
    bool has_system_block() const;
    const Bytes& uid() const { return uid_; }

    // Each returns an srx_status byte.
    std::uint8_t read_blocks(int first, int count, Bytes& out) const;
    std::uint8_t write_blocks(int first, std::span<const std::uint8_t> data);
    std::uint8_t read_bytes(std::size_t address, std::size_t count, Bytes& out) const;
    std::uint8_t write_bytes(std::size_t address, std::span<const std::uint8_t> data);

    Bytes block(int number) const;

    Protocol protocol() const override { return Protocol::Srx; }
    std::uint8_t type_code() const override { return chip_type(); }
    Bytes atr() const override { return uid_; }
    bool found_by(const Hunt&) const override { return false; }
    std::optional<Bytes> apdu(std::span<const std::uint8_t>) override { return std::nullopt; }

private:
    // The index in memory_ of a byte address or of a block's first byte.
    std::optional<std::size_t> byte_index(std::size_t address) const;
    std::optional<std::size_t> block_index(int block) const;

    mutable std::mutex mutex_;
    Layout layout_;
    Bytes uid_;
    Bytes memory_;  // the blocks in order, then the system block
};

std::unique_ptr<SrxTicket> make_srx_ticket(SrxTicket::Layout layout = SrxTicket::Layout::Blocks128x4,
                                           Bytes uid = {0xD0, 0x02, 0x1A, 0x00, 0x12, 0x34, 0x56, 0x78});

void install_srx(Coupler& coupler);

}  // namespace sim
