#include "default_setup.h"

#include "cards/iso14443.h"

namespace sim {

void add_default_cards(Coupler& coupler) { coupler.add_card(make_iso_a_card()); }

std::unique_ptr<Coupler> make_default_coupler() {
    auto coupler = std::make_unique<Coupler>();
    add_default_cards(*coupler);
    return coupler;
}

}  // namespace sim
