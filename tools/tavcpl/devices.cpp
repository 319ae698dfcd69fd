// tavcpl list, search and watch --devices.
#include "devices.h"

#include <dirent.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#if defined(TAVCPL_TOOL_UDEV)
#include <libudev.h>
#endif

#include "commands.h"
#include "tavcpl.h"

namespace {

constexpr uint16_t kCouplerVendor = 0x7A5C;
constexpr uint16_t kFtdiVendor = 0x0403;

std::string usb_id(uint16_t vendor, uint16_t product) {
    char text[16];
    std::snprintf(text, sizeof text, "%04x:%04x", vendor, product);
    return text;
}

#if defined(TAVCPL_TOOL_UDEV)

uint16_t hex_attr(udev_device* d, const char* name) {
    const char* v = udev_device_get_sysattr_value(d, name);
    return v ? static_cast<uint16_t>(std::strtoul(v, nullptr, 16)) : 0;
}

std::string text(const char* s) { return s ? s : ""; }

// The same ports the library's search tries: ttys with hardware behind them.
bool real_tty(udev_device* d) {
    const char* syspath = udev_device_get_syspath(d);
    if (!udev_device_get_devnode(d) || !syspath) return false;
    if (std::strncmp(syspath, "/sys/devices/virtual/", 21) == 0) return false;
    const char* type = udev_device_get_sysattr_value(d, "type");
    return !(type && std::strcmp(type, "0") == 0);
}

void usb_identity(udev_device* d, bool& usb, uint16_t& vendor, uint16_t& product, std::string& serial) {
    udev_device* parent = d;
    const char* devtype = udev_device_get_devtype(d);
    if (!devtype || std::strcmp(devtype, "usb_device") != 0)
        parent = udev_device_get_parent_with_subsystem_devtype(d, "usb", "usb_device");
    if (!parent) return;
    usb = true;
    vendor = hex_attr(parent, "idVendor");
    product = hex_attr(parent, "idProduct");
    serial = text(udev_device_get_sysattr_value(parent, "serial"));
}

class UdevSystem : public DeviceSystem {
public:
    UdevSystem() : u_(udev_new()) {}
    ~UdevSystem() override {
        if (monitor_) udev_monitor_unref(monitor_);
        if (u_) udev_unref(u_);
    }

    std::vector<PortInfo> ports() override {
        std::vector<PortInfo> out;
        if (!u_) return out;
        udev_enumerate* e = udev_enumerate_new(u_);
        if (!e) return out;
        udev_enumerate_add_match_subsystem(e, "tty");
        udev_enumerate_scan_devices(e);
        udev_list_entry* entry;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
            udev_device* d = udev_device_new_from_syspath(u_, udev_list_entry_get_name(entry));
            if (!d) continue;
            if (real_tty(d)) {
                PortInfo p;
                p.name = udev_device_get_devnode(d);
                usb_identity(d, p.usb, p.vendor, p.product, p.serial);
                p.location = text(udev_device_get_property_value(d, "ID_PATH"));
                out.push_back(std::move(p));
            }
            udev_device_unref(d);
        }
        udev_enumerate_unref(e);
        std::sort(out.begin(), out.end(), [](const PortInfo& a, const PortInfo& b) { return a.name < b.name; });
        return out;
    }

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
        udev_device_unref(d);
        return wanted;
    }

private:
    udev* u_;
    udev_monitor* monitor_ = nullptr;
};

#else

class UdevSystem : public DeviceSystem {
public:
    std::vector<PortInfo> ports() override { return {}; }
    bool listen() override { return false; }
    bool next(DeviceChange&, int) override { return false; }
};

#endif

// The FTDI ports of the kernel's driver in the library's USBn order: by
// where they are plugged in.
std::vector<PortInfo> ftdi_ports(const std::vector<PortInfo>& ports) {
    std::vector<PortInfo> out;
    for (const PortInfo& p : ports)
        if (p.usb && p.vendor == kFtdiVendor) out.push_back(p);
    std::stable_sort(out.begin(), out.end(), [](const PortInfo& a, const PortInfo& b) {
        return a.location != b.location ? a.location < b.location : a.name < b.name;
    });
    return out;
}

std::string registry_path() {
    const char* v = std::getenv("TAVCPL_REGISTRY");
    return v && *v ? v : "/etc/tavcpl/setup";
}

// "PORT" of the library's settings store, where a search remembers its winner.
std::string remembered_port() {
    std::ifstream in(registry_path());
    std::string line, port;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        auto trim = [](std::string t) {
            const size_t b = t.find_first_not_of(" \t");
            return b == std::string::npos ? std::string() : t.substr(b, t.find_last_not_of(" \t") - b + 1);
        };
        if (trim(line.substr(0, eq)) == "PORT") port = trim(line.substr(eq + 1));
    }
    return port;
}

