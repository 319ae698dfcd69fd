// What the fuzzer's stand-ins for the coupler's driver libraries (the FTDI
// driver, the parallel port's I/O library, the stub) reach the fuzzed line
// through: the harness hands each loaded stand-in these entry points.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct FuzzDriverLine {
    // A whole frame the library wrote; false: the write fails.
    bool (*write)(const uint8_t* data, size_t count);
    // Up to count bytes of the reply: the count, 0 when none is there (the
    // clock then moves on), -1 when the device has gone.
    int (*read)(uint8_t* out, size_t count);
    void (*purge)();
    // The clock the library's timeouts run on moves on by ms.
    void (*wait)(uint32_t ms);
};

typedef void (*FuzzDriverConnectFn)(const FuzzDriverLine* line);
}
