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

void add_default_cards(Coupler& coupler) {
    coupler.add_card(make_iso_a_card());
    coupler.add_card(make_calypso_card());
    coupler.add_card(make_sample_mifare_classic_card());
    coupler.add_card(make_sample_desfire_card());
    coupler.add_card(make_mifare_plus_card());
    coupler.add_card(make_ultralight_tag(UltralightTag::Kind::EV1));
    coupler.add_card(make_sample_listed_ticket());
    coupler.add_card(make_sample_single_ticket());
    coupler.add_card(make_srx_ticket());
    coupler.insert_sam(1, make_sam());
}

std::unique_ptr<Coupler> make_default_coupler() {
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
    add_default_cards(*coupler);
    return coupler;
}

}  // namespace sim
