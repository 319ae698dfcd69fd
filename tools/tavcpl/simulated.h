// The simulated coupler of --sim: the simulator's default coupler (an ISO
// 14443-A card and a Calypso card in its field), served on a pseudo-terminal.
#pragma once

#include <memory>
#include <string>

namespace sim {
class Coupler;
class PtyCoupler;
}  // namespace sim

class SimulatedCoupler {
public:
    SimulatedCoupler();
    ~SimulatedCoupler();
    std::string path() const;

private:
    std::unique_ptr<sim::Coupler> model_;
    std::unique_ptr<sim::PtyCoupler> pty_;
};
