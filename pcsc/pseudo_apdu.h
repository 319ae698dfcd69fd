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
// is not one (its class is not FF, or it is empty): it then goes to the card.
//
// Short APDUs only; the checks go in this order, the first that fails
// answers:
//   - fewer than 4 bytes: 67 00;
//   - an INS other than CA 82 86 88 B0 D6: 6D 00 (INS not supported);
//   - lengths that do not add up (Lc past the bytes there, bytes past Lc and
//     Le, Lc 00): 67 00;
//   - P1/P2 not among those below: 6B 00;
//   - a command not for the card in the field: 6A 81 (function not
//     supported);
//   - Lc/Le absent, or not the command's: 67 00 (READ BINARY: 6C 10);
//   - a value in the data that is not one (key type, key slot, version,
//     block): 6A 80;
//   - then the card, through CardAccess.
//
// GET DATA FF CA P1 00 Le, P1 00 the UID, P1 01 the historical bytes (ISO
//   14443-4 cards only, else 6A 81); other P1: 6B 00. Le 00: all of it,
//   90 00; Le shorter than the data: 6C and its length; Le as long: 90 00;
//   Le longer: all of it, 62 82. Data of more than 256 bytes: 64 00. A UID
//   the coupler did not hand over: 6A 81.
// LOAD KEYS FF 82 P1 P2 06 <key>: P1 00 (volatile) or 20 (non-volatile),
//   alike; P2 the reader key slot, 00 to 1F. Done: 90 00; refused or
//   failed: 63 00.
// GENERAL AUTHENTICATE FF 86 00 00 05 01 00 <block> <key type> <slot>, and
//   its short form FF 88 00 <block> <key type> <slot> (6 bytes exactly):
//   MIFARE Classic only; key type 60 (A) or 61 (B); slot 00 to 1F. Done:
//   90 00; refused or failed: 63 00.
// READ BINARY FF B0 00 <block/page> Le: MIFARE Classic, Le 00 or 10: the
//   16 bytes of the block; Ultralight, Le 00 or 10: 16 bytes from the page
//   (4 pages), Le 04: the page. Another Le: 6C 10. Refused (not
//   authenticated, a block it keeps): 69 82; failed, or an answer not of the
//   length asked: 64 00 (nothing was changed).
// UPDATE BINARY FF D6 00 <block/page> Lc <data>: MIFARE Classic 16 bytes,
//   Ultralight 4; another Lc, or an Le after them: 67 00. Done: 90 00;
//   refused: 69 82; failed: 65 81 (the block may have been written in
//   part).
std::optional<std::vector<std::uint8_t>> answer_pseudo_apdu(CardAccess& card, std::span<const std::uint8_t> apdu);

}  // namespace tavcpl::ifd
