// A pcscd of the test's own, in a private mount namespace: its /run is a
// folder of the test, so that its socket is the test's, and the system's
// reader drivers are hidden behind an empty folder. Its readers are the
// simulated coupler's driver, each under the name given, each with a
// simulated coupler of its own.
//
// pcsc-lite clients read PCSCLITE_CSOCK_NAME once, at their first call: the
// socket of every pcscd a test process starts is in the same place.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct SimReader {
    std::string friendlyName;
    std::string device;  // "sim:N[:noescape]", or the device of the driver below
    std::string driver = {};  // empty: a copy of its own of the simulated coupler's driver
};

class PrivatePcscd {
public:
    explicit PrivatePcscd(const std::vector<SimReader>& readers);
    ~PrivatePcscd();
    PrivatePcscd(const PrivatePcscd&) = delete;
    PrivatePcscd& operator=(const PrivatePcscd&) = delete;

    // True once a client connects to a reader; the reason otherwise.
    bool ready() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    static std::string socket();
    // The control calls the driver recorded: "control LUN CODE IN-HEX".
    std::vector<std::string> controls() const;
    void clear_controls() const;
    // What pcscd (and the drivers in it) wrote.
    std::string log() const;

private:
    pid_t pid_ = -1;
    std::string error_;
};
