// The pseudo-APDUs of class FF that PC/SC readers answer themselves for the
// contactless card in their field: GET DATA (its UID, its historical
// bytes), LOAD KEYS, GENERAL AUTHENTICATE, READ BINARY and UPDATE BINARY of
// MIFARE Classic blocks and Ultralight pages. The card itself is reached
// through CardAccess, which the driver implements over the library.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tavcpl::ifd {

// What a pseudo-APDU needs of the card in the field and of the coupler.
class CardAccess {
public:
    virtual ~CardAccess() = default;

    enum class Kind { Iso14443_4, MifareClassic, Ultralight, Other };
    virtual Kind kind() const = 0;
    virtual std::vector<std::uint8_t> uid() const = 0;
    virtual std::vector<std::uint8_t> historical() const = 0;

    // The outcome of a call that reaches the card or the coupler.
    enum class Outcome {
        Done,
        Refused,       // the card or the coupler said no (a wrong key, a block it does not have)
        Failed,        // no answer, the card left the field
    };
    // A key into a reader key slot of the coupler. The key is never logged.
    virtual Outcome load_key(std::uint8_t slot, std::span<const std::uint8_t> key) = 0;
    // MIFARE Classic: authenticates the sector of block with key A or B of
    // the reader key slot.
    virtual Outcome authenticate(std::uint8_t block, bool keyB, std::uint8_t slot) = 0;
    // MIFARE Classic: 16 bytes of block; Ultralight: the 4 bytes of page and
    // the pages after it, as many as length asks (16 at most per read).
    virtual Outcome read(std::uint8_t address, std::uint8_t length, std::vector<std::uint8_t>& data) = 0;
    // MIFARE Classic: one block of 16 bytes; Ultralight: one page of 4.
    virtual Outcome write(std::uint8_t address, std::span<const std::uint8_t> data) = 0;
};

// The answer to a pseudo-APDU (data, then SW1 SW2), or nothing when apdu
// is not one (its class is not FF): it then goes to the card.
std::optional<std::vector<std::uint8_t>> answer_pseudo_apdu(CardAccess& card, std::span<const std::uint8_t> apdu);

}  // namespace tavcpl::ifd
