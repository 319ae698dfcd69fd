// The simulated coupler of --sim: the simulator's default coupler (an ISO
// 14443-A card and a Calypso card in its field), served on a pseudo-terminal.
// Where there are no pseudo-terminals (Windows) there is none.
#pragma once

#include <memory>
#include <string>

class SimulatedCoupler {
public:
    // Why no simulated coupler can be served here, or nullptr where it can.
    static const char* unavailable();

    SimulatedCoupler();
    ~SimulatedCoupler();
    SimulatedCoupler(const SimulatedCoupler&) = delete;
    SimulatedCoupler& operator=(const SimulatedCoupler&) = delete;
    // The port the library opens it by.
    std::string path() const;

private:
    struct Served;
    std::unique_ptr<Served> served_;
};
