#include "pty_couplers.h"

#include <stdexcept>

#include "../default_setup.h"

namespace sim {

PtyCouplers::PtyCouplers(std::size_t count, std::uint8_t first, PtyOptions options, Make make) : first_(first) {
    if (count == 0) throw std::invalid_argument("no coupler asked for");
    // numbers are a byte: the last one is first + count - 1, at most 255
    if (count > 256 - static_cast<std::size_t>(first)) throw std::invalid_argument("coupler numbers past 255");
    if (!make) make = [](std::uint8_t n) { return make_default_coupler(n); };
    models_.reserve(count);
    ptys_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        models_.push_back(make(number(i)));
        PtyOptions o = options;
        o.link = link_for(options.link, count, i);
        ptys_.push_back(std::make_unique<PtyCoupler>(*models_.back(), o));
    }
}

PtyCouplers::~PtyCouplers() {
    // the pseudo-terminals stop serving before their models go
    ptys_.clear();
    models_.clear();
}

std::string PtyCouplers::link_for(const std::string& link, std::size_t count, std::size_t i) {
    if (link.empty() || count == 1) return link;
    return link + std::to_string(i + 1);
}

}  // namespace sim
