// Windows has no pseudo-terminal to serve the simulated coupler on: --sim,
// and demo without --port, are refused before one is made.
#include "simulated.h"

struct SimulatedCoupler::Served {};

const char* SimulatedCoupler::unavailable() {
    return "the simulated coupler (--sim, and demo without --port) is not available on Windows: it is served on a "
           "pseudo-terminal; name the coupler with --port COM3, or run tavcpl-sim on Linux";
}

SimulatedCoupler::SimulatedCoupler() = default;

SimulatedCoupler::~SimulatedCoupler() = default;

std::string SimulatedCoupler::path() const { return ""; }
