// A virtual card: what the coupler's RF side talks to. Card families derive
// from it in files of their own under cards/.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "../bytes.h"

namespace sim {

// The per-protocol settings of one card hunt, as the host packed them.
struct Hunt {
    std::uint8_t cont = 0, iso_b = 0, iso_a = 0, mifare = 0, tick = 0, inno = 0;
    std::uint8_t mono = 0, srx = 0, mv4k = 0, mv5k = 0;
};

enum class Protocol {
    IsoA,        // ISO/IEC 14443-A, found by the ISOA or MIFARE setting
    IsoB,        // ISO/IEC 14443-B, found by the ISOB setting
    Innovatron,  // found by the INNO setting
    Ticket,      // memory tickets, found by the TICK setting
    Srx,         // found by the SRX setting
};

// An identifier of the n-th of several couplers' cards: the last byte under
// n (XOR), so that each coupler's card reads apart from the others' and
// number 0 keeps the identifier as it is.
inline Bytes numbered(Bytes id, std::uint8_t number) {
    if (!id.empty()) id.back() = static_cast<std::uint8_t>(id.back() ^ number);
    return id;
}

class Card {
public:
    virtual ~Card() = default;

    virtual Protocol protocol() const = 0;
    // The card type byte a hunt reports for this card.
    virtual std::uint8_t type_code() const = 0;
    // The card's answer bytes (its ATR, in the coupler's words).
    virtual Bytes atr() const = 0;
    // Bytes a hunt reports ahead of the ATR (ISO B: the card's identifier and protocol bytes).
    virtual Bytes hunt_prefix() const { return {}; }

    // An APDU in, the card's answer with its status word out; nothing when the card is mute.
    virtual std::optional<Bytes> apdu(std::span<const std::uint8_t> command) = 0;
    // Raw bytes in the coupler's transparent mode.
    virtual std::optional<Bytes> transparent(std::span<const std::uint8_t>) { return std::nullopt; }

    virtual void activated() {}
    virtual void deactivated() {}

    // Whether a hunt with these settings finds this card.
    virtual bool found_by(const Hunt& h) const {
        switch (protocol()) {
        case Protocol::IsoA: return h.iso_a || h.mifare;
        case Protocol::IsoB: return h.iso_b;
        case Protocol::Innovatron: return h.inno;
        case Protocol::Ticket: return h.tick;
        case Protocol::Srx: return h.srx;
        }
        return false;
    }
};

}  // namespace sim
