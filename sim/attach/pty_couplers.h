// Several simulated couplers at once, each behind a pseudo-terminal of its
// own and serving on its own thread: what a host driving more couplers than
// one opens, one port each.
//
//   sim::PtyCouplers couplers(8, 1);        // couplers number 1 to 8
//   couplers.path(0);                       // coupler number 1's port
//   couplers.model(0);                      // its sim::Coupler, its cards
//
// Coupler i is made by make(first + i), by default make_default_coupler():
// the default cards, numbered so that each coupler's cards read apart from
// the others' (default_setup.h). A link asked for in the options is made for
// each coupler: the path itself for one coupler, the path followed by 1, 2…
// (the coupler's place, not its number) for more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../model/coupler.h"
#include "pty_coupler.h"

namespace sim {

class PtyCouplers {
public:
    using Make = std::function<std::unique_ptr<Coupler>(std::uint8_t number)>;

    // Throws std::invalid_argument when count is 0 or a number would pass
    // 255, std::runtime_error when a pseudo-terminal cannot be had.
    explicit PtyCouplers(std::size_t count, std::uint8_t first = 0, PtyOptions options = {}, Make make = {});
    ~PtyCouplers();
    PtyCouplers(const PtyCouplers&) = delete;
    PtyCouplers& operator=(const PtyCouplers&) = delete;

    std::size_t size() const { return ptys_.size(); }
    std::uint8_t number(std::size_t i) const { return static_cast<std::uint8_t>(first_ + i); }
    Coupler& model(std::size_t i) { return *models_.at(i); }
    PtyCoupler& pty(std::size_t i) { return *ptys_.at(i); }
    std::string path(std::size_t i) const { return ptys_.at(i)->path(); }

    // The link of coupler i for a link path asked for: see above.
    static std::string link_for(const std::string& link, std::size_t count, std::size_t i);

private:
    std::uint8_t first_;
    std::vector<std::unique_ptr<Coupler>> models_;
    std::vector<std::unique_ptr<PtyCoupler>> ptys_;  // each serving its model: gone first
};

}  // namespace sim
