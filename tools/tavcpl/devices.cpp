// tavcpl list, search and watch --devices.
#include "devices.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "cli.h"
#include "commands.h"
#include "tavcpl.h"

namespace {

// Ports are matched by vendor alone; the product number is shown but not checked.
constexpr uint16_t kCouplerVendor = 0x7A5C;
constexpr uint16_t kFtdiVendor = 0x0403;

// Four lower-case hex digits each, zero-padded: 0x0403 and 0x6001 give "0403:6001".
std::string usb_id(uint16_t vendor, uint16_t product) {
    char text[16];
    std::snprintf(text, sizeof text, "%04x:%04x", vendor, product);
    return text;
}

// The FTDI ports of the kernel's driver in the library's USBn order: by
// where they are plugged in.
std::vector<PortInfo> ftdi_ports(const std::vector<PortInfo>& ports) {
    std::vector<PortInfo> out;
    for (const PortInfo& p : ports)
        if (p.usb && p.vendor == kFtdiVendor) out.push_back(p);
    // The position in this order is the number in USBn, so list_devices depends on it: the first
    // entry is USB1. The name decides between ports with the same location.
    std::stable_sort(out.begin(), out.end(), [](const PortInfo& a, const PortInfo& b) {
        return a.location != b.location ? a.location < b.location : a.name < b.name;
    });
    return out;
}

// The name the search found the coupler by: the port the library opened.
std::string found_name() {
    // An empty result means that the name could not be had; search_coupler and search_for_port
    // each handle that case.
    char name[CPL_READER_NAME_SIZE] = {};
    return tavcpl_port_name(name, sizeof name) == RCPL_Ok ? name : "";
}

// A signal handler may do very little, so it just sets this flag, and the loop in watch_devices
// reads it between waits.
volatile std::sig_atomic_t g_stop_devices = 0;
void on_stop(int) { g_stop_devices = 1; }

}  // namespace

std::vector<PortInfo> library_ports() {
    std::vector<PortInfo> out;
    tavcpl_serial_port_info info{};
    // The library counts ports from 1, and the first call that does not return RCPL_Ok ends the
    // list.
    for (uint32_t i = 1; tavcpl_serial_port(i, &info) == RCPL_Ok; ++i) {
        PortInfo p;
        p.name = info.name;
        p.usb = info.usb != 0;
        p.vendor = static_cast<uint16_t>(info.vendor);
        p.product = static_cast<uint16_t>(info.product);
        p.serial = info.serial;
        p.location = info.location;
        out.push_back(std::move(p));
    }
    // Plain text order, so ttyS10 comes before ttyS2.
    std::sort(out.begin(), out.end(), [](const PortInfo& a, const PortInfo& b) { return a.name < b.name; });
    return out;
}

namespace {

// Lists ports but offers no events: since listen returns false, watch_devices reports a failure
// and returns before it calls next.
class PortsOnly : public DeviceSystem {
public:
    explicit PortsOnly(const char* unavailable) : unavailable_(unavailable) {}
    std::vector<PortInfo> ports() override { return library_ports(); }
    bool listen() override { return false; }
    bool next(DeviceChange&, int) override { return false; }
    const char* unavailable() const override { return unavailable_; }

private:
    // Holds the pointer and not a copy, so the text must live as long as the object; a string
    // literal does.
    const char* unavailable_;
};

}  // namespace

std::unique_ptr<DeviceSystem> ports_only_device_system(const char* unavailable) {
    return std::make_unique<PortsOnly>(unavailable);
}


// Reports serial ports, then PC/SC readers, then FTDI devices, one record for each serial port and
// FTDI device. The return value is that of list_readers, whatever the other two parts found.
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
        // An FTDI chip can sit in front of any equipment, so the vendor does not settle the
        // matter; the entry gives the USBn name to try, with i = 0 becoming USB1.
        for (size_t i = 0; i < ftdi.size(); ++i)
            if (ftdi[i].name == p.name) coupler = "if one answers: an FTDI port, also USB" + std::to_string(i + 1);
        report.field("is coupler", coupler, "coupler");
        report.result(RCPL_Ok);
    }
    if (ports.empty()) {
        report.begin("serial");
        report.field("ports", "none");
        report.result(RCPL_Ok);
    }
    // no PC/SC service is said, and makes the list's exit status 1, but the
    // rest of the list still comes
    const int readers = list_readers(report);
    uint32_t count = 0;
    if (CPL_GetUSBNumDevices(&count) == RCPL_Ok) {
        for (uint32_t i = 1; i <= count; ++i) {
            report.begin("ftdi");
            report.field("port", "USB" + std::to_string(i));
            // Pairs the library's device with the port at the same position. If the library counts
            // more devices than there are FTDI ports, the extra ones are listed without a device.
            if (i <= ftdi.size()) report.field("device", ftdi[i - 1].name);
            report.field("is coupler", "if one answers: tavcpl --port USB" + std::to_string(i) + " version", "coupler");
            report.result(RCPL_Ok);
        }
    }
    return readers;
}

