// Serial ports, input devices and their arrivals and removals on Linux,
// through libudev.
#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/devices_system.h"
#include "platform/platform.h"

namespace tavcpl::platform {

namespace {

// One udev context for the length of a call.
struct Udev {
    udev* u = udev_new();
    ~Udev() {
        if (u) udev_unref(u);
    }
};

uint16_t hex_attr(udev_device* d, const char* name) {
    const char* v = udev_device_get_sysattr_value(d, name);
    return v ? static_cast<uint16_t>(std::strtoul(v, nullptr, 16)) : 0;
}

std::string text(const char* s) { return s ? s : ""; }

// Runs f over every device the enumeration lists (subsystem: nullptr for all).
template <typename F>
bool each_device(udev* u, const char* subsystem, F f) {
    udev_enumerate* e = udev_enumerate_new(u);
    if (!e) return false;
    if (subsystem) udev_enumerate_add_match_subsystem(e, subsystem);
    if (udev_enumerate_scan_devices(e) < 0) {
        udev_enumerate_unref(e);
        return false;
    }
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
        udev_device* d = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
        f(d, udev_list_entry_get_name(entry));
        if (d) udev_device_unref(d);
    }
    udev_enumerate_unref(e);
    return true;
}

bool is_real_tty(udev_device* d, const char* syspath) {
    if (!udev_device_get_devnode(d)) return false;
    // consoles, ptys and other ttys with no hardware behind them
    if (std::strncmp(syspath, "/sys/devices/virtual/", 21) == 0) return false;
    // a serial-core port the kernel found nothing at (the ttyS of an
    // absent 8250) reads as type 0
    const char* type = udev_device_get_sysattr_value(d, "type");
    if (type && std::strcmp(type, "0") == 0) return false;
    return true;
}

std::string real_path(const std::string& name) {
    char* p = ::realpath(name.c_str(), nullptr);
    if (!p) return "";
    std::string out = p;
    std::free(p);
    return out;
}

}  // namespace

namespace system_devices {

std::vector<SerialDevice> serial_devices() {
    std::vector<SerialDevice> out;
    Udev u;
    if (!u.u) return out;
    each_device(u.u, "tty", [&](udev_device* d, const char* syspath) {
        if (!d || !is_real_tty(d, syspath)) return;
        SerialDevice s;
        s.name = udev_device_get_devnode(d);
        const char* links = udev_device_get_property_value(d, "DEVLINKS");
        if (links) {
            std::string all = links;
            size_t at = 0;
            while (at < all.size()) {
                size_t end = all.find(' ', at);
                if (end == std::string::npos) end = all.size();
                if (end > at) s.aliases.push_back(all.substr(at, end - at));
                at = end + 1;
            }
        }
        udev_device* usb = udev_device_get_parent_with_subsystem_devtype(d, "usb", "usb_device");
        if (usb) {
            s.usb = true;
            s.vendor = hex_attr(usb, "idVendor");
            s.product = hex_attr(usb, "idProduct");
            s.serial = text(udev_device_get_sysattr_value(usb, "serial"));
            s.usbNode = text(udev_device_get_devnode(usb));
        }
        const char* where = udev_device_get_property_value(d, "ID_PATH");
        s.location = where ? where : syspath;
        out.push_back(std::move(s));
    });
    return out;
}

// A device's sysfs path, its ID_PATH when it has one, and for a USB device
// the form "USB\VID_7A5C&PID_0108\serial" Windows hosts look for.
bool instance_ids(std::vector<std::string>& ids) {
    Udev u;
    if (!u.u) return false;
    return each_device(u.u, nullptr, [&](udev_device* d, const char* syspath) {
        if (!d) {
            ids.push_back("");
            return;
        }
        ids.push_back(syspath);
        if (const char* where = udev_device_get_property_value(d, "ID_PATH")) ids.push_back(where);
        const char* devtype = udev_device_get_devtype(d);
        if (devtype && std::strcmp(devtype, "usb_device") == 0) {
            char id[64];
            std::snprintf(id, sizeof id, "USB\\VID_%04X&PID_%04X\\", hex_attr(d, "idVendor"), hex_attr(d, "idProduct"));
            ids.push_back(id + text(udev_device_get_sysattr_value(d, "serial")));
        }
    });
}

}  // namespace system_devices

