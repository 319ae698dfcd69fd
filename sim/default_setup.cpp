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

void add_default_cards(Coupler& coupler, std::uint8_t number) {
    coupler.add_card(make_numbered_iso_a_card(number));
    coupler.add_card(make_calypso_card(number));
    coupler.add_card(make_sample_mifare_classic_card(number));
    coupler.add_card(make_sample_desfire_card(number));
    coupler.add_card(make_mifare_plus_card(numbered({0x04, 0x3A, 0x91, 0x6C, 0x52, 0x2E, 0x80}, number)));
    coupler.add_card(
        make_ultralight_tag(UltralightTag::Kind::EV1, numbered({0x04, 0xE1, 0x5C, 0x7A, 0x21, 0x3B, 0x80}, number)));
    coupler.add_card(make_sample_listed_ticket(number));
    coupler.add_card(make_sample_single_ticket(number));
    coupler.add_card(make_srx_ticket(SrxTicket::Layout::Blocks128x4,
                                     numbered({0xD0, 0x02, 0x1A, 0x00, 0x12, 0x34, 0x56, 0x78}, number)));
    coupler.insert_sam(1, make_numbered_sam(number));
}

std::unique_ptr<Coupler> make_default_coupler(std::uint8_t number) {
    auto coupler = std::make_unique<Coupler>();
    install_calypso(*coupler);
    install_mifare_classic(*coupler);
    install_desfire(*coupler);
    std::shared_ptr<NxpSam> nxpSam = make_sample_nxp_sam();
    install_nxp_sam(*coupler, nxpSam);
    install_mifare_plus(*coupler, nxpSam);
    install_ultralight(*coupler, nxpSam);
    install_memory_tickets(*coupler);
    install_srx(*coupler);
    install_emvco(*coupler);
    add_default_cards(*coupler, number);
    return coupler;
}

}  // namespace sim
