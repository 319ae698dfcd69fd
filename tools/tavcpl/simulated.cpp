#include "simulated.h"

#include "sim/sim.h"

SimulatedCoupler::SimulatedCoupler()
    : model_(sim::make_default_coupler()), pty_(std::make_unique<sim::PtyCoupler>(*model_)) {}

SimulatedCoupler::~SimulatedCoupler() = default;

std::string SimulatedCoupler::path() const { return pty_->path(); }
