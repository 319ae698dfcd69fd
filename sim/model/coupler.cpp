/*
 * Routes each command to the function registered for its class and command byte and runs it on the
 * shared state with the mutex held. The constructor fills that table through on(). A card added to
 * the field can complete a waiting search, whose report then leaves through the attached outbox.
 */
#include "coupler.h"

#include "config_memory.h"
#include "hunt.h"
#include "iso_exchange.h"
#include "sam_slots.h"

namespace sim {
namespace {

// The class goes in the high byte, so equal command numbers of two classes stay apart: class 0x01,
// command 0x12 gives 0x0112.
unsigned key(std::uint8_t cls, std::uint8_t cmd) { return (unsigned{cls} << 8) | cmd; }

}  // namespace

Coupler::Coupler() {
    install_hunt(*this);
    install_iso_exchange(*this);
    install_sam_slots(*this);
    install_config_memory(*this);
}

void Coupler::on(std::uint8_t cls, std::uint8_t cmd, Function f) {
    std::lock_guard l(mutex_);
    functions_[key(cls, cmd)] = std::move(f);
}

Card& Coupler::add_card(std::unique_ptr<Card> card) {
    Outbox out;
    std::optional<SearchReport> report;
    Card* added = nullptr;
    {
        std::lock_guard l(mutex_);
        added = &state_.field.add(std::move(card));
        report = card_arrived(state_, *added);
        out = outbox_;
    }
    // Posted with the lock released: the engine may be calling in on the line's thread.
    if (report && out) out(report->cls, report->cmd, report->answer);
    return *added;
}

void Coupler::remove_card(const Card& card) {
    std::lock_guard l(mutex_);
    state_.field.remove(card);
}

void Coupler::clear_field() {
    std::lock_guard l(mutex_);
    state_.field.clear();
}

void Coupler::insert_sam(int slot, std::unique_ptr<Card> sam) {
    std::lock_guard l(mutex_);
    // Slot 4 lands at index 3; with a number outside 1 to 4 the card is destroyed.
    if (slot >= 1 && slot <= static_cast<int>(state_.sams.size())) state_.sams[slot - 1] = std::move(sam);
}

void Coupler::insert_contact(std::unique_ptr<Card> card) {
    std::lock_guard l(mutex_);
    state_.contact = std::move(card);
}

Answer Coupler::handle(const Command& c) {
    std::lock_guard l(mutex_);
    auto f = functions_.find(key(c.cls, c.cmd));
    // Cleared before the lookup, so an unknown command clears it too; a function that starts a
    // search sets it again.
    state_.report_pending = false;
    if (f == functions_.end()) return {};
    return f->second(c, state_);
}

Answer Coupler::repeat_request() {
    std::lock_guard l(mutex_);
    if (state_.report_pending) return Answer::none();
    return {};
}

Answer Coupler::stop_byte() {
    std::lock_guard l(mutex_);
    state_.search.reset();
    return {};
}

void Coupler::restarted() {
    std::lock_guard l(mutex_);
    state_.field.switch_off();
    state_.search.reset();
    state_.card_config = 0;
}

void Coupler::attach(Outbox outbox) {
    std::lock_guard l(mutex_);
    outbox_ = std::move(outbox);
}

}  // namespace sim
