// Which APDUs carry a secret, and how their texts show them. The exchange
// line of such a call masks its payload and reply data (command.h).
#include "cards/generic/generic.h"
#include "link/trace.h"

namespace tavcpl::generic {

namespace {

constexpr size_t kOffIns = 1;
constexpr size_t kApduHeader = 4;     // CLA INS P1 P2
constexpr size_t kStatusWord = 2;

// A PIN or key in the command data, for a card and for a SAM alike.
bool pin_or_key_ins(uint8_t ins) {
    switch (ins) {
    case 0x20:  // VERIFY
    case 0x21:  // VERIFY (odd instruction)
    case 0x24:  // CHANGE REFERENCE DATA
    case 0x26:  // DISABLE VERIFICATION REQUIREMENT
    case 0x28:  // ENABLE VERIFICATION REQUIREMENT
    case 0x2C:  // RESET RETRY COUNTER: the unblocking code and the new PIN
    case 0xD8:  // the key and PIN changes (PUT KEY, Calypso Change Key/PIN)
        return true;
    default: return false;
    }
}

// A SAM's own: loading a key entry, and the commands whose answer is a key.
bool sam_key_ins(uint8_t ins) {
    switch (ins) {
    case 0x1A:  // Write Key (Calypso SAM)
    case 0xC1:  // Change Key Entry
    case 0xD5:  // Dump Session Key
    case 0xD6:  // Dump Secret Key
        return true;
    default: return false;
    }
}

void append_masked(std::string& out, size_t count) {
    for (size_t i = 0; i < count; ++i) out += "** ";
}

}  // namespace

bool card_apdu_secret(const uint8_t* apdu, size_t length) {
    return apdu && length > kOffIns && pin_or_key_ins(apdu[kOffIns]);
}

bool sam_apdu_secret(const uint8_t* apdu, size_t length) {
    return apdu && length > kOffIns && (pin_or_key_ins(apdu[kOffIns]) || sam_key_ins(apdu[kOffIns]));
}

std::string masked_apdu(const uint8_t* apdu, size_t length) {
    if (!apdu) return std::string();
    const size_t shown = length < kApduHeader ? length : kApduHeader;
    std::string out = trace::hex(apdu, shown);
    append_masked(out, length - shown);
    return out;
}

std::string masked_answer(const uint8_t* answer, size_t length) {
    if (!answer) return std::string();
    const size_t hidden = length > kStatusWord ? length - kStatusWord : 0;
    std::string out;
    append_masked(out, hidden);
    trace::hex_append(out, answer + hidden, length - hidden);
    return out;
}

}  // namespace tavcpl::generic
