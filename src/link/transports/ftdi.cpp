// The FTDI link: a coupler behind an FTDI USB-serial chip, through the D2XX
// driver loaded at run time ("USB1" is device 0).
#include "link/transports/d2xx.h"
#include "link/transports/transport.h"
#include "platform/platform.h"

namespace tavcpl {

namespace {

constexpr FtStatus kFtOk = 0;
constexpr unsigned long kFtPurgeRx = 1;

bool load(D2xxDriver& d) {
    d.module = platform::Library(platform::DriverLibrary::D2xx);
    if (!d.module) return false;
    const platform::Library& m = d.module;
    bool ok = m.bind(d.open, "FT_Open", 1) && m.bind(d.close, "FT_Close", 2) && m.bind(d.read, "FT_Read", 3) &&
              m.bind(d.write, "FT_Write", 4) && m.bind(d.resetDevice, "FT_ResetDevice", 6) &&
              m.bind(d.setBaudRate, "FT_SetBaudRate", 7) &&
              m.bind(d.setDataCharacteristics, "FT_SetDataCharacteristics", 8) &&
              m.bind(d.purge, "FT_Purge", 16) && m.bind(d.setTimeouts, "FT_SetTimeouts", 17) &&
              m.bind(d.setLatencyTimer, "FT_SetLatencyTimer", 29) &&
              m.bind(d.setUsbParameters, "FT_SetUSBParameters", 33);
    if (!ok) return false;
    // only counted, never opened by: taken by its name
    (void)m.bind(d.createDeviceInfoList, "FT_CreateDeviceInfoList");
    return true;
}

struct FtdiState : LinkState {
    D2xxDriver* driver = nullptr;
    FtHandle handle = nullptr;
};

FtdiState& ftdi(LinkState& s) { return static_cast<FtdiState&>(s); }

std::unique_ptr<LinkState> ftdi_open(const char* name, const LinkOptions& o, Link& link) {
    // "USB1" … "USB9": the fourth character names the device, from 0
    if (!name || !name[0] || !name[1] || !name[2] || !name[3]) return nullptr;
    if (!link.resources.loadD2xx()) return nullptr;
    D2xxDriver& d = *link.resources.d2xx();
    FtHandle handle = nullptr;
    if (d.open(name[3] - '1', &handle) != kFtOk) return nullptr;
    constexpr unsigned char kBits8 = 8, kStopBits1 = 0, kParityNone = 0;
    int latency = platform::ini_read_int(o.iniPath, "Configuration", "USBLatencyTimer", 2);
    bool ok = d.resetDevice(handle) == kFtOk && d.setBaudRate(handle, o.baudRate) == kFtOk &&
              d.setDataCharacteristics(handle, kBits8, kStopBits1, kParityNone) == kFtOk &&
              d.setLatencyTimer(handle, static_cast<unsigned char>(latency)) == kFtOk &&
              d.setUsbParameters(handle, 512, 0) == kFtOk &&
              // 2 ms reads: a read hands back what has come within them
              d.setTimeouts(handle, 2, 0) == kFtOk;
    if (!ok) {
        d.close(handle);
        return nullptr;
    }
    auto state = std::make_unique<FtdiState>();
    state->driver = &d;
    state->handle = handle;
    return state;
}

// At process exit the driver may be unloaded already: it is not called.
void ftdi_close(LinkState& s, bool processExit) {
    FtdiState& f = ftdi(s);
    if (!processExit && f.driver->close) f.driver->close(f.handle);
    f.handle = nullptr;
}

bool ftdi_write(LinkState& s, const uint8_t* data, size_t count) {
    FtdiState& f = ftdi(s);
    unsigned long long written = 0;
    return f.driver->write(f.handle, data, static_cast<unsigned long>(count), &written) == kFtOk &&
           static_cast<uint32_t>(written) == count;
}

// What has come, up to count, within the driver's read timeout.
int ftdi_read(LinkState& s, uint8_t* buffer, size_t count, uint32_t /*wait_ms*/) {
    FtdiState& f = ftdi(s);
    unsigned long long got = 0;
    if (f.driver->read(f.handle, buffer, static_cast<unsigned long>(count), &got) != kFtOk) return 0;
    uint32_t n = static_cast<uint32_t>(got);
    return n > count ? static_cast<int>(count) : static_cast<int>(n);
}

// Only what the coupler sent is dropped; bytes queued for it stay.
void ftdi_purge(LinkState& s) { ftdi(s).driver->purge(ftdi(s).handle, kFtPurgeRx); }

}  // namespace

bool LinkResources::loadD2xx() {
    if (d2xx_) return true;
    auto d = std::make_unique<D2xxDriver>();
    if (!load(*d)) return false;
    d2xx_ = std::move(d);
    return true;
}

const ByteStream kFtdiStream = {
    .kind = LinkFtdi, .repeatsOnFailure = false, .open = ftdi_open, .close = ftdi_close, .write = ftdi_write,
    .read = ftdi_read, .purge = ftdi_purge, .setReadTimeout = nullptr,
};

}  // namespace tavcpl
