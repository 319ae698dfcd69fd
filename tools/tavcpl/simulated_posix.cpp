// The simulated coupler on a pseudo-terminal of the simulator's own.
#include "sim/sim.h"
#include "simulated.h"

struct SimulatedCoupler::Served {
    std::unique_ptr<sim::Coupler> model = sim::make_default_coupler();
    sim::PtyCoupler pty{*model};
};

const char* SimulatedCoupler::unavailable() { return nullptr; }

SimulatedCoupler::SimulatedCoupler() : served_(std::make_unique<Served>()) {}

SimulatedCoupler::~SimulatedCoupler() = default;

std::string SimulatedCoupler::path() const { return served_->pty.path(); }
