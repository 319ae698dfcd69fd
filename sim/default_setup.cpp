#include "default_setup.h"

#include "cards/calypso.h"
#include "cards/desfire.h"
#include "cards/iso14443.h"
#include "cards/mifare_classic.h"
#include "cards/sam.h"

namespace sim {

void add_default_cards(Coupler& coupler) {
    coupler.add_card(make_iso_a_card());
    coupler.add_card(make_calypso_card());
    coupler.add_card(make_sample_mifare_classic_card());
    coupler.add_card(make_sample_desfire_card());
    coupler.insert_sam(1, make_sam());
}

std::unique_ptr<Coupler> make_default_coupler() {
    auto coupler = std::make_unique<Coupler>();
    install_calypso(*coupler);
    install_mifare_classic(*coupler);
    install_desfire(*coupler);
    add_default_cards(*coupler);
    return coupler;
}

}  // namespace sim
