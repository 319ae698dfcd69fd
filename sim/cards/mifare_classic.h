// A MIFARE Classic card (1K or 4K) and the coupler's MIFARE commands with
// keys from its own key store (class 0x10).
//
// The card keeps its blocks, checks keys by comparing them with the sector
// trailer (no cryptography: the coupler authenticates, and that is what is
// modelled) and obeys the access bits of the trailer for reads, writes and
// value operations. A 1K card has 16 sectors of 4 blocks; a 4K card adds 8
// sectors of 16 blocks from block 128 on. A fresh card has the transport
// configuration: keys FF FF FF FF FF FF, access bits FF 07 80 69.
//
//   auto& card = coupler.add_card(sim::make_mifare_classic_card());
//   sim::install_mifare_classic(coupler);
//
// Every reply of the coupler's MIFARE commands is: a count of the bytes
// after it, the status (mifare_status below), then the command's fields.
// Commands that name a sector and a key (authenticate, sector reads and
// writes, key change) wake a MIFARE card in the field if none is active and
// answer its type (its SAK: 0x08 1K, 0x18 4K) and four serial bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "card.h"

namespace sim {

class Coupler;

// Status bytes of the coupler's MIFARE commands.
namespace mifare_status {
inline constexpr std::uint8_t kOk = 0x00;
inline constexpr std::uint8_t kNoCard = 0x01;            // no MIFARE Classic card in the field
inline constexpr std::uint8_t kAuthFailed = 0x02;        // the key does not open the sector
inline constexpr std::uint8_t kNotAuthenticated = 0x03;  // the block's sector is not open
inline constexpr std::uint8_t kAccessDenied = 0x04;      // the access bits forbid it with this key
inline constexpr std::uint8_t kNotValueBlock = 0x05;     // the block is not in value-block format
inline constexpr std::uint8_t kBadArgument = 0x06;       // a block or sector beyond the card, a bad payload
inline constexpr std::uint8_t kNoKey = 0x07;             // the key store slot is empty
}  // namespace mifare_status

class MifareClassicCard : public Card {
public:
    enum class Size { Classic1K, Classic4K };
    enum class KeyType : std::uint8_t { A = 0x0A, B = 0x0B };
    using Key = std::array<std::uint8_t, 6>;

    static constexpr std::size_t kBlockSize = 16;
    static constexpr Key kTransportKey = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    static constexpr std::array<std::uint8_t, 4> kTransportAccess = {0xFF, 0x07, 0x80, 0x69};
    // Data blocks read and written by anybody with key A or B, trailer keys
    // written with key B only, key B never readable.
    static constexpr std::array<std::uint8_t, 4> kKeyBAccess = {0x7F, 0x07, 0x88, 0x69};

    explicit MifareClassicCard(Size size = Size::Classic1K, Bytes serial = {0xC1, 0x4D, 0x1F, 0x2A});

    // Geometry.
    int sectors() const;
    int blocks() const;
    static int first_block(int sector);
    static int blocks_in(int sector);
    static int sector_of(int block);
    static int trailer_of(int sector);

    // The card's answers to the coupler. Each returns a mifare_status byte.
    std::uint8_t authenticate(int sector, KeyType type, const Key& key);
    std::uint8_t read(int block, Bytes& out);  // a trailer reads with its keys hidden where the bits say so
    std::uint8_t write(int block, std::span<const std::uint8_t> data);
    std::uint8_t increment(int block, std::uint32_t amount, std::uint32_t& result);
    std::uint8_t decrement(int block, std::uint32_t amount, std::uint32_t& result);
    std::uint8_t restore_transfer(int from, int to);
    void halt();

    // What tests set up and look at, whatever the keys.
    Bytes block(int number) const;
    void set_block(int number, Bytes data);
    // A value block: the value, its complement, the value, and the address byte four times.
    void set_value(int number, std::int32_t value);
    std::optional<std::int32_t> value(int number) const;
    void set_trailer(int sector, const Key& a, std::array<std::uint8_t, 4> access, const Key& b);
    std::optional<int> authenticated_sector() const;

    std::uint8_t sak() const;
    const Bytes& serial() const { return serial_; }

    Protocol protocol() const override { return Protocol::IsoA; }
    std::uint8_t type_code() const override { return sak(); }
    // What a hunt reports for a card without ISO/IEC 14443-4: its serial number.
    Bytes atr() const override { return serial_; }
    // A MIFARE Classic card is found by the MIFARE setting of a hunt only.
    bool found_by(const Hunt& h) const override { return h.mifare != 0; }
    // It knows no APDUs.
    std::optional<Bytes> apdu(std::span<const std::uint8_t>) override { return std::nullopt; }
    void activated() override;
    void deactivated() override;

private:
    enum class Op { Read, Write, Increment, Decrement };
    struct Auth {
        int sector;
        KeyType type;
    };

    bool allowed(int block, Op op) const;
    // The 3-bit access condition of a block's group in its sector.
    int condition(int block) const;
    std::uint8_t may(int block, Op op) const;
    std::uint8_t change_value(int block, std::uint32_t amount, bool up, std::uint32_t& result);

    mutable std::mutex mutex_;
    Size size_;
    Bytes serial_;
    std::vector<Bytes> blocks_;
    std::optional<Auth> auth_;
};

std::unique_ptr<MifareClassicCard> make_mifare_classic_card(
    MifareClassicCard::Size size = MifareClassicCard::Size::Classic1K, Bytes serial = {0xC1, 0x4D, 0x1F, 0x2A});

// The card of the default coupler: a 1K card with the transport keys,
// block 4 holding "tavcpl sample" and block 5 a value block of 100. The
// n-th of several couplers' card (number n not 0) has its serial's last
// byte under n (numbered()) and "tavcpl sample n" in block 4.
std::unique_ptr<MifareClassicCard> make_sample_mifare_classic_card(std::uint8_t number = 0);

// The coupler's class 0x10 commands and its key store of 32 slots (slot 31
// is also reached as 0xFF), empty at the start.
void install_mifare_classic(Coupler& coupler);

}  // namespace sim
