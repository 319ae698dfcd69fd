// MIFARE Ultralight, Ultralight C and Ultralight EV1 tags and the coupler's
// Ultralight commands (class 0x16).
//
//   auto& tag = coupler.add_card(sim::make_ultralight_tag(sim::UltralightTag::Kind::EV1));
//   sim::install_ultralight(coupler, sam);
//
// A tag keeps its pages of four bytes. Pages 0 and 1 hold the serial number
// and are never written. An Ultralight has 16 pages; an Ultralight C 48,
// its 3DES key in pages 44 to 47 (write only), and authenticates with a key
// entry of the coupler's SAM that holds the same key. An EV1 has 20 pages,
// the last four its configuration (AUTH0 in byte 3 of page 16, the PROT bit
// in byte 0 of page 17, the password in page 18, the PACK in page 19; the
// password and PACK read as zeros), three 24-bit counters with their
// tearing flags (0xBD: the last increment completed), and an 8-byte
// version. From page AUTH0 on, writes (and reads when PROT is set) need the
// password authentication.
//
// Every reply is: a count of the status and the data after it, the tag
// status (ultralight_status below), then the data: 16 bytes for a read, the
// PACK, the counter most significant byte first, the version, the tearing
// flag. The Ultralight C commands answer the tag status and the SAM status;
// the password creation the SAM status, the password and the PACK.
// Payloads: 00 identify: one byte; 22 read: page, then 0 for four pages or
// the last page of a longer read; 23 write: page, length (a multiple of 4),
// the bytes; 24/25 Ultralight C: SAM entry, its version, a length and the
// diversification bytes (25 writes the entry's key into the tag); 26
// password (4); 27 counter; 28 counter and the amount, most significant
// first; 29 none; 2A counter; 2B SAM entry, version, a length and the
// tag's diversification input.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "card.h"

namespace sim {

class Coupler;
class NxpSam;

namespace ultralight_status {
inline constexpr std::uint8_t kOk = 0x00;
inline constexpr std::uint8_t kNoTag = 0x01;          // no tag of the kind the command needs
inline constexpr std::uint8_t kNak = 0x02;            // a page or counter beyond the tag, a counter overflow
inline constexpr std::uint8_t kAuthRequired = 0x03;   // the page needs the password (or 3DES) first
inline constexpr std::uint8_t kAuthFailed = 0x04;     // wrong password, or the SAM's key is not the tag's
inline constexpr std::uint8_t kBadLength = 0x05;
}  // namespace ultralight_status

class UltralightTag : public Card {
public:
    enum class Kind { Ultralight, UltralightC, EV1 };
    static constexpr std::size_t kPageSize = 4;
    static constexpr std::uint8_t kTearingValid = 0xBD;

    explicit UltralightTag(Kind kind, Bytes serial = {0x04, 0xE1, 0x5C, 0x7A, 0x21, 0x3B, 0x80});

    Kind kind() const { return kind_; }
    int pages() const;

    // The tag's answers to the coupler. Each returns an ultralight_status byte.
    std::uint8_t read(int page, int last, Bytes& out) const;
    std::uint8_t write(int page, std::span<const std::uint8_t> data);
    std::uint8_t password_auth(std::span<const std::uint8_t> password, Bytes& pack);
    std::uint8_t read_counter(int n, std::uint32_t& value) const;
    std::uint8_t increment_counter(int n, std::uint32_t amount);
    std::uint8_t tearing(int n, std::uint8_t& flag) const;
    std::uint8_t version(Bytes& out) const;
    // Ultralight C: the 3DES authentication with a key, and a new key.
    std::uint8_t authenticate_c(const Bytes& key);
    std::uint8_t write_key(const Bytes& key);

    // What tests set up and look at.
    Bytes page(int n) const;
    void set_page(int n, Bytes data);
    // EV1: the password and PACK, and the first protected page (0xFF: none).
    void set_password(std::array<std::uint8_t, 4> password, std::array<std::uint8_t, 2> pack);
    void protect_from(std::uint8_t auth0, bool reads_too);
    std::uint32_t counter(int n) const;
    void set_counter(int n, std::uint32_t value);
    void tear(int n);  // the counter's last increment was cut off
    bool authenticated() const;
    Bytes key() const;  // Ultralight C
    const Bytes& serial() const { return serial_; }

    Protocol protocol() const override { return Protocol::IsoA; }
    std::uint8_t type_code() const override { return 0x00; }  // its SAK
    Bytes atr() const override { return serial_; }
    std::optional<Bytes> apdu(std::span<const std::uint8_t>) override { return std::nullopt; }
    void activated() override;
    void deactivated() override;

private:
    bool protected_page(int page, bool writing) const;
    int config_page() const;
    // What an EV1 counter command answers when it cannot run: not an EV1
    // tag, or no such counter; kOk when it can. The caller holds the lock.
    std::uint8_t counter_refusal(int n) const;

    mutable std::mutex mutex_;
    Kind kind_;
    Bytes serial_;
    std::vector<Bytes> pages_;
    std::array<std::uint32_t, 3> counters_{};
    std::array<std::uint8_t, 3> tearing_{kTearingValid, kTearingValid, kTearingValid};
    bool authenticated_ = false;
};

std::unique_ptr<UltralightTag> make_ultralight_tag(UltralightTag::Kind kind,
                                                   Bytes serial = {0x04, 0xE1, 0x5C, 0x7A, 0x21, 0x3B, 0x80});

// The coupler's class 0x16 commands, with the SAM for the Ultralight C and
// the password creation.
void install_ultralight(Coupler& coupler, std::shared_ptr<NxpSam> sam);

}  // namespace sim
