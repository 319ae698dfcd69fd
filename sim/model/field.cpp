/*
 * Owns the cards in order of arrival and keeps a bare pointer to the active one, which has to be
 * dropped before its card is destroyed.
 */
#include "field.h"

#include <algorithm>

namespace sim {

Card& Field::add(std::unique_ptr<Card> card) {
    cards_.push_back(std::move(card));
    return *cards_.back();
}

void Field::remove(const Card& card) {
    if (active_ == &card) active_ = nullptr;
    std::erase_if(cards_, [&](const std::unique_ptr<Card>& c) { return c.get() == &card; });
}

void Field::clear() {
    active_ = nullptr;
    cards_.clear();
}

Card* Field::hunt(const Hunt& settings) {
    on_ = true;
    for (auto& c : cards_)
        if (c->found_by(settings)) return c.get();
    return nullptr;
}

void Field::activate(Card* card) {
    // Activating the active card again sends it no second activated(); null just deactivates the
    // current card.
    if (active_ == card) return;
    deactivate();
    active_ = card;
    if (active_) active_->activated();
}

void Field::deactivate() {
    if (active_) active_->deactivated();
    active_ = nullptr;
}

void Field::switch_off() {
    deactivate();
    on_ = false;
}

}  // namespace sim
