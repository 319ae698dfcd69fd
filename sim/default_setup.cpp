/*
 * Builds couplers that are ready to serve, from card names. One factory turns a name into a card,
 * one routine installs the command sets, and the entry points combine them: equip the coupler, put
 * the cards in the field in list order, then put the numbered SAM in slot 1. The default field
 * goes through the same factory as a chosen one, so a name gives the same kind of card in both.
 */
#include "default_setup.h"

#include "cards/calypso.h"
#include "cards/desfire.h"
#include "cards/emvco.h"
#include "cards/iso14443.h"
#include "cards/memory_tickets.h"
#include "cards/mifare_classic.h"
#include "cards/mifare_plus.h"
#include "cards/nxp_sam.h"
#include "cards/sam.h"
#include "cards/srx.h"
#include "cards/ultralight.h"

namespace sim {
namespace {

// The default field, in order.
const std::vector<std::string> kDefaultField = {"isoa",       "calypso",       "mifare",        "desfire", "plus",
                                                "ultralight", "listed-ticket", "single-ticket", "srx"};

// Null for a name no branch matches, which the caller takes as a refusal. The three Ultralight
// kinds share one serial, so a field holding two of them has that serial twice.
std::unique_ptr<Card> make_field_card(const std::string& name, std::uint8_t number) {
    const Bytes ultralightSerial = numbered({0x04, 0xE1, 0x5C, 0x7A, 0x21, 0x3B, 0x80}, number);
    if (name == "isoa") return make_numbered_iso_a_card(number);
    if (name == "calypso") return make_calypso_card(number);
    if (name == "mifare") return make_sample_mifare_classic_card(number);
    if (name == "desfire") return make_sample_desfire_card(number);
    if (name == "plus") return make_mifare_plus_card(numbered({0x04, 0x3A, 0x91, 0x6C, 0x52, 0x2E, 0x80}, number));
    if (name == "ultralight") return make_ultralight_tag(UltralightTag::Kind::EV1, ultralightSerial);
    if (name == "ultralight-plain") return make_ultralight_tag(UltralightTag::Kind::Ultralight, ultralightSerial);
    if (name == "ultralight-c") return make_ultralight_tag(UltralightTag::Kind::UltralightC, ultralightSerial);
    if (name == "listed-ticket") return make_sample_listed_ticket(number);
    if (name == "single-ticket") return make_sample_single_ticket(number);
    if (name == "srx")
        return make_srx_ticket(SrxTicket::Layout::Blocks128x4,
                               numbered({0xD0, 0x02, 0x1A, 0x00, 0x12, 0x34, 0x56, 0x78}, number));
    return nullptr;
}

std::unique_ptr<Coupler> make_equipped_coupler() {
    auto coupler = std::make_unique<Coupler>();
    install_calypso(*coupler);
    install_mifare_classic(*coupler);
    install_desfire(*coupler);
    // The SAM, MIFARE Plus and Ultralight installers are all given this one instance, not a SAM
    // each.
    std::shared_ptr<NxpSam> nxpSam = make_sample_nxp_sam();
    install_nxp_sam(*coupler, nxpSam);
    install_mifare_plus(*coupler, nxpSam);
    install_ultralight(*coupler, nxpSam);
    install_memory_tickets(*coupler);
    install_srx(*coupler);
    install_emvco(*coupler);
    return coupler;
}

}  // namespace

const std::vector<std::string>& field_card_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all = kDefaultField;
        // Appended here and not to kDefaultField, so these two can be chosen by name but stay out
        // of the default field.
        all.push_back("ultralight-plain");
        all.push_back("ultralight-c");
        return all;
    }();
    return names;
}

bool add_field_card(Coupler& coupler, const std::string& name, std::uint8_t number) {
    std::unique_ptr<Card> card = make_field_card(name, number);
    if (!card) return false;
    coupler.add_card(std::move(card));
    return true;
}

void add_default_cards(Coupler& coupler, std::uint8_t number) {
    // The result is ignored because the factory knows each of these names; one added to the list
    // without a branch there would be left out silently.
    for (const std::string& name : kDefaultField) add_field_card(coupler, name, number);
    coupler.insert_sam(1, make_numbered_sam(number));
}

std::unique_ptr<Coupler> make_default_coupler(std::uint8_t number) {
    auto coupler = make_equipped_coupler();
    add_default_cards(*coupler, number);
    return coupler;
}

// A single unknown name gives up the whole coupler, with the cards added before it. A name listed
// twice adds two cards.
std::unique_ptr<Coupler> make_coupler_with_field(const std::vector<std::string>& names, std::uint8_t number) {
    auto coupler = make_equipped_coupler();
    for (const std::string& name : names)
        if (!add_field_card(*coupler, name, number)) return nullptr;
    coupler->insert_sam(1, make_numbered_sam(number));
    return coupler;
}

}  // namespace sim
