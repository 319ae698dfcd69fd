/*
 * Plays a test's device lists and plug events to the library through a table of captureless
 * functions, which reach the live Devices object by a global pointer. A mutex guards the lists,
 * and the library's queries get copies. Events queue until a wait takes them, so a test may post
 * them before the library starts waiting. Replugger moves the simulated coupler off and on the bus
 * from its own thread, posting an event after each move.
 */
#include "played_devices.h"

#include <atomic>

namespace played {

namespace {

std::atomic<Devices*> g_current{nullptr};
int g_watch;  // its address stands for the one watch

const tavcpl::platform::DeviceSource kSource = {
    [] { return g_current.load()->ports(); },
    [](std::vector<std::string>& ids) { return g_current.load()->ids(ids); },
    []() -> tavcpl::platform::DeviceWatch* {
        Devices* d = g_current.load();
        if (!d->watchable()) return nullptr;
        d->opened();
        return reinterpret_cast<tavcpl::platform::DeviceWatch*>(&g_watch);
    },
    [](tavcpl::platform::DeviceWatch*, DeviceEvent wanted, uint32_t ms) { return g_current.load()->wait(wanted, ms); },
    [](tavcpl::platform::DeviceWatch*) {},
    [] { return g_current.load()->inputs(); },
};

}  // namespace

SerialDevice usb_port(const std::string& name, uint16_t vendor, uint16_t product, const std::string& serial) {
    SerialDevice d;
    d.name = name;
    d.usb = true;
    d.vendor = vendor;
    d.product = product;
    d.serial = serial;
    // The vendor picks the port number: 0x2341 is 9025, 9025 % 7 + 1 = 3, giving "usb-0:3". Ports
    // of one vendor share a location unless the test sets it.
    d.location = "pci-0000:00:14.0-usb-0:" + std::to_string(vendor % 7 + 1) + ":1.0";
    return d;
}

SerialDevice board_port(const std::string& name) {
    SerialDevice d;
    d.name = name;
    d.location = "platform-serial8250";
    return d;
}

Devices::Devices() {
    g_current.store(this);
    tavcpl::platform::set_device_source(&kSource);
}

Devices::~Devices() {
    // Uninstalled before the pointer is cleared, since the source's functions use the pointer
    // without a null check.
    tavcpl::platform::set_device_source(nullptr);
    g_current.store(nullptr);
}

void Devices::set_ports(std::vector<SerialDevice> ports) {
    std::lock_guard l(m_);
    ports_ = std::move(ports);
}

void Devices::set_instance_ids(std::vector<std::string> ids, bool listable) {
    std::lock_guard l(m_);
    ids_ = std::move(ids);
    listable_ = listable;
}

void Devices::set_inputs(std::vector<InputDevice> inputs) {
    std::lock_guard l(m_);
    inputs_ = std::move(inputs);
}

void Devices::set_watchable(bool on) {
    std::lock_guard l(m_);
    watchable_ = on;
}

void Devices::post(DeviceEvent e) {
    {
        std::lock_guard l(m_);
        events_.push_back(e);
    }
    cv_.notify_all();
}

int Devices::watches_opened() const {
    std::lock_guard l(m_);
    return opened_;
}

std::vector<SerialDevice> Devices::ports() const {
    std::lock_guard l(m_);
    return ports_;
}

bool Devices::ids(std::vector<std::string>& out) const {
    std::lock_guard l(m_);
    if (!listable_) return false;
    out = ids_;
    return true;
}

std::vector<InputDevice> Devices::inputs() const {
    std::lock_guard l(m_);
    return inputs_;
}

bool Devices::watchable() const {
    std::lock_guard l(m_);
    return watchable_;
}

void Devices::opened() {
    std::lock_guard l(m_);
    ++opened_;
}

// Events of another kind are dropped, as the system's watch drops them.
bool Devices::wait(DeviceEvent wanted, uint32_t ms) {
    std::unique_lock l(m_);
    // One deadline for the whole call, so dropped events do not extend it. With Arrival, Removal,
    // Arrival queued, a wait for Removal drops the first and leaves the last for the next wait.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        while (!events_.empty()) {
            DeviceEvent e = events_.front();
            events_.pop_front();
            if (e == wanted) return true;
        }
        // An event posted right at the deadline is still looked at before giving up.
        if (cv_.wait_until(l, until) == std::cv_status::timeout && events_.empty()) return false;
    }
}

Replugger::~Replugger() { join(); }

void Replugger::cycle(std::chrono::milliseconds away, std::function<void()> then) {
    // Assigning over a joinable std::thread would terminate the program. `then` runs on this
    // thread, so it must not call back into cycle.
    join();
    thread_ = std::thread([this, away, then = std::move(then)] {
        pty_.unplug();
        devices_.post(DeviceEvent::Removal);
        std::this_thread::sleep_for(away);
        // The port is back before Arrival is posted, so a woken waiter can open it.
        pty_.replug();
        devices_.post(DeviceEvent::Arrival);
        if (then) then();
    });
}

void Replugger::leave() {
    join();
    thread_ = std::thread([this] {
        pty_.unplug();
        devices_.post(DeviceEvent::Removal);
    });
}

void Replugger::join() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace played
