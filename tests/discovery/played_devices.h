// Devices a test plays to the library in place of the system's: the serial
// ports and input devices present, the instance ids, and removals and
// arrivals, through the library's device source. A coupler on a USB virtual
// COM port is the simulator behind a symbolic link: unplugging it closes the
// pseudo-terminal and reports a removal, replugging opens a new one behind
// the same link and reports an arrival, as a USB coupler that restarts does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "sim/sim.h"

namespace played {

using tavcpl::platform::DeviceEvent;
using tavcpl::platform::InputDevice;
using tavcpl::platform::SerialDevice;

constexpr uint16_t kCouplerVendor = 0x7A5C;
constexpr uint16_t kCouplerProduct = 0x0108;
constexpr uint16_t kFtdiVendor = 0x0403;

SerialDevice usb_port(const std::string& name, uint16_t vendor, uint16_t product = 0x0001,
                      const std::string& serial = "");
SerialDevice board_port(const std::string& name);  // not behind USB

// Installs itself as the library's device source for its lifetime.
class Devices {
public:
    Devices();
    ~Devices();
    Devices(const Devices&) = delete;
    Devices& operator=(const Devices&) = delete;

    void set_ports(std::vector<SerialDevice> ports);
    void set_instance_ids(std::vector<std::string> ids, bool listable = true);
    void set_inputs(std::vector<InputDevice> inputs);
    // Without it no watch can be opened, as on a system with no notifications.
    void set_watchable(bool on);

    void post(DeviceEvent e);
    int watches_opened() const;

    // The library's side of the source.
    std::vector<SerialDevice> ports() const;
    bool ids(std::vector<std::string>& out) const;
    std::vector<InputDevice> inputs() const;
    bool watchable() const;
    bool wait(DeviceEvent wanted, uint32_t ms);
    void opened();

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::vector<SerialDevice> ports_;
    std::vector<std::string> ids_;
    bool listable_ = true;
    std::vector<InputDevice> inputs_;
    std::deque<DeviceEvent> events_;
    bool watchable_ = true;
    int opened_ = 0;
};

// A simulated coupler that leaves the bus when told to and comes back a
// moment later, reporting both through the played devices. `then` runs once
// it is back (e.g. to post the coupler's 0x10).
class Replugger {
public:
    Replugger(sim::PtyCoupler& pty, Devices& devices) : pty_(pty), devices_(devices) {}
    ~Replugger();
    // Starts the cycle on a thread of its own: the handler that asks for it
    // runs under the engine's lock and may not unplug the coupler itself.
    void cycle(std::chrono::milliseconds away, std::function<void()> then = {});
    // Leaves the bus for good.
    void leave();
    void join();

private:
    sim::PtyCoupler& pty_;
    Devices& devices_;
    std::thread thread_;
};

}  // namespace played
