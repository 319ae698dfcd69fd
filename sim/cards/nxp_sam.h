// The NXP SAM at the coupler and what the coupler does with it: MIFARE
// Classic authentication, reads, writes, value operations and key changes
// with the SAM's keys (class 0x14), and the DESFire SAM commands (class 0x11,
// commands 0x22 to 0x27). The MIFARE Plus and Ultralight families use the
// same SAM for their cryptography (mifare_plus.h, ultralight.h).
//
//   auto sam = std::make_shared<sim::NxpSam>();
//   sam->set_mifare_entry(2, keyA, keyB);
//   sim::install_nxp_sam(coupler, sam);
//
// Key entries hold keys and a version; no cryptography is modelled: the SAM
// "authenticates" by comparing its key with the card's. Its statuses are
// nxp_sam_status below, high byte first on the line.
//
// Class 0x14 replies: a count of the bytes after it, the card status
// (mifare_status of mifare_classic.h), the SAM status, then the write status
// (0x0A acknowledged, 0x04 refused) of the writing commands or the 16 bytes
// of a read. The kill command answers its SAM status alone. Payloads:
//   01/02 authenticate  entry, version, key A/B, block, two options
//   03 read             block
//   04 write            block, 16 bytes
//   05 change key       entry of the new keys, version, option, access bits (4),
//                       trailer block, two options: writes key A, access bits,
//                       key B of the entry to the trailer of the open sector
//   06/07 value         block, 4 bytes least significant first
//   08 back-up          source, destination
//   09 kill             none: the SAM forgets the authentication
// Class 0x11 replies: a count of the bytes after it, the SAM status, data.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "../bytes.h"

namespace sim {

class Coupler;

namespace nxp_sam_status {
inline constexpr std::uint16_t kOk = 0x9000;
inline constexpr std::uint16_t kWrongLength = 0x6700;
inline constexpr std::uint16_t kNotAuthenticated = 0x6985;  // no authentication to build on
inline constexpr std::uint16_t kAuthFailed = 0x6982;        // the card did not take the SAM's key
inline constexpr std::uint16_t kCryptoDisabled = 0x6986;    // the host disabled the function
inline constexpr std::uint16_t kNoEntry = 0x6A82;           // no such key entry or counter
inline constexpr std::uint16_t kWrongVersion = 0x6A88;      // the entry holds another key version

// What the SAM says of the entry a command names and the key version the
// command expects of it: no such entry, another version, or kOk.
template <class Entry>
std::uint16_t entry_check(const std::optional<Entry>& e, std::uint8_t version) {
    if (!e) return kNoEntry;
    return e->version == version ? kOk : kWrongVersion;
}
}  // namespace nxp_sam_status

class NxpSam {
public:
    using MifareKey = std::array<std::uint8_t, 6>;

    struct KeyEntry {
        Bytes key;                 // 16 bytes: AES, or 3DES for the Ultralight C
        std::uint8_t version = 0;
        std::uint8_t kuc = 0xFF;   // its key usage counter, 0xFF: none
    };
    struct MifareEntry {
        MifareKey a, b;
        std::uint8_t version = 0;
    };

    NxpSam();

    void set_entry(std::uint8_t number, KeyEntry entry);
    std::optional<KeyEntry> entry(std::uint8_t number) const;
    void set_mifare_entry(std::uint8_t number, MifareKey a, MifareKey b, std::uint8_t version = 0);
    std::optional<MifareEntry> mifare_entry(std::uint8_t number) const;
    // A key usage counter: its limit and value.
    void set_kuc(std::uint8_t number, std::uint32_t limit, std::uint32_t value);

    // The SAM's answers. What it tells about an entry is the entry's
    // version and counter, never its key.
    Bytes version() const;
    std::uint16_t key_entry(std::uint8_t number, Bytes& out) const;
    std::uint16_t kuc_entry(std::uint8_t number, Bytes& out) const;
    std::uint16_t select_application(std::uint32_t aid);
    std::uint16_t load_init_vector(const Bytes& iv);
    std::uint16_t disable_crypto(std::uint16_t mask);

    // The EV1 password and PACK the SAM derives from an entry's key and the
    // tag's diversification input.
    std::uint16_t diversified_password(std::uint8_t number, std::uint8_t version, const Bytes& input,
                                       Bytes& password, Bytes& pack) const;
    static void derive(const Bytes& key, const Bytes& input, Bytes& password, Bytes& pack);

    // What tests look at.
    std::uint32_t selected_application() const;
    Bytes init_vector() const;
    std::uint16_t disabled_crypto() const;

private:
    mutable std::mutex mutex_;
    std::map<std::uint8_t, KeyEntry> entries_;
    std::map<std::uint8_t, MifareEntry> mifare_;
    std::map<std::uint8_t, std::pair<std::uint32_t, std::uint32_t>> kucs_;
    std::uint32_t application_ = 0;
    Bytes iv_ = Bytes(8, 0);
    std::uint16_t disabled_ = 0;
};

// The SAM of the default coupler: MIFARE entry 1 holding the transport keys
// (FF FF FF FF FF FF), AES entry 2 (00 01 02 … 0F) and 3DES entry 3 (the
// Ultralight C's factory key "BREAKMEIFYOUCAN!"), key usage counter 0.
std::shared_ptr<NxpSam> make_sample_nxp_sam();

// The coupler's class 0x14 commands and its DESFire SAM commands.
void install_nxp_sam(Coupler& coupler, std::shared_ptr<NxpSam> sam);

}  // namespace sim
