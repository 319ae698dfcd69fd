#include "iso14443.h"

#include <algorithm>

namespace sim {
namespace {

constexpr std::uint8_t kSw1NoIns = 0x6D, kSw2NoIns = 0x00;  // instruction not supported

// The identifier is four bytes; the two protocol bytes say: 106 kbit/s both
// ways, frames up to 256 bytes with ISO 14443-4 support.
constexpr std::uint8_t kIsoBBitRate = 0x00, kIsoBFrameSize = 0x81;

}  // namespace

IsoCard::IsoCard(Protocol protocol, std::uint8_t type_code, Bytes atr, Bytes hunt_prefix)
    : protocol_(protocol), type_code_(type_code), atr_(std::move(atr)), prefix_(std::move(hunt_prefix)) {}

IsoCard& IsoCard::on_apdu(Bytes prefix, Bytes answer) {
    std::lock_guard l(mutex_);
    table_.push_back({std::move(prefix), std::move(answer)});
    return *this;
}

IsoCard& IsoCard::set_mute(bool mute) {
    std::lock_guard l(mutex_);
    mute_ = mute;
    return *this;
}

std::vector<Bytes> IsoCard::apdus() const {
    std::lock_guard l(mutex_);
    return received_;
}

std::optional<Bytes> IsoCard::apdu(std::span<const std::uint8_t> command) {
    std::lock_guard l(mutex_);
    received_.emplace_back(command.begin(), command.end());
    if (mute_) return std::nullopt;
    for (auto e = table_.rbegin(); e != table_.rend(); ++e) {
        if (e->prefix.size() <= command.size() &&
            std::equal(e->prefix.begin(), e->prefix.end(), command.begin()))
            return e->answer;
    }
    return Bytes{kSw1NoIns, kSw2NoIns};
}

Bytes default_iso_a_atr() { return {0x3B, 0x80, 0x80, 0x01, 0x01}; }

std::unique_ptr<IsoCard> make_iso_a_card(Bytes atr) {
    auto card = std::make_unique<IsoCard>(Protocol::IsoA, kTypeIsoA, std::move(atr));
    card->on_apdu({0x00, 0xA4}, {0x90, 0x00});  // SELECT
    card->on_apdu({0x00, 0x84, 0x00, 0x00},     // GET CHALLENGE
                  {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x90, 0x00});
    return card;
}

Bytes numbered_iso_a_atr(std::uint8_t number) {
    if (number == 0) return default_iso_a_atr();
    // T0 81: TD1 follows, one historical byte; TD1 80: TD2 follows; TD2 01:
    // T=1, so a check byte (the XOR of T0 to the last historical byte) ends it
    const std::uint8_t check = static_cast<std::uint8_t>(0x81 ^ 0x80 ^ 0x01 ^ number);
    return {0x3B, 0x81, 0x80, 0x01, number, check};
}

std::unique_ptr<IsoCard> make_numbered_iso_a_card(std::uint8_t number) {
    if (number == 0) return make_iso_a_card();
    auto card = make_iso_a_card(numbered_iso_a_atr(number));
    card->on_apdu({0x00, 0x84, 0x00, 0x00},
                  {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, static_cast<std::uint8_t>(0x88 ^ number), 0x90, 0x00});
    return card;
}

std::unique_ptr<IsoCard> make_iso_b_card(Bytes pupi, Bytes atr) {
    Bytes prefix = pupi;
    prefix.resize(4, 0x00);
    prefix.push_back(kIsoBBitRate);
    prefix.push_back(kIsoBFrameSize);
    auto card = std::make_unique<IsoCard>(Protocol::IsoB, kTypeIsoB, std::move(atr), std::move(prefix));
    card->on_apdu({0x00, 0xA4}, {0x90, 0x00});
    return card;
}

}  // namespace sim
