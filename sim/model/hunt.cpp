#include "hunt.h"

#include "../protocol.h"
#include "payload.h"

namespace sim {
namespace {

// Commands of class 0x01.
constexpr std::uint8_t kCmdSearchStatus = 0x02;  // bus mode: payload 00 asks, 01 stops
constexpr std::uint8_t kCmdSearch = 0x03;
constexpr std::uint8_t kCmdCardEnd = 0x04;
constexpr std::uint8_t kCmdAntennaOff = 0x0E;
constexpr std::uint8_t kCmdCardConfig = 0x11;

constexpr std::uint8_t kSearchAsk = 0x00;
constexpr std::uint8_t kSearchStop = 0x01;

constexpr std::size_t kSearchPayload = 8;       // a search that waits for its answer
constexpr std::size_t kStartSearchPayload = 5;  // a search that reports later

// First byte of every hunt answer: the hunt ran.
constexpr std::uint8_t kHuntDone = 0x01;
constexpr std::uint8_t kNoCard = 0x6F;          // type byte of "nothing in the field"
constexpr std::uint8_t kNoCardYet = 0x7F;       // bus-mode status: still searching

// Between the ATR length and the ATR of a search report: two reserved bytes,
// the flag bytes "a card answered" and "its ATR follows", two reserved bytes.
constexpr std::uint8_t kReportCardAnswered = 0x80;
constexpr std::uint8_t kReportAtrFollows = 0x40;

std::uint8_t low_nibble(std::uint8_t b) { return b & 0x0F; }
std::uint8_t high_nibble(std::uint8_t b) { return b >> 4; }

// Both layouts of the search payload: the five-setting one puts whole
// settings in bytes 1 to 4, the ten-setting one packs two per byte. Reading
// the packed layout covers both, since the five settings stay below 16.
Hunt parse_hunt(const Bytes& p) {
    Hunt h;
    h.mono = p[0] >> 6;
    h.srx = high_nibble(p[1]);
    h.cont = low_nibble(p[1]);
    h.mv5k = p[2] >> 6;
    h.mv4k = (p[2] >> 4) & 0x03;
    h.iso_b = low_nibble(p[2]);
    h.iso_a = high_nibble(p[3]);
    h.mifare = low_nibble(p[3]);
    h.tick = high_nibble(p[4]);
    h.inno = low_nibble(p[4]);
    return h;
}

Bytes hunt_answer(const Card* card) {
    if (!card) return {kHuntDone, kNoCard, 0x00};
    Bytes field = joined(card->hunt_prefix(), card->atr());
    return joined({kHuntDone, card->type_code(), lo(field.size())}, field);
}

// What a search sends on its own once it has found a card.
Bytes search_report(const Card& card) {
    Bytes atr = card.atr();
    return joined({kHuntDone, card.type_code(), lo(6 + atr.size()), 0x00, 0x00, kReportCardAnswered,
                   kReportAtrFollows, 0x00, 0x00},
                  atr);
}

Answer search(const Command& c, CouplerState& s) {
    if (c.payload.size() == kSearchPayload) {
        s.search.reset();
        Card* card = s.field.hunt(parse_hunt(c.payload));
        s.field.activate(card);
        return Answer::data(hunt_answer(card));
    }
    if (c.payload.size() != kStartSearchPayload) return Answer::data({0xFE});

    Hunt h = parse_hunt(c.payload);
    s.field.deactivate();
    s.report_pending = !c.address;
    if (c.address) {  // on a bus the host asks for the result
        s.search = h;
        s.search_reports = false;
        return Answer::data({});
    }
    if (Card* card = s.field.hunt(h)) {
        s.search.reset();
        s.field.activate(card);
        Answer a = Answer::data(search_report(*card));
        a.delivery.delay = s.report_delay;
        return a;
    }
    s.search = h;
    s.search_reports = true;
    return Answer::none();
}

Answer search_status(const Command& c, CouplerState& s) {
    if (!c.payload.empty() && c.payload[0] == kSearchStop) {
        s.search.reset();
        return Answer::data({});
    }
    if (c.payload.empty() || c.payload[0] != kSearchAsk) return Answer::data({0xFE});
    Card* card = s.search ? s.field.hunt(*s.search) : nullptr;
    if (!card) return Answer::data({kHuntDone, kNoCardYet});
    s.search.reset();
    s.field.activate(card);
    Bytes atr = card->atr();
    return Answer::data(joined({kHuntDone, card->type_code(), lo(atr.size())}, atr));
}

Answer card_end(const Command&, CouplerState& s) {
    s.field.deactivate();
    return Answer::data({});
}

Answer antenna_off(const Command&, CouplerState& s) {
    s.field.switch_off();
    return Answer::data({});
}

Answer card_config(const Command& c, CouplerState& s) {
    s.card_config = c.payload.empty() ? 0 : c.payload[0];
    return Answer::data({});
}

}  // namespace

std::optional<SearchReport> card_arrived(CouplerState& s, Card& card) {
    if (!s.search || !s.search_reports || !card.found_by(*s.search)) return std::nullopt;
    s.search.reset();
    s.field.activate(&card);
    return SearchReport{wire::kClassGeneric, kCmdSearch, Answer::data(search_report(card))};
}

void install_hunt(Coupler& coupler) {
    using namespace wire;
    coupler.on(kClassGeneric, kCmdSearch, search);
    coupler.on(kClassGeneric, kCmdSearchStatus, search_status);
    coupler.on(kClassGeneric, kCmdCardEnd, card_end);
    coupler.on(kClassGeneric, kCmdAntennaOff, antenna_off);
    coupler.on(kClassGeneric, kCmdCardConfig, card_config);
}

}  // namespace sim
