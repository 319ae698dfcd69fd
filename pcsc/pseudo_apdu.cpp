// The class FF pseudo-APDUs, answered by the reader for the card in its
// field. Only short APDUs are taken: every Lc and Le is checked against the
// bytes actually there before anything is read, and every answer is built
// from lengths checked to fit it. Keys go from the APDU to load_key and
// nowhere else.
#include "pseudo_apdu.h"

#include <cstddef>

namespace tavcpl::ifd {

namespace {

using Answer = std::vector<std::uint8_t>;

constexpr std::uint8_t kClass = 0xFF;

enum Ins : std::uint8_t {
    kGetData = 0xCA,
    kLoadKeys = 0x82,
    kGeneralAuthenticate = 0x86,
    kAuthenticateShort = 0x88,
    kReadBinary = 0xB0,
    kUpdateBinary = 0xD6,
};

// The status words, SW1 high.
enum Sw : std::uint16_t {
    kDone = 0x9000,
    kEndBeforeLe = 0x6282,       // fewer bytes than Le asked: all there is, given
    kNoInformation = 0x6300,     // a key load or an authentication that did not happen
    kExecutionError = 0x6400,    // a read the card did not answer; nothing changed
    kMemoryFailure = 0x6581,     // a write the card did not confirm
    kWrongLength = 0x6700,       // Lc/Le absent, wrong, or not what the bytes carry
    kNotAllowed = 0x6982,        // the card refused: not authenticated, a block it keeps
    kWrongData = 0x6A80,         // a key type, key slot or block in the data that is not one
    kNotSupported = 0x6A81,      // not for this kind of card
    kWrongP1P2 = 0x6B00,
    kWrongLe = 0x6C00,           // + the length there is
    kInsNotSupported = 0x6D00,
};

constexpr std::uint8_t kKeySlots = 32;            // the coupler's reader key slots, 0 to 31
constexpr std::size_t kKeyLength = 6;
constexpr std::size_t kMaxAnswerData = 256;       // what a short Le can ask (00)
constexpr std::uint8_t kKeyA = 0x60, kKeyB = 0x61;
constexpr std::uint8_t kAuthenticateVersion = 0x01;
constexpr std::uint8_t kClassicBlock = 16;        // bytes of a MIFARE Classic block
constexpr std::uint8_t kUltralightPage = 4;       // bytes of an Ultralight page
constexpr std::uint8_t kUltralightRead = 16;      // four pages

Answer status(std::uint16_t sw) {
    return {static_cast<std::uint8_t>(sw >> 8), static_cast<std::uint8_t>(sw & 0xFF)};
}

// data (at most kMaxAnswerData bytes, which the caller checks), then sw.
Answer with_status(const std::vector<std::uint8_t>& data, std::uint16_t sw) {
    Answer answer;
    answer.reserve(data.size() + 2);
    answer.insert(answer.end(), data.begin(), data.end());
    answer.push_back(static_cast<std::uint8_t>(sw >> 8));
    answer.push_back(static_cast<std::uint8_t>(sw & 0xFF));
    return answer;
}

// A short command APDU taken apart: its body is nothing (case 1), Le (case
// 2), Lc and data (case 3) or Lc, data and Le (case 4). Lc 00 would start an
// extended length, which no pseudo-APDU needs: refused.
struct Command {
    std::uint8_t ins = 0, p1 = 0, p2 = 0;
    bool hasData = false;
    std::span<const std::uint8_t> data;  // within the APDU
    bool hasLe = false;
    std::uint8_t le = 0;  // as written: 00 asks for up to 256
};

std::optional<Command> parse(std::span<const std::uint8_t> apdu) {
    if (apdu.size() < 4) {
        return std::nullopt;
    }
    Command command;
    command.ins = apdu[1];
    command.p1 = apdu[2];
    command.p2 = apdu[3];
    const std::size_t body = apdu.size() - 4;
    if (body == 0) {
        return command;
    }
    if (body == 1) {
        command.hasLe = true;
        command.le = apdu[4];
        return command;
    }
    const std::size_t lc = apdu[4];
    if (lc == 0) {
        return std::nullopt;
    }
    if (body == 1 + lc) {
        command.hasData = true;
        command.data = apdu.subspan(5, lc);
        return command;
    }
    if (body == 1 + lc + 1) {
        command.hasData = true;
        command.data = apdu.subspan(5, lc);
        command.hasLe = true;
        command.le = apdu[5 + lc];
        return command;
    }
    return std::nullopt;
}

bool case2(const Command& command) { return command.hasLe && !command.hasData; }
bool case3(const Command& command) { return command.hasData && !command.hasLe; }

// GET DATA: P1 00 the UID, P1 01 the historical bytes (ISO 14443-4 cards).
Answer get_data(CardAccess& card, const Command& command) {
    if (command.p2 != 0x00 || (command.p1 != 0x00 && command.p1 != 0x01)) {
        return status(kWrongP1P2);
    }
    if (command.p1 == 0x01 && card.kind() != CardAccess::Kind::Iso14443_4) {
        return status(kNotSupported);
    }
    if (!case2(command)) {
        return status(kWrongLength);
    }
    const std::vector<std::uint8_t> data = command.p1 == 0x00 ? card.uid() : card.historical();
    // a UID the coupler did not hand over (a type A card's hunt brings its
    // answer to reset, not its UID) is not answered as an empty one
    if (command.p1 == 0x00 && data.empty()) {
        return status(kNotSupported);
    }
    if (data.size() > kMaxAnswerData) {
        return status(kExecutionError);  // more than a short answer carries
    }
    if (command.le == 0x00) {
        return with_status(data, kDone);
    }
    if (command.le < data.size()) {
        // 256 bytes are told as 00, as Le writes them
        return status(static_cast<std::uint16_t>(kWrongLe | (data.size() & 0xFF)));
    }
    return with_status(data, command.le == data.size() ? kDone : kEndBeforeLe);
}

// LOAD KEYS: P1 00 (volatile) or 20 (non-volatile) go alike into the
// coupler's reader key slot P2.
Answer load_keys(CardAccess& card, const Command& command) {
    if ((command.p1 != 0x00 && command.p1 != 0x20) || command.p2 >= kKeySlots) {
        return status(kWrongP1P2);
    }
    if (!case3(command) || command.data.size() != kKeyLength) {
        return status(kWrongLength);
    }
    return status(card.load_key(command.p2, command.data) == CardAccess::Outcome::Done ? kDone : kNoInformation);
}

Answer authenticate(CardAccess& card, std::uint8_t block, std::uint8_t keyType, std::uint8_t slot) {
    if ((keyType != kKeyA && keyType != kKeyB) || slot >= kKeySlots) {
        return status(kWrongData);
    }
    const auto outcome = card.authenticate(block, keyType == kKeyB, slot);
    return status(outcome == CardAccess::Outcome::Done ? kDone : kNoInformation);
}

// GENERAL AUTHENTICATE: 01 (version), the block (2 bytes, high first), the
// key type, the key slot.
Answer general_authenticate(CardAccess& card, const Command& command) {
    if (command.p1 != 0x00 || command.p2 != 0x00) {
        return status(kWrongP1P2);
    }
    if (card.kind() != CardAccess::Kind::MifareClassic) {
        return status(kNotSupported);
    }
    if (!case3(command) || command.data.size() != 5) {
        return status(kWrongLength);
    }
    const auto data = command.data;
    if (data[0] != kAuthenticateVersion || data[1] != 0x00) {
        return status(kWrongData);  // another version, or a block past 255
    }
    return authenticate(card, data[2], data[3], data[4]);
}

// The short form: FF 88 00 <block> <key type> <key slot>, six bytes exactly.
Answer authenticate_short(CardAccess& card, std::span<const std::uint8_t> apdu) {
    if (apdu.size() != 6) {
        return status(kWrongLength);
    }
    if (apdu[2] != 0x00) {
        return status(kWrongP1P2);
    }
    if (card.kind() != CardAccess::Kind::MifareClassic) {
        return status(kNotSupported);
    }
    return authenticate(card, apdu[3], apdu[4], apdu[5]);
}

// READ BINARY: a MIFARE Classic block (Le 00 or 10), Ultralight four pages
// from P2 (Le 00 or 10) or one (Le 04).
Answer read_binary(CardAccess& card, const Command& command) {
    if (command.p1 != 0x00) {
        return status(kWrongP1P2);
    }
    const auto kind = card.kind();
    if (kind != CardAccess::Kind::MifareClassic && kind != CardAccess::Kind::Ultralight) {
        return status(kNotSupported);
    }
    if (!case2(command)) {
        return status(kWrongLength);
    }
    std::uint8_t length = 0;
    if (command.le == 0x00 || command.le == kClassicBlock) {
        length = kind == CardAccess::Kind::MifareClassic ? kClassicBlock : kUltralightRead;
    } else if (kind == CardAccess::Kind::Ultralight && command.le == kUltralightPage) {
        length = kUltralightPage;
    } else {
        return status(static_cast<std::uint16_t>(kWrongLe | kClassicBlock));
    }
    std::vector<std::uint8_t> data;
    switch (card.read(command.p2, length, data)) {
    case CardAccess::Outcome::Done:
        if (data.size() != length) {
            return status(kExecutionError);  // not the bytes asked: none given
        }
        return with_status(data, kDone);
    case CardAccess::Outcome::Refused:
        return status(kNotAllowed);
    case CardAccess::Outcome::Failed:
        break;
    }
    return status(kExecutionError);
}

// UPDATE BINARY: a MIFARE Classic block of 16 bytes, an Ultralight page of 4.
Answer update_binary(CardAccess& card, const Command& command) {
    if (command.p1 != 0x00) {
        return status(kWrongP1P2);
    }
    const auto kind = card.kind();
    if (kind != CardAccess::Kind::MifareClassic && kind != CardAccess::Kind::Ultralight) {
        return status(kNotSupported);
    }
    const std::size_t length = kind == CardAccess::Kind::MifareClassic ? kClassicBlock : kUltralightPage;
    if (!case3(command) || command.data.size() != length) {
        return status(kWrongLength);
    }
    switch (card.write(command.p2, command.data)) {
    case CardAccess::Outcome::Done:
        return status(kDone);
    case CardAccess::Outcome::Refused:
        return status(kNotAllowed);
    case CardAccess::Outcome::Failed:
        break;
    }
    return status(kMemoryFailure);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> answer_pseudo_apdu(CardAccess& card, std::span<const std::uint8_t> apdu) {
    if (apdu.empty() || apdu[0] != kClass) {
        return std::nullopt;
    }
    if (apdu.size() < 4) {
        return status(kWrongLength);
    }
    const std::uint8_t ins = apdu[1];
    switch (ins) {
    case kGetData:
    case kLoadKeys:
    case kGeneralAuthenticate:
    case kReadBinary:
    case kUpdateBinary:
        break;
    case kAuthenticateShort:
        return authenticate_short(card, apdu);
    default:
        return status(kInsNotSupported);
    }
    const auto command = parse(apdu);
    if (!command) {
        return status(kWrongLength);
    }
    switch (ins) {
    case kGetData:
        return get_data(card, *command);
    case kLoadKeys:
        return load_keys(card, *command);
    case kGeneralAuthenticate:
        return general_authenticate(card, *command);
    case kReadBinary:
        return read_binary(card, *command);
    default:
        return update_binary(card, *command);
    }
}

}  // namespace tavcpl::ifd
