// The device system of Linux: libudev's events, the library's serial ports.
#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "devices.h"

namespace {

// An attribute that is missing or holds no hex digits reads as 0. Base 16 needs no prefix, so
// "04d8" gives 0x04D8.
uint16_t hex_attr(udev_device* d, const char* name) {
    const char* v = udev_device_get_sysattr_value(d, name);
    return v ? static_cast<uint16_t>(std::strtoul(v, nullptr, 16)) : 0;
}

std::string text(const char* s) { return s ? s : ""; }

// The identity sits on the usb_device node. An event for that node uses it directly, while a tty
// or input device climbs to its nearest such ancestor. Without one the outputs stay as they came,
// so next() clears the change first.
void usb_identity(udev_device* d, bool& usb, uint16_t& vendor, uint16_t& product, std::string& serial) {
    udev_device* parent = d;
    const char* devtype = udev_device_get_devtype(d);
    if (!devtype || std::strcmp(devtype, "usb_device") != 0)
        parent = udev_device_get_parent_with_subsystem_devtype(d, "usb", "usb_device");
    // libudev ties this parent to the child device, so it is not unreferenced here and lives only
    // as long as d.
    if (!parent) return;
    usb = true;
    vendor = hex_attr(parent, "idVendor");
    product = hex_attr(parent, "idProduct");
    serial = text(udev_device_get_sysattr_value(parent, "serial"));
}

class UdevSystem : public DeviceSystem {
public:
    UdevSystem() : u_(udev_new()) {}
    // The monitor is released before the context it was made from. Either is null when its
    // creation failed or listen() was not called.
    ~UdevSystem() override {
        if (monitor_) udev_monitor_unref(monitor_);
        if (u_) udev_unref(u_);
    }

    std::vector<PortInfo> ports() override { return library_ports(); }

    // With udevd running its events come once its rules have run; without
    // it, the kernel's own.
    bool listen() override {
        if (!u_) return false;
        const char* source = ::access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";
        monitor_ = udev_monitor_new_from_netlink(u_, source);
        if (!monitor_) return false;
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr);
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", "usb_device");
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "input", nullptr);
        return udev_monitor_enable_receiving(monitor_) >= 0;
    }

    bool next(DeviceChange& change, int wait_ms) override {
        if (!monitor_) return false;
        struct pollfd p{udev_monitor_get_fd(monitor_), POLLIN, 0};
        // A timeout gives 0 and an error or a signal gives -1. Both return false, as does an event
        // with another action.
        if (::poll(&p, 1, wait_ms) <= 0) return false;
        udev_device* d = udev_monitor_receive_device(monitor_);
        if (!d) return false;
        const std::string action = text(udev_device_get_action(d));
        bool wanted = action == "add" || action == "remove";
        if (wanted) {
            change = DeviceChange{};
            change.arrival = action == "add";
            change.subsystem = text(udev_device_get_subsystem(d));
            const char* node = udev_device_get_devnode(d);
            change.node = node ? node : text(udev_device_get_syspath(d));
            usb_identity(d, change.usb, change.vendor, change.product, change.serial);
        }
        // The strings in change are copies by now; libudev's own pointers die with the device.
        udev_device_unref(d);
        return wanted;
    }

private:
    udev* u_;
    udev_monitor* monitor_ = nullptr;
};

}  // namespace

std::unique_ptr<DeviceSystem> system_device_system() { return std::make_unique<UdevSystem>(); }
