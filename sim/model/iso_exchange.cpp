#include "iso_exchange.h"

#include "../protocol.h"
#include "payload.h"

namespace sim {
namespace {

constexpr std::uint8_t kCmdTransparentConfig = 0x20;
constexpr std::uint8_t kCmdTransparent = 0x21;
constexpr std::uint8_t kCmdIso = 0x12;
constexpr std::uint8_t kCmdIsoLong = 0x22;
constexpr std::uint8_t kCmdSelectCid = 0x15;
constexpr std::uint8_t kCmdSelectDiv = 0x16;
constexpr std::uint8_t kCmdPolling = 0x17;

// Exchange status, the first data byte of every ISO answer.
constexpr std::uint8_t kExchangeOk = 0x01;
constexpr std::uint8_t kCardMute = 0xFC;
constexpr std::uint8_t kAnswerTooLong = 0xFD;
constexpr std::uint8_t kBadRequest = 0xFE;

// Status of the coupler-side settings (CID, DIV): accepted.
constexpr std::uint8_t kSettingTaken = 0x00;

// An answer must leave room in a short reply for the status and length bytes.
constexpr std::size_t kShortAnswerMax = 252 - 2;

std::optional<Bytes> to_card(CouplerState& s, std::span<const std::uint8_t> apdu) {
    Card* card = s.field.active();
    if (!card || !s.field.on()) return std::nullopt;
    return card->apdu(apdu);
}

// A card's answer in a short reply: status, length, the answer.
Answer short_reply(const std::optional<Bytes>& answer) {
    if (!answer) return Answer::data({kCardMute, 0x00});
    return Answer::data(joined({kExchangeOk, lo(answer->size())}, *answer));
}

// Payload: n + 1, n + 1, then the n APDU bytes.
Answer iso(const Command& c, CouplerState& s) {
    const Bytes& p = c.payload;
    if (p.size() < 3 || p[0] != p[1] || p[0] != p.size() - 1) return Answer::data({kBadRequest, 0x00});
    auto answer = to_card(s, std::span(p).subspan(2));
    if (answer && answer->size() > kShortAnswerMax) return Answer::data({kAnswerTooLong, 0x00});
    return short_reply(answer);
}

// Payload: APDU length low, high, the APDU; the answer always goes in a long frame.
Answer iso_long(const Command& c, CouplerState& s) {
    const Bytes& p = c.payload;
    auto fail = [](std::uint8_t status) { return Answer::data({status, 0x00, 0x00}, ReplyForm::Long); };
    if (p.size() < 3) return fail(kBadRequest);
    if (le16(p, 0) != p.size() - 2) return fail(kBadRequest);
    auto answer = to_card(s, std::span(p).subspan(2));
    if (!answer) return fail(kCardMute);
    return Answer::data(joined({kExchangeOk, lo(answer->size()), hi(answer->size())}, *answer), ReplyForm::Long);
}

Answer transparent(const Command& c, CouplerState& s) {
    Card* card = s.field.active();
    std::optional<Bytes> answer;
    if (card && s.field.on()) answer = card->transparent(c.payload);
    return short_reply(answer);
}

// Four bytes (ISO, addCRC, checkCRC, field) or six (ISO, send options,
// receive options, field, a 16-bit word high byte first). The coupler
// answers what it now holds; the word goes back low byte first.
Answer transparent_config(const Command& c, CouplerState& s) {
    const Bytes& p = c.payload;
    Bytes& held = s.transparent_config;
    if (p.size() == 4 || p.size() == 6) {
        std::copy(p.begin(), p.begin() + 4, held.begin());
        if (p.size() == 6) {
            held[4] = p[5];
            held[5] = p[4];
        }
    }
    if (p.size() == 6) return Answer::data(held);
    return Answer::data(Bytes(held.begin(), held.begin() + 4));
}

Answer select_setting(const Command&, CouplerState&) { return Answer::data({kSettingTaken}); }

Answer polling(const Command& c, CouplerState& s) {
    s.polling = c.payload;
    return Answer::data({});
}

}  // namespace

void install_iso_exchange(Coupler& coupler) {
    using namespace wire;
    coupler.on(kClassGeneric, kCmdIso, iso);
    coupler.on(kClassGeneric, kCmdIsoLong, iso_long);
    coupler.on(kClassGeneric, kCmdTransparent, transparent);
    coupler.on(kClassGeneric, kCmdTransparentConfig, transparent_config);
    coupler.on(kClassGeneric, kCmdSelectCid, select_setting);
    coupler.on(kClassGeneric, kCmdSelectDiv, select_setting);
    coupler.on(kClassGeneric, kCmdPolling, polling);
}

}  // namespace sim
