// A plain ISO/IEC 14443-4 card (type A or B) that answers APDUs from a table.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "card.h"

namespace sim {

// Card type bytes this coupler reports for the two ISO families.
inline constexpr std::uint8_t kTypeIsoA = 0x04;
inline constexpr std::uint8_t kTypeIsoB = 0x03;

class IsoCard : public Card {
public:
    IsoCard(Protocol protocol, std::uint8_t type_code, Bytes atr, Bytes hunt_prefix = {});

    // APDUs that start with `prefix` get `answer` (answer includes the status word).
    // Later entries win over earlier ones; an APDU nothing matches gets 6D 00.
    IsoCard& on_apdu(Bytes prefix, Bytes answer);
    // A mute card never answers an APDU, as one leaving the field.
    IsoCard& set_mute(bool mute);
    // Every APDU the card received, in order.
    std::vector<Bytes> apdus() const;

    Protocol protocol() const override { return protocol_; }
    std::uint8_t type_code() const override { return type_code_; }
    Bytes atr() const override { return atr_; }
    Bytes hunt_prefix() const override { return prefix_; }
    std::optional<Bytes> apdu(std::span<const std::uint8_t> command) override;

private:
    struct Entry {
        Bytes prefix, answer;
    };
    Protocol protocol_;
    std::uint8_t type_code_;
    Bytes atr_, prefix_;
    mutable std::mutex mutex_;
    std::vector<Entry> table_;
    std::vector<Bytes> received_;
    bool mute_ = false;
};

// The default ATR of the virtual ISO A card: 3B 80 80 01 01, no historical bytes.
Bytes default_iso_a_atr();

// The ATR of the ISO A card of the n-th of several couplers: 3B 81 80 01 n
// and its check byte, one historical byte n; number 0 is the default ATR.
Bytes numbered_iso_a_atr(std::uint8_t number);

// A type A card answering SELECT with 90 00 and GET CHALLENGE with eight bytes and 90 00.
std::unique_ptr<IsoCard> make_iso_a_card(Bytes atr = default_iso_a_atr());
// The card of the n-th of several couplers: its numbered ATR, and a
// challenge whose last byte is 88 under n (number 0: make_iso_a_card()).
std::unique_ptr<IsoCard> make_numbered_iso_a_card(std::uint8_t number);
// A type B card; a hunt reports its four identifier bytes and two protocol bytes before its ATR.
std::unique_ptr<IsoCard> make_iso_b_card(Bytes pupi = {0x5A, 0x11, 0x22, 0x33},
                                         Bytes atr = default_iso_a_atr());

}  // namespace sim
