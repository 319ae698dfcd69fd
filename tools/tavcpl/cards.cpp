// Card hunts as the tool shows them: one hunt (hunt, and the start of the
// card commands) and the watch of cards arriving and leaving.
#include "cards.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "tavcpl.h"

namespace {

constexpr uint8_t kNoCard = 0x6F;

std::string card_type_name(uint8_t com) {
    switch (com) {
    case 0x03: return "ISO 14443-B";
    case 0x04: return "ISO 14443-A";
    default: {
        char buf[16];
        std::snprintf(buf, sizeof buf, "type %02X", com);
        return buf;
    }
    }
}

}  // namespace

const HuntChoice kHuntChoices[10] = {
    {"--cont", 0x0001, offsetof(SearchExtRecord, CONT), "the contact slot"},
    {"--iso-b", 0x0002, offsetof(SearchExtRecord, ISOB), "ISO 14443-B"},
    {"--iso-a", 0x0004, offsetof(SearchExtRecord, ISOA), "ISO 14443-A"},
    {"--tick", 0x0008, offsetof(SearchExtRecord, TICK), "memory tickets"},
    {"--inno", 0x0010, offsetof(SearchExtRecord, INNO), "Innovatron"},
    {"--mifare", 0x0020, offsetof(SearchExtRecord, MIFARE), "MIFARE"},
    {"--mv4k", 0x0040, offsetof(SearchExtRecord, MV4k), "MV4k tickets"},
    {"--mv5k", 0x0080, offsetof(SearchExtRecord, MV5k), "MV5k tickets"},
    {"--mono", 0x0100, offsetof(SearchExtRecord, MONO), "mono tickets"},
    {"--srx", 0x0200, offsetof(SearchExtRecord, SRX), "SRx tickets"},
};

namespace {

const HuntChoice* hunt_choice(const std::string& flag) {
    for (const HuntChoice& c : kHuntChoices)
        if (flag == c.flag) return &c;
    return nullptr;
}

// Every protocol the hunt knows but the contact slot's: what watch looks for.
const std::vector<std::string> kEveryContactless = {"--iso-a", "--iso-b", "--mifare", "--inno", "--tick",
                                                    "--srx",   "--mv4k",  "--mv5k",   "--mono"};

ResultCode search(const std::vector<std::string>& flags, Card& card) {
    card = Card{};
    SearchExtRecord record{};
    uint32_t mask = 0;
    const std::vector<std::string> defaults = {"--iso-a", "--iso-b", "--mifare"};
    for (const std::string& f : flags.empty() ? defaults : flags) {
        const HuntChoice* c = hunt_choice(f);
        if (!c) continue;
        mask |= c->mask;
        reinterpret_cast<uint8_t*>(&record)[c->field] = 1;
    }
    SlowNotice notice("hunting for a card");
    ResultCode rc = CPL_SearchCardExt(&record, mask, 0x00, 0x00, &card.com, &card.atrLength, card.atr);
    if (card.atrLength > 255) card.atrLength = 255;
    return rc;
}

void card_fields(Report& report, const Card& card, bool present = true) {
    report.flag("present", present);
    report.field("card", card_type_name(card.com));
    report.hex("com", &card.com, 1);
    report.hex("atr", card.atr, card.atrLength);
}

}  // namespace

ResultCode hunt(const std::vector<std::string>& flags, Report& report, Card& card) {
    ResultCode rc = search(flags, card);
    report.begin("hunt");
    if (rc == RCPL_Ok && card.com == kNoCard) {
        report.flag("present", false);
        report.result(RCPL_CardNotFound);
        return RCPL_CardNotFound;
    }
    if (rc == RCPL_Ok) card_fields(report, card);
    report.result(rc);
    return rc;
}

ResultCode watch_cards(const std::vector<std::string>& flags, Report& report, const volatile std::sig_atomic_t& stop,
                       int pauseMs) {
    const std::vector<std::string>& protocols = flags.empty() ? kEveryContactless : flags;
    if (!report.json()) {
        report.begin("watch");
        report.field("waiting", "for cards to arrive and leave; Ctrl-C ends");
        report.result(RCPL_Ok);
    }
    Card here;  // the card in the field, com kNoCard when none
    while (!stop) {
        Card seen;
        ResultCode rc = search(protocols, seen);
        if (rc == RCPL_CardNotFound) seen = Card{};
        else if (rc != RCPL_Ok) {
            report.begin("watch");
            report.result(rc);
            return rc;
        }
        const bool same = seen.com == here.com && seen.atrLength == here.atrLength &&
                          std::equal(seen.atr, seen.atr + seen.atrLength, here.atr);
        if (!same) {
            if (here.com != kNoCard) {
                report.begin("removal");
                card_fields(report, here, false);
                report.result(RCPL_Ok);
            }
            if (seen.com != kNoCard) {
                report.begin("arrival");
                card_fields(report, seen);
                report.result(RCPL_Ok);
            }
            here = seen;
        }
        for (int waited = 0; waited < pauseMs && !stop; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return RCPL_Ok;
}

ResultCode hunt_card(const std::vector<std::string>& flags, Report& report) {
    Card card;
    return hunt(flags, report, card);
}
