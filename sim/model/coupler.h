// The behavioural coupler: a handler that answers commands the way the
// firmware would, from a field of virtual cards and a few SAM slots.
//
// Functions are registered per class and command, so that a card family adds
// its commands from a file of its own (install_xxx(Coupler&)) without this one
// knowing about it. The generic card hunt and ISO exchange of class 0x01, the
// SAM and contact slots and the configuration memory come installed.
//
// Thread-safe: tests put cards in and take them out while the coupler serves.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "../handler.h"
#include "field.h"

namespace sim {

struct CouplerState {
    Field field;
    std::array<std::unique_ptr<Card>, 4> sams;  // slots 1 to 4 at index 0 to 3

    // The card hunt in progress, if any: its settings and whether the host
    // waits for an unsolicited report (not on a bus) or will ask (on a bus).
    std::optional<Hunt> search;
    bool search_reports = false;
    Millis report_delay{50};  // how long a search takes to report a card already there
    // The last command started a search whose answer is its report: until a
    // card comes there is nothing to repeat.
    bool report_pending = false;

    // SAM slots and the contact slot: the slot selected last, the contact
    // card, the SAM number and the PPS bytes the host set.
    int sam_slot = 1;
    std::unique_ptr<Card> contact;
    std::uint8_t sam_number = 0;
    Bytes sam_pps;
    // The configuration memory, by index, and the LED and buzzer word.
    std::array<std::uint8_t, 256> config{};
    std::uint16_t led_buzzer = 0;

    std::uint8_t card_config = 0;
    Bytes transparent_config = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    Bytes polling = {};
};

class Coupler : public Handler {
public:
    using Function = std::function<Answer(const Command&, CouplerState&)>;

    Coupler();

    // Adds, or replaces, what the coupler does with one class and command.
    void on(std::uint8_t cls, std::uint8_t cmd, Function f);

    Card& add_card(std::unique_ptr<Card> card);
    void remove_card(const Card& card);
    void clear_field();
    void insert_sam(int slot, std::unique_ptr<Card> sam);  // slot 1 to 4; null takes it out
    void insert_contact(std::unique_ptr<Card> card);       // null takes it out

    // Runs f with the coupler's state locked.
    template <class F>
    auto with_state(F f) {
        std::lock_guard l(mutex_);
        return f(state_);
    }

    Answer handle(const Command& command) override;
    Answer stop_byte() override;
    Answer repeat_request() override;
    void restarted() override;
    void attach(Outbox outbox) override;

private:
    std::recursive_mutex mutex_;
    CouplerState state_;
    std::map<unsigned, Function> functions_;
    Outbox outbox_;
};

}  // namespace sim
