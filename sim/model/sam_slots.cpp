#include "sam_slots.h"

#include "../protocol.h"
#include "payload.h"

namespace sim {
namespace {

constexpr std::uint8_t kCmdWriteSamNumber = 0x06;  // class 0x00
constexpr std::uint8_t kCmdResetSam = 0x13;
constexpr std::uint8_t kCmdSamApdu = 0x14;
constexpr std::uint8_t kCmdSelectSam = 0x19;
constexpr std::uint8_t kCmdSamPps = 0x27;

constexpr std::uint8_t kSamOk = 0x00;
constexpr std::uint8_t kSlotRefused = 0x01;   // selection of an empty or unknown slot
constexpr std::uint8_t kNoSam = 0x04;         // reset of an empty slot: an error bit
constexpr std::uint8_t kSamMute = 0x01;       // APDU to an empty slot or a mute card
constexpr std::uint8_t kPpsRefused = 0x01;    // low byte of the PPS status
constexpr std::uint8_t kSelectorCurrent = 0x00;  // the slot selected last

Card* slot(CouplerState& s, int number) {
    if (number < 1 || number > static_cast<int>(s.sams.size())) return nullptr;
    return s.sams[number - 1].get();
}

Card* addressed(CouplerState& s, std::uint8_t selector) {
    return slot(s, selector == kSelectorCurrent ? s.sam_slot : selector);
}

Answer select_sam(const Command& c, CouplerState& s) {
    if (c.payload.empty() || !slot(s, c.payload[0])) return Answer::data({kSlotRefused});
    s.sam_slot = c.payload[0];
    return Answer::data({kSamOk});
}

// The answer to reset: status, the ATR length counting itself, the ATR.
Answer reset_sam(const Command& c, CouplerState& s) {
    Card* sam = addressed(s, c.payload.empty() ? kSelectorCurrent : c.payload[0]);
    if (!sam) return Answer::data({kNoSam, 0x01});
    Bytes atr = sam->atr();
    return Answer::data(joined({kSamOk, lo(atr.size() + 1)}, atr));
}

// Two forms share the command: selector, size byte, APDU (the size byte
// derived from the APDU's P3), or selector, n + 1, the n APDU bytes, Case.
// The second form is told by its count; to the contact slot it goes with the
// selector 0, and the contact slot's answer length counts itself too.
Answer sam_apdu(const Command& c, CouplerState& s) {
    const Bytes& p = c.payload;
    if (p.size() < 3) return Answer::data({kSamMute, 0x00});
    const bool with_case = p[1] == p.size() - 2;
    const bool contact = with_case && p[0] == kSelectorCurrent && s.contact;
    Card* card = contact ? s.contact.get() : addressed(s, p[0]);
    std::span<const std::uint8_t> apdu(p.begin() + 2, p.end() - (with_case ? 1 : 0));
    std::optional<Bytes> answer;
    if (card) answer = card->apdu(apdu);
    if (!answer) return Answer::data({kSamMute, 0x00});
    return Answer::data(joined({kSamOk, lo(answer->size() + (contact ? 1 : 0))}, *answer));
}

// The 16-bit status, high byte first: 0 when the SAM took the speed.
Answer sam_pps(const Command& c, CouplerState& s) {
    if (c.payload.size() != 2 || !slot(s, s.sam_slot)) return Answer::data({0x00, kPpsRefused});
    s.sam_pps = c.payload;
    return Answer::data({0x00, 0x00});
}

Answer write_sam_number(const Command& c, CouplerState& s) {
    if (c.payload.empty()) return Answer::data({kSlotRefused});
    s.sam_number = c.payload[0];
    return Answer::data({kSamOk});
}

}  // namespace

void install_sam_slots(Coupler& coupler) {
    using namespace wire;
    coupler.on(kClassGeneric, kCmdSelectSam, select_sam);
    coupler.on(kClassGeneric, kCmdResetSam, reset_sam);
    coupler.on(kClassGeneric, kCmdSamApdu, sam_apdu);
    coupler.on(kClassGeneric, kCmdSamPps, sam_pps);
    coupler.on(kClassCoupler, kCmdWriteSamNumber, write_sam_number);
}

}  // namespace sim
