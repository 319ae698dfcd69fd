// tavcpl list, search and watch --devices: the serial ports, PC/SC readers
// and FTDI devices a coupler may be behind, the library's coupler search,
// and devices arriving and leaving. The serial ports come from the library,
// the device events from the system through DeviceSystem, which tests
// replace: devices_udev.cpp (libudev), devices_none.cpp (a build without
// it), devices_win32.cpp.
#pragma once

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "output.h"

struct PortInfo {
    std::string name;  // the device node: what --port takes
    bool usb = false;
    uint16_t vendor = 0, product = 0;
    std::string serial;    // the USB device's serial number
    std::string location;  // where it is plugged in (ID_PATH)
};

struct DeviceChange {
    bool arrival = true;  // false: a removal
    std::string subsystem;  // "tty", "usb", "input"
    std::string node;       // /dev/ttyACM0, /dev/bus/usb/001/004, or the sysfs path
    bool usb = false;
    uint16_t vendor = 0, product = 0;
    std::string serial;
};

class DeviceSystem {
public:
    virtual ~DeviceSystem() = default;
    // The serial ports present, as the library lists them for its search.
    virtual std::vector<PortInfo> ports() = 0;
    // Starts listening; false when no notification can be had.
    virtual bool listen() = 0;
    // Waits at most wait_ms for a change; true with one.
    virtual bool next(DeviceChange& change, int wait_ms) = 0;
    // Why this system cannot watch devices at all (watch --devices is then a
    // usage error), or nullptr.
    virtual const char* unavailable() const { return nullptr; }
};

// The system's: the ports from the library; the events from libudev, none
// without it.
std::unique_ptr<DeviceSystem> system_device_system();
// The serial ports as the library's search sees them, by name.
std::vector<PortInfo> library_ports();
// A system that has those ports and no device events: unavailable says why
// watch --devices cannot run there (nullptr: it runs and reports nothing).
std::unique_ptr<DeviceSystem> ports_only_device_system(const char* unavailable);

// list: every serial port with its USB identity, the PC/SC readers, the
// FTDI devices; which of them are couplers.
int list_devices(Report& report, DeviceSystem& system);
// watch --devices: each arrival and removal, until stop is set.
int watch_devices(Report& report, DeviceSystem& system, const volatile std::sig_atomic_t& stop);
// search: the library's coupler search, and the name it found the coupler by.
// The coupler stays open.
int search_coupler(Report& report, std::string& found, bool quiet);

struct Chosen;
namespace CLI {
class App;
}
// list and search, on the tool's command line.
void add_device_commands(CLI::App& app, Chosen& chosen);
// watch --devices, until Ctrl-C; its exit status.
int watch_devices_command(Report& report);
// Without --port: searches, and names the coupler found in port. False (and
// status) when no coupler was found.
bool search_for_port(bool json, std::string& port, int& status);
