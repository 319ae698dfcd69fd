// The FTDI link: a coupler behind an FTDI USB-serial chip, through the D2XX
// driver loaded at run time ("USB1" is device 0).
#include "link/session.h"
#include "link/transport.h"
#include "platform/platform.h"

namespace tavcpl {

namespace {

#if defined(_WIN32)
constexpr const char* kD2xxLibrary = "FTD2XX.DLL";
#else
constexpr const char* kD2xxLibrary = "libftd2xx.so";
#endif

#if defined(_WIN32) && !defined(_WIN64)
#define FT_CALL __stdcall
#else
#define FT_CALL
#endif

// D2XX's DWORD and ULONG are 32 bits on Windows; counts are read back through
// 64-bit cells so that a driver built with a wider ULONG cannot write past them.
using FtHandle = void*;
using FtStatus = uint32_t;  // read as 32 bits whatever the driver's ULONG
constexpr FtStatus kFtOk = 0;
constexpr unsigned long kFtPurgeRx = 1;

extern "C" {
typedef FtStatus(FT_CALL* FtOpenFn)(int device, FtHandle* handle);
typedef FtStatus(FT_CALL* FtCloseFn)(FtHandle);
typedef FtStatus(FT_CALL* FtReadFn)(FtHandle, void* buffer, unsigned long count, void* read);
typedef FtStatus(FT_CALL* FtWriteFn)(FtHandle, const void* buffer, unsigned long count, void* written);
typedef FtStatus(FT_CALL* FtResetDeviceFn)(FtHandle);
typedef FtStatus(FT_CALL* FtSetBaudRateFn)(FtHandle, unsigned long baud);
typedef FtStatus(FT_CALL* FtSetDataCharacteristicsFn)(FtHandle, unsigned char bits, unsigned char stop,
                                                      unsigned char parity);
typedef FtStatus(FT_CALL* FtPurgeFn)(FtHandle, unsigned long mask);
typedef FtStatus(FT_CALL* FtSetTimeoutsFn)(FtHandle, unsigned long read, unsigned long write);
typedef FtStatus(FT_CALL* FtSetLatencyTimerFn)(FtHandle, unsigned char ms);
typedef FtStatus(FT_CALL* FtSetUsbParametersFn)(FtHandle, unsigned long in, unsigned long out);
}

struct D2xx {
    void* module = nullptr;
    FtOpenFn open = nullptr;
    FtCloseFn close = nullptr;
    FtReadFn read = nullptr;
    FtWriteFn write = nullptr;
    FtResetDeviceFn resetDevice = nullptr;
    FtSetBaudRateFn setBaudRate = nullptr;
    FtSetDataCharacteristicsFn setDataCharacteristics = nullptr;
    FtPurgeFn purge = nullptr;
    FtSetTimeoutsFn setTimeouts = nullptr;
    FtSetLatencyTimerFn setLatencyTimer = nullptr;
    FtSetUsbParametersFn setUsbParameters = nullptr;
} g_d2xx;

template <typename Fn>
bool entry(Fn& fn, const char* name, int ordinal) {
    fn = reinterpret_cast<Fn>(platform::library_entry(g_d2xx.module, name, ordinal));
    return fn != nullptr;
}

bool load_d2xx() {
    if (g_d2xx.module) return true;
    g_d2xx.module = platform::library_open(kD2xxLibrary);
    if (!g_d2xx.module) return false;
    bool ok = entry(g_d2xx.open, "FT_Open", 1) && entry(g_d2xx.close, "FT_Close", 2) &&
              entry(g_d2xx.read, "FT_Read", 3) && entry(g_d2xx.write, "FT_Write", 4) &&
              entry(g_d2xx.resetDevice, "FT_ResetDevice", 6) && entry(g_d2xx.setBaudRate, "FT_SetBaudRate", 7) &&
              entry(g_d2xx.setDataCharacteristics, "FT_SetDataCharacteristics", 8) &&
              entry(g_d2xx.purge, "FT_Purge", 16) && entry(g_d2xx.setTimeouts, "FT_SetTimeouts", 17) &&
              entry(g_d2xx.setLatencyTimer, "FT_SetLatencyTimer", 29) &&
              entry(g_d2xx.setUsbParameters, "FT_SetUSBParameters", 33);
    if (!ok) {
        platform::library_close(g_d2xx.module);
        g_d2xx = D2xx{};
    }
    return ok;
}

FtHandle device() { return reinterpret_cast<FtHandle>(session().linkHandle); }

bool ftdi_open(const char* name) {
    // "USB1" … "USB9": the fourth character names the device, from 0
    if (!name || !name[0] || !name[1] || !name[2] || !name[3]) return false;
    if (!load_d2xx()) return false;
    CouplerSession& s = session();
    FtHandle handle = nullptr;
    if (g_d2xx.open(name[3] - '1', &handle) != kFtOk) return false;
    s.linkKind = LinkFtdi;
    constexpr unsigned char kBits8 = 8, kStopBits1 = 0, kParityNone = 0;
    int latency = platform::ini_read_int(s.iniPath, "Configuration", "USBLatencyTimer", 2);
    bool ok = g_d2xx.resetDevice(handle) == kFtOk && g_d2xx.setBaudRate(handle, s.baudRate) == kFtOk &&
              g_d2xx.setDataCharacteristics(handle, kBits8, kStopBits1, kParityNone) == kFtOk &&
              g_d2xx.setLatencyTimer(handle, static_cast<unsigned char>(latency)) == kFtOk &&
              g_d2xx.setUsbParameters(handle, 512, 0) == kFtOk &&
              // 2 ms reads keep the byte-by-byte frame read short
              g_d2xx.setTimeouts(handle, 2, 0) == kFtOk;
    if (!ok) {
        g_d2xx.close(handle);
        return false;
    }
    s.linkHandle = reinterpret_cast<uintptr_t>(handle);
    return true;
}

void ftdi_close() {
    if (g_d2xx.close) g_d2xx.close(device());
    session().linkHandle = 0;
}

bool ftdi_write(const uint8_t* data, size_t count) {
    unsigned long long written = 0;
    return g_d2xx.write(device(), data, static_cast<unsigned long>(count), &written) == kFtOk &&
           static_cast<uint32_t>(written) == count;
}

int ftdi_read(uint8_t* buffer, size_t count, uint32_t /*wait_ms*/) {
    unsigned long long got = 0;
    if (g_d2xx.read(device(), buffer, static_cast<unsigned long>(count), &got) != kFtOk) return 0;
    uint32_t n = static_cast<uint32_t>(got);
    return n > count ? static_cast<int>(count) : static_cast<int>(n);
}

// Only what the coupler sent is dropped; bytes queued for it stay.
void ftdi_purge() { g_d2xx.purge(device(), kFtPurgeRx); }

}  // namespace

const Transport kFtdiTransport = {LinkFtdi, ftdi_open, ftdi_close, ftdi_write, ftdi_read, ftdi_purge};

}  // namespace tavcpl