// The serial device the library holds open, from the process's own
// descriptors: the truth even when the settings store could not be written.
std::string open_serial_device() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return "";
    std::string found;
    while (dirent* e = ::readdir(dir)) {
        const std::string fd = std::string("/proc/self/fd/") + e->d_name;
        char target[4096];
        ssize_t n = ::readlink(fd.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = 0;
        const std::string t = target;
        // the tool's own terminal is on stdin, stdout or stderr
        const int number = std::atoi(e->d_name);
        if (number <= 2) continue;
        if (t.rfind("/dev/tty", 0) == 0 || t.rfind("/dev/pts/", 0) == 0) {
            found = t;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// The name the search found the coupler by: the serial port the library has
// open, else the name it remembered (a reader, USBn).
std::string found_name() {
    std::string name = open_serial_device();
    if (name.empty()) name = remembered_port();
    // a traced run has a settings file of its own, already removed once
    const char* traced = std::getenv("TAVCPL_TOOL_TRACED");
    if (traced && registry_path() == traced) ::unlink(traced);
    return name;
}

volatile std::sig_atomic_t g_stop_devices = 0;
void on_stop(int) { g_stop_devices = 1; }

}  // namespace

std::unique_ptr<DeviceSystem> system_device_system() { return std::make_unique<UdevSystem>(); }

int list_devices(Report& report, DeviceSystem& system) {
    const std::vector<PortInfo> ports = system.ports();
    const std::vector<PortInfo> ftdi = ftdi_ports(ports);
    for (const PortInfo& p : ports) {
        report.begin("serial");
        report.field("port", p.name);
        if (p.usb) {
            report.field("usb", usb_id(p.vendor, p.product));
            if (!p.serial.empty()) report.field("usb_serial", p.serial);
        }
        std::string coupler = "no";
        if (p.usb && p.vendor == kCouplerVendor) coupler = "yes (the coupler's USB virtual COM port)";
        for (size_t i = 0; i < ftdi.size(); ++i)
            if (ftdi[i].name == p.name) coupler = "if one answers: an FTDI port, also USB" + std::to_string(i + 1);
        report.field("coupler", coupler);
        report.result(RCPL_Ok);
    }
    if (ports.empty()) {
        report.begin("serial");
        report.field("ports", "none");
        report.result(RCPL_Ok);
    }
    (void)list_readers(report);  // no PC/SC service is one line of the list, not a failure
    uint32_t count = 0;
    if (CPL_GetUSBNumDevices(&count) == RCPL_Ok) {
        for (uint32_t i = 1; i <= count; ++i) {
            report.begin("ftdi");
            report.field("port", "USB" + std::to_string(i));
            if (i <= ftdi.size()) report.field("device", ftdi[i - 1].name);
            report.field("coupler", "if one answers: tavcpl --port USB" + std::to_string(i) + " version");
            report.result(RCPL_Ok);
        }
    }
    return kExitOk;
}

int watch_devices(Report& report, DeviceSystem& system, const volatile std::sig_atomic_t& stop) {
    if (!system.listen()) {
        report.failure("watch", "devices", "no device notifications on this system");
        return kExitCoupler;
    }
    if (!report.json()) {
        report.begin("watch");
        report.field("waiting", "for devices to arrive and leave; Ctrl-C ends");
        report.result(RCPL_Ok);
    }
    while (!stop) {
        DeviceChange c;
        if (!system.next(c, 200)) continue;
        report.begin(c.arrival ? "arrival" : "removal");
        report.field("device", c.node);
        report.field("kind", c.subsystem);
        if (c.usb) {
            report.field("usb", usb_id(c.vendor, c.product));
            if (!c.serial.empty()) report.field("usb_serial", c.serial);
            if (c.vendor == kCouplerVendor) report.field("coupler", "yes");
        }
        report.result(RCPL_Ok);
    }
    return kExitOk;
}

int search_coupler(Report& report, std::string& found, bool quiet) {
    ResultCode rc = CPL_SearchCPL();
    found = rc == RCPL_Ok ? found_name() : "";
    if (rc == RCPL_Ok && quiet) return kExitOk;
    report.begin("search");
    if (rc == RCPL_Ok) report.field("port", found.empty() ? "(a coupler answered; its name is unknown)" : found);
    else
        report.hint("no coupler answered on any reader, FTDI device, serial or parallel port; "
                    "name it with --port NAME or use --sim");
    report.result(rc);
    return rc == RCPL_Ok ? kExitOk : kExitCoupler;
}

bool run_device_command(const std::string& command, const std::vector<std::string>& args, bool json,
                        int& status) {
    const bool watchDevices = command == "watch" && args.size() == 1 && args[0] == "--devices";
    if (command != "list" && command != "search" && !watchDevices) return false;
    Report report(json);
    if (!watchDevices && !args.empty()) {
        report.failure("usage", "usage", command + " takes no arguments");
        status = kExitUsage;
        return true;
    }
    std::string found;
    std::unique_ptr<DeviceSystem> system = system_device_system();
    if (command == "list") status = list_devices(report, *system);
    else if (command == "search") status = search_coupler(report, found, false);
    else {
        std::signal(SIGINT, on_stop);
        std::signal(SIGTERM, on_stop);
        status = watch_devices(report, *system, g_stop_devices);
    }
    CPL_Close();
    return true;
}

bool search_for_port(bool json, std::string& port, int& status) {
    Report report(json);
    std::string found;
    status = search_coupler(report, found, true);
    if (status != kExitOk) return false;
    if (found.empty()) {
        report.failure("search", "RCPL_CPLNotFound", "a coupler answered but its name is unknown; name it with --port");
        status = kExitCoupler;
        return false;
    }
    port = found;
    return true;
}
