// The FTDI link: a coupler behind an FTDI USB-serial chip, through the D2XX
// driver loaded at run time ("USB1" is device 0).
#include <algorithm>

#include "link/transport.h"
#include "platform/platform.h"

namespace tavcpl {

namespace {

#if defined(_WIN32)
constexpr const char* kD2xxLibrary = "FTD2XX.DLL";
#else
constexpr const char* kD2xxLibrary = "libftd2xx.so";
#endif

constexpr FtStatus kFtOk = 0;
constexpr unsigned long kFtPurgeRx = 1;

template <typename Fn>
bool entry(D2xxLibrary& d, Fn& fn, const char* name, int ordinal) {
    fn = reinterpret_cast<Fn>(platform::library_entry(d.module, name, ordinal));
    return fn != nullptr;
}

// Loaded at the first FTDI open and kept: the driver stays for the process.
bool load_d2xx(D2xxLibrary& d) {
    if (d.module) return true;
    d.module = platform::library_open(kD2xxLibrary);
    if (!d.module) return false;
    bool ok = entry(d, d.open, "FT_Open", 1) && entry(d, d.close, "FT_Close", 2) && entry(d, d.read, "FT_Read", 3) &&
              entry(d, d.write, "FT_Write", 4) && entry(d, d.resetDevice, "FT_ResetDevice", 6) &&
              entry(d, d.setBaudRate, "FT_SetBaudRate", 7) &&
              entry(d, d.setDataCharacteristics, "FT_SetDataCharacteristics", 8) &&
              entry(d, d.purge, "FT_Purge", 16) && entry(d, d.setTimeouts, "FT_SetTimeouts", 17) &&
              entry(d, d.setLatencyTimer, "FT_SetLatencyTimer", 29) &&
              entry(d, d.setUsbParameters, "FT_SetUSBParameters", 33);
    if (!ok) {
        platform::library_close(d.module);
        d = D2xxLibrary{};
        return false;
    }
    // only counted, never opened by: taken by its name
    d.createDeviceInfoList =
        reinterpret_cast<FtCreateDeviceInfoListFn>(platform::library_symbol(d.module, "FT_CreateDeviceInfoList"));
    return true;
}

FtHandle device(const Link& l) { return reinterpret_cast<FtHandle>(l.handle); }

bool ftdi_open(Link& l, const char* name, const LinkOptions& o) {
    // "USB1" … "USB9": the fourth character names the device, from 0
    if (!name || !name[0] || !name[1] || !name[2] || !name[3]) return false;
    D2xxLibrary& d = l.d2xx;
    if (!load_d2xx(d)) return false;
    FtHandle handle = nullptr;
    if (d.open(name[3] - '1', &handle) != kFtOk) return false;
    constexpr unsigned char kBits8 = 8, kStopBits1 = 0, kParityNone = 0;
    int latency = platform::ini_read_int(o.iniPath, "Configuration", "USBLatencyTimer", 2);
    bool ok = d.resetDevice(handle) == kFtOk && d.setBaudRate(handle, o.baudRate) == kFtOk &&
              d.setDataCharacteristics(handle, kBits8, kStopBits1, kParityNone) == kFtOk &&
              d.setLatencyTimer(handle, static_cast<unsigned char>(latency)) == kFtOk &&
              d.setUsbParameters(handle, 512, 0) == kFtOk &&
              // 2 ms reads keep the byte-by-byte frame read short
              d.setTimeouts(handle, 2, 0) == kFtOk;
    if (!ok) {
        d.close(handle);
        return false;
    }
    l.handle = reinterpret_cast<uintptr_t>(handle);
    return true;
}

// At process exit the driver may be unloaded already: it is not called.
void ftdi_close(Link& l, bool processExit) {
    if (!processExit && l.d2xx.close) l.d2xx.close(device(l));
    if (processExit) l.d2xx = D2xxLibrary{};
    l.handle = 0;
}

bool ftdi_write(Link& l, const uint8_t* data, size_t count) {
    unsigned long long written = 0;
    return l.d2xx.write(device(l), data, static_cast<unsigned long>(count), &written) == kFtOk &&
           static_cast<uint32_t>(written) == count;
}

int ftdi_read(Link& l, uint8_t* buffer, size_t count, uint32_t /*wait_ms*/) {
    unsigned long long got = 0;
    if (l.d2xx.read(device(l), buffer, static_cast<unsigned long>(count), &got) != kFtOk) return 0;
    uint32_t n = static_cast<uint32_t>(got);
    return n > count ? static_cast<int>(count) : static_cast<int>(n);
}

// Only what the coupler sent is dropped; bytes queued for it stay.
void ftdi_purge(Link& l) { l.d2xx.purge(device(l), kFtPurgeRx); }

}  // namespace

namespace link {

bool load_ftdi_driver(Link& l) { return load_d2xx(l.d2xx); }

std::vector<std::string> ftdi_kernel_ports() {
    std::vector<std::string> names;
#if !defined(_WIN32)
    constexpr uint16_t kFtdiVendor = 0x0403;
    std::vector<platform::SerialDevice> ports;
    for (platform::SerialDevice& d : platform::serial_devices())
        if (d.usb && d.vendor == kFtdiVendor) ports.push_back(std::move(d));
    // where a device is plugged in does not change with the order of plugging
    std::stable_sort(ports.begin(), ports.end(), [](const platform::SerialDevice& a, const platform::SerialDevice& b) {
        return a.location != b.location ? a.location < b.location : a.name < b.name;
    });
    for (const platform::SerialDevice& d : ports) names.push_back(d.name);
#endif
    return names;
}

}  // namespace link

const Transport kFtdiTransport = {LinkFtdi,  false, ftdi_open, ftdi_close, ftdi_write, ftdi_read, ftdi_purge,
                                  nullptr, nullptr, false};

}  // namespace tavcpl