int watch_devices(Report& report, DeviceSystem& system, const volatile std::sig_atomic_t& stop) {
    if (!system.listen()) {
        report.failure("watch", "devices", "no device notifications on this system");
        return kExitCoupler;
    }
    // In JSON mode the notice is left out, so the output starts with the first real event.
    if (!report.json()) {
        report.begin("watch");
        report.field("waiting", "for devices to arrive and leave; Ctrl-C ends");
        report.result(RCPL_Ok);
    }
    while (!stop) {
        // Made anew each time round, so a serial number or USB id from one event cannot show up in
        // the next.
        DeviceChange c;
        // The wait is limited to 200 ms so that stop is looked at regularly even when no device
        // comes or goes.
        if (!system.next(c, 200)) continue;
        report.begin(c.arrival ? "arrival" : "removal");
        report.field("device", c.node);
        report.field("kind", c.subsystem);
        if (c.usb) {
            report.field("usb", usb_id(c.vendor, c.product));
            if (!c.serial.empty()) report.field("usb_serial", c.serial);
            if (c.vendor == kCouplerVendor) report.field("is coupler", "yes", "coupler");
        }
        report.result(RCPL_Ok);
    }
    return kExitOk;
}

// Runs the search and puts the port's name in found, or "" on failure. quiet suppresses the record
// of a success, but a failure is still reported.
int search_coupler(Report& report, std::string& found, bool quiet) {
    ResultCode rc;
    {
        // The inner block ends the notice's life as soon as the search returns, before the report
        // is written.
        SlowNotice notice("searching every port for a coupler");
        rc = CPL_SearchCPL();
    }
    found = rc == RCPL_Ok ? found_name() : "";
    if (rc == RCPL_Ok && quiet) return kExitOk;
    report.begin("search");
    // A coupler without a name still counts as found here and gives kExitOk; search_for_port is
    // stricter because it needs the name.
    if (rc == RCPL_Ok) report.field("port", found.empty() ? "(a coupler answered; its name is unknown)" : found);
    else
        report.hint("no coupler answered on any reader, FTDI device, serial or parallel port; "
                    "name it with --port NAME or use --sim");
    report.result(rc);
    return rc == RCPL_Ok ? kExitOk : kExitCoupler;
}

void add_device_commands(CLI::App& app, Chosen& chosen) {
    CLI::App* list = app.add_subcommand(
        "list", "the serial ports (with their USB vendor:product and serial number), the coupler's PC/SC readers and "
                "the FTDI devices, by the names --port takes, and which are couplers (needs no --port; opens nothing)");
    // The callback just stores what to do in chosen; the listing happens when chosen.run is
    // called. chosen is held by reference and must outlive app.
    list->callback([&chosen] {
        chosen.opensCoupler = false;
        chosen.run = [](Report& r) {
            std::unique_ptr<DeviceSystem> system = system_device_system();
            return list_devices(r, *system) == kExitOk ? RCPL_Ok : RCPL_Fail;
        };
    });
    CLI::App* search = app.add_subcommand(
        "search", "the library's coupler search: the port that found a coupler last time, then readers, FTDI "
                  "devices, serial ports (the coupler's own USB ports first, then other USB serial ports, then the "
                  "rest) and parallel ports; the port that answers is remembered. Every command given without --port "
                  "or --sim searches first");
    search->callback([&chosen] {
        chosen.opensCoupler = false;
        chosen.run = [](Report& r) {
            std::string found;
            const int status = search_coupler(r, found, false);
            // search_coupler leaves the coupler open, and this command has no further use for it.
            CPL_Close();
            return status == kExitOk ? RCPL_Ok : RCPL_Fail;
        };
    });
}

int watch_devices_command(Report& report) {
    // Installed before the watch starts, so that Ctrl-C ends the loop and the command returns
    // kExitOk instead of the process being killed.
    std::signal(SIGINT, on_stop);
    std::signal(SIGTERM, on_stop);
    std::unique_ptr<DeviceSystem> system = system_device_system();
    return watch_devices(report, *system, g_stop_devices);
}

bool search_for_port(bool json, std::string& port, int& status) {
    Report report(json);
    std::string found;
    status = search_coupler(report, found, true);
    if (status != kExitOk) return false;
    // The caller goes on by name, so an unnamed coupler is turned into a failure. port is left
    // untouched whenever the result is false.
    if (found.empty()) {
        report.failure("search", "RCPL_CPLNotFound", "a coupler answered but its name is unknown; name it with --port");
        status = kExitCoupler;
        return false;
    }
    port = found;
    return true;
}