struct DeviceWatch {
    udev* u = nullptr;
    udev_monitor* monitor = nullptr;
};

namespace system_devices {

// Ports leave and arrive as ttys: an unrelated USB device plugged meanwhile
// does not end a wait. With udevd running its events come once the rules
// have run (the node has its permissions); without it, the kernel's own.
DeviceWatch* watch_open() {
    std::unique_ptr<DeviceWatch> owned = std::make_unique<DeviceWatch>();
    DeviceWatch* w = owned.get();
    w->u = udev_new();
    const char* source = ::access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";
    if (w->u) w->monitor = udev_monitor_new_from_netlink(w->u, source);
    if (!w->monitor || udev_monitor_filter_add_match_subsystem_devtype(w->monitor, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(w->monitor) < 0) {
        watch_close(owned.release());
        return nullptr;
    }
    return owned.release();
}

bool watch_wait(DeviceWatch* w, DeviceEvent wanted, uint32_t wait_ms) {
    if (!w) return false;
    const char* action = wanted == DeviceEvent::Removal ? "remove" : "add";
    const uint32_t start = tick_ms();
    for (;;) {
        const uint32_t spent = tick_ms() - start;
        if (spent > wait_ms) return false;
        struct pollfd p{udev_monitor_get_fd(w->monitor), POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(wait_ms - spent));
        if (r < 0 && errno != EINTR) return false;
        if (r <= 0) continue;
        udev_device* d = udev_monitor_receive_device(w->monitor);
        if (!d) continue;
        const char* subsystem = udev_device_get_subsystem(d);
        const char* got = udev_device_get_action(d);
        bool match = subsystem && std::strcmp(subsystem, "tty") == 0 && got && std::strcmp(got, action) == 0;
        udev_device_unref(d);
        if (match) return true;
    }
}

void watch_close(DeviceWatch* w) {
    if (!w) return;
    if (w->monitor) udev_monitor_unref(w->monitor);
    if (w->u) udev_unref(w->u);
    std::unique_ptr<DeviceWatch> owned(w);  // goes with this scope
}

// The evdev nodes, each with the USB device it belongs to.
std::vector<InputDevice> input_devices() {
    std::vector<InputDevice> out;
    Udev u;
    if (!u.u) return out;
    each_device(u.u, "input", [&](udev_device* d, const char*) {
        const char* node = d ? udev_device_get_devnode(d) : nullptr;
        if (!node || std::strncmp(node, "/dev/input/event", 16) != 0) return;
        InputDevice in;
        in.node = node;
        if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(d, "usb", "usb_device")) {
            in.usb = true;
            in.vendor = hex_attr(usb, "idVendor");
            in.product = hex_attr(usb, "idProduct");
        }
        out.push_back(std::move(in));
    });
    return out;
}

}  // namespace system_devices

bool same_port(const SerialDevice& d, const std::string& name) {
    if (name.empty()) return false;
    if (name == d.name || std::find(d.aliases.begin(), d.aliases.end(), name) != d.aliases.end()) return true;
    const std::string resolved = real_path(name);
    return !resolved.empty() && resolved == real_path(d.name);
}

// ftdi_sio keeps the latency timer beside the port's USB serial device.
bool serial_latency(const std::string& name, int ms) {
    const std::string resolved = real_path(name);
    const size_t slash = resolved.rfind('/');
    if (slash == std::string::npos || ms < 1 || ms > 255) return false;
    const std::string attr = "/sys/class/tty/" + resolved.substr(slash + 1) + "/device/latency_timer";
    int fd = ::open(attr.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const std::string value = std::to_string(ms);
    bool ok = ::write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
    ::close(fd);
    return ok;
}

}  // namespace tavcpl::platform
