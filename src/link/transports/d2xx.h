// The FTDI D2XX driver's entry points, loaded at run time.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace tavcpl {

#if defined(_WIN32) && !defined(_WIN64)
#define FT_CALL __stdcall
#else
#define FT_CALL
#endif

// D2XX's DWORD and ULONG are 32 bits on Windows; counts are read back through
// 64-bit cells so that a driver built with a wider ULONG cannot write past them.
using FtHandle = void*;
using FtStatus = uint32_t;  // read as 32 bits whatever the driver's ULONG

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
typedef FtStatus(FT_CALL* FtCreateDeviceInfoListFn)(void* count);
}

// The driver, loaded at the first FTDI need and kept for the process.
struct D2xxDriver {
    platform::Library module;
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
    FtCreateDeviceInfoListFn createDeviceInfoList = nullptr;  // looked up by name; may be absent
};

}  // namespace tavcpl
