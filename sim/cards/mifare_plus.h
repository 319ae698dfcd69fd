// A MIFARE Plus card in security level 3 and the coupler's MIFARE Plus
// commands (class 0x13), whose cryptography the coupler's NXP SAM does.
//
//   coupler.add_card(sim::make_mifare_plus_card());
//   sim::install_mifare_plus(coupler, sam);
//
// The card has 32 sectors of 4 blocks (blocks 0 to 127) and an AES key A and
// B per sector at key block 0x4000 + 2 x sector (+1 for key B); a fresh card
// holds the key 00 01 … 0F everywhere. An authentication names the key block
// and a SAM key entry: it succeeds when the entry holds the card's key, and
// opens that sector for reads and writes until the next authentication or a
// reset of it. A key change writes the key of a SAM entry into a key block of
// the open sector.
//
// Every reply is: a count of the bytes after it counted with itself (4 and
// the data), the card status (mifare_plus_status), the SAM status, data.
// Payloads: 01/05 SAM entry, version, key block (high byte first), a length
// and that many bytes; 02 one byte; 03 mode, block (high first), count;
// 04 the same and count x 16 bytes; 06 four bytes and 16 bytes; 07 none.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "card.h"

namespace sim {

class Coupler;
class NxpSam;

namespace mifare_plus_status {
inline constexpr std::uint8_t kOk = 0x90;
inline constexpr std::uint8_t kAuthError = 0x06;     // wrong key, or the block's sector is not open
inline constexpr std::uint8_t kBlockError = 0x09;    // a block or key block beyond the card
inline constexpr std::uint8_t kLengthError = 0x0C;
inline constexpr std::uint8_t kNoCard = 0xFF;        // no MIFARE Plus card in the field
}  // namespace mifare_plus_status

class MifarePlusCard : public Card {
public:
    static constexpr std::size_t kBlockSize = 16;
    static constexpr int kBlocks = 128;
    static constexpr std::uint16_t kFirstKeyBlock = 0x4000;

    explicit MifarePlusCard(Bytes uid = {0x04, 0x3A, 0x91, 0x6C, 0x52, 0x2E, 0x80});

    std::uint8_t authenticate(std::uint16_t key_block, const Bytes& key);
    void reset_authentication();
    std::uint8_t read(int block, int count, Bytes& out) const;
    std::uint8_t write(int block, std::span<const std::uint8_t> data);
    std::uint8_t change_key(std::uint16_t key_block, const Bytes& key);

    Bytes block(int n) const;
    void set_block(int n, Bytes data);
    Bytes key(std::uint16_t key_block) const;
    std::optional<int> open_sector() const;
    const Bytes& uid() const { return uid_; }

    Protocol protocol() const override { return Protocol::IsoA; }
    std::uint8_t type_code() const override { return 0x20; }
    Bytes atr() const override { return uid_; }
    std::optional<Bytes> apdu(std::span<const std::uint8_t>) override { return std::nullopt; }
    void activated() override { reset_authentication(); }
    void deactivated() override { reset_authentication(); }

private:
    static std::optional<int> sector_of_key(std::uint16_t key_block);
    bool open(int block) const;

    mutable std::mutex mutex_;
    Bytes uid_;
    std::vector<Bytes> blocks_;
    std::map<std::uint16_t, Bytes> keys_;
    std::optional<int> open_;
};

std::unique_ptr<MifarePlusCard> make_mifare_plus_card(Bytes uid = {0x04, 0x3A, 0x91, 0x6C, 0x52, 0x2E, 0x80});

void install_mifare_plus(Coupler& coupler, std::shared_ptr<NxpSam> sam);

}  // namespace sim
