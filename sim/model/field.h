// The coupler's RF field and the virtual cards in it.
#pragma once

#include <memory>
#include <vector>

#include "../cards/card.h"

namespace sim {

class Field {
public:
    Card& add(std::unique_ptr<Card> card);
    void remove(const Card& card);
    void clear();
    std::size_t size() const { return cards_.size(); }

    // The first card, in the order they came into the field, that a hunt with
    // these settings finds. Switches the field on.
    Card* hunt(const Hunt& settings);
    // The first card, in the order they came into the field, that pred
    // accepts, for commands that wake a card of their own family. Switches
    // the field on.
    template <class Pred>
    Card* find(Pred pred) {
        on_ = true;
        for (auto& c : cards_)
            if (pred(*c)) return c.get();
        return nullptr;
    }

    // The card the last hunt activated, if it is still there and the field is on.
    Card* active() const { return active_; }
    // The active card, when the field is on and that card is a C.
    template <class C>
    C* active_as() const {
        if (!on_) return nullptr;
        return dynamic_cast<C*>(active_);
    }
    // That card, or else the first C in the field, activated: for commands
    // that wake a card of their own family. Switches the field on.
    template <class C>
    C* wake() {
        if (C* c = active_as<C>()) return c;
        C* c = dynamic_cast<C*>(find([](const Card& x) { return dynamic_cast<const C*>(&x) != nullptr; }));
        if (c) activate(c);
        return c;
    }
    void activate(Card* card);
    void deactivate();

    void switch_off();
    bool on() const { return on_; }

private:
    std::vector<std::unique_ptr<Card>> cards_;
    Card* active_ = nullptr;
    bool on_ = false;
};

}  // namespace sim
