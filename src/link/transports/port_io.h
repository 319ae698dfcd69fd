// The port-I/O library of the parallel link ("WINIO.DLL" on Windows,
// libwinio.so elsewhere), loaded at run time.
#pragma once

#include <cstdint>

namespace tavcpl {

#if defined(_WIN32) && !defined(_WIN64)
#define PORTIO_CALL __stdcall
#else
#define PORTIO_CALL
#endif

extern "C" {
typedef bool(PORTIO_CALL* PortIoInitFn)(void);
typedef void(PORTIO_CALL* PortIoShutdownFn)(void);
// size is 1: one byte, in the low byte of value
typedef bool(PORTIO_CALL* PortIoGetFn)(uint16_t port, uint32_t* value, uint8_t size);
typedef bool(PORTIO_CALL* PortIoSetFn)(uint16_t port, uint32_t value, uint8_t size);
}

}  // namespace tavcpl
