// The one module-level record of the open coupler, and the library's
// load/unload hooks.
#pragma once

#include <cstdint>
#include <string>

#include "tavcpl.h"

namespace tavcpl {

struct Transport;

struct CouplerSession {
    int32_t open = 0;                 // 1 between a successful CPL_Open and CPL_Close
    LinkKind linkKind = LinkSerial;
    uintptr_t linkHandle = 0;         // 0 or all bits set: no link
    std::string portName;             // kept to reopen the link
    uint32_t baudRate = 115200;
    uint8_t crcMode = 1;              // 1: frames carry 00 + CRC-16, replies are checked
    uint8_t rs485Mode = 0;            // 1: an address byte precedes every CRC-mode frame
    uint8_t rs485Address = 0;
    int32_t commandTimeout = 2000;    // ms
    int32_t searchTimeout = 3000;     // ms
    uint8_t samSlot = 1;
    uint8_t traceFlag = 0;            // 1: calls are traced to the log file
    std::string iniPath;
    int32_t slowFrame = 0;
    int32_t softReset = 0;
    int32_t preserveCpuUsage = 0;
    int32_t noRetryOnHostTimeout = 0;
    int32_t platformFlag = 0;         // 1 on the 9x family (never on POSIX)

    const Transport* transport = nullptr;   // the open link's operations; null when closed

    bool hasLink() const { return linkHandle != 0 && linkHandle != ~uintptr_t(0); }
};

CouplerSession& session();

// The link's defaults and INI switches. Applied once, at process attach, so
// that timeouts, CRC mode and RS-485 mode set by the host survive the threads
// it starts and ends.
void apply_defaults();

// Process attach: defaults, INI switches, the trace flag from the settings
// store, the "New Application" line. False refuses the load.
bool process_attach();
// Process detach: closes a coupler left open.
void process_detach();

}  // namespace tavcpl
