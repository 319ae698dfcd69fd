// The four requests of the serial driver interface that carry a port's line
// settings, as SetCommState sends them. The toolchain's own declarations
// need kernel-mode types, so the few used here are spelled out; their codes
// and layouts are fixed by the driver interface.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winioctl.h>

namespace tavcpl::platform::serial_driver {

constexpr DWORD request(DWORD function) {
    return CTL_CODE(FILE_DEVICE_SERIAL_PORT, function, METHOD_BUFFERED, FILE_ANY_ACCESS);
}

constexpr DWORD kSetBaudRate = request(1);
constexpr DWORD kSetLineControl = request(3);
constexpr DWORD kSetChars = request(23);
constexpr DWORD kSetHandflow = request(25);

struct BaudRate {
    ULONG baudRate;
};

struct LineControl {
    UCHAR stopBits;    // 0: one stop bit
    UCHAR parity;      // 0: none
    UCHAR wordLength;  // data bits
};

struct Chars {
    UCHAR eofChar, errorChar, breakChar, eventChar, xonChar, xoffChar;
};

struct Handflow {
    ULONG controlHandShake;  // 0: no handshake, DTR and RTS control disabled
    ULONG flowReplace;       // 0: no software flow control
    LONG xonLimit;
    LONG xoffLimit;
};

}  // namespace tavcpl::platform::serial_driver
