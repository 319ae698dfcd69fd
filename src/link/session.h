// The one record of the open coupler and of everything the library keeps
// between calls, and the lock that makes one call run at a time.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "link/transport.h"
#include "tavcpl.h"

namespace tavcpl {

// The asynchronous hunt: what CPL_CardConfig chose, and the running search.
struct AsyncHunt {
    uint8_t searchConfig = 0;     // 0: the Innovatron hunt
    uint32_t searchStart = 0;     // tick of the search's start
    uint32_t restartPeriod = 0;   // how long it may go without a card
    // The start's repeat request went unanswered: the first report may be
    // followed by a copy of it, the coupler's answer to that request.
    bool copyMayFollow = false;
    uint8_t lastReport[255] = {};  // the report a copy would repeat
    uint32_t lastReportLength = 0; // 0: no copy is looked for
};

struct CouplerSession {
    // Held by every exported call for its whole length, blocking waits
    // included; recursive, since exports call exports.
    std::recursive_mutex lock;

    bool open = false;                // between a successful CPL_Open and CPL_Close
    LinkKind linkKind = LinkSerial;
    Link link;                        // the open transport, its handle and libraries
    std::string portName;             // kept to reopen the link
    uint32_t baudRate = 115200;
    uint8_t crcMode = 1;              // 1: frames carry 00 + CRC-16, replies are checked
    uint8_t rs485Mode = 0;            // 1: an address byte precedes every CRC-mode frame
    uint8_t rs485Address = 0;
    int32_t commandTimeout = 2000;    // ms
    int32_t searchTimeout = 3000;     // ms
    uint8_t samSlot = 1;
    uint8_t samType[256] = {};        // the type each SAM number was last selected with
    uint8_t traceFlag = 0;            // 1: calls are traced to the log file
    std::string iniPath;
    int32_t slowFrame = 0;
    int32_t softReset = 0;
    int32_t preserveCpuUsage = 0;
    int32_t noRetryOnHostTimeout = 0;
    bool platform9x = false;          // the 9x family (never on POSIX)
    AsyncHunt asyncHunt;

    bool hasLink() const { return link.isOpen(); }
    // Frames on the wire carry the RS-485 address only in CRC mode.
    bool rs485Framing() const { return rs485Mode == 1 && crcMode == 1; }
    // What the link is opened with.
    LinkOptions linkOptions() const;
    // What belongs to one open coupler, put back at every open and close.
    void resetLinkState();
};

// Built on first use, so that the load hook can reach it whatever the order
// in which the library's files are initialised, and kept until the unload
// hook releases it, after the process's exit handlers have run.
CouplerSession& session();
// The unload hook's last step: the session and the platform's locations go.
void release_state();

// Takes the session lock for the length of a call.
class SessionLock {
public:
    SessionLock() : guard_(session().lock) {}

private:
    std::lock_guard<std::recursive_mutex> guard_;
};

// The link's defaults and INI switches. Applied once, at process attach, so
// that timeouts, CRC mode and RS-485 mode set by the host survive the threads
// it starts and ends.
void apply_defaults();

// Process attach: defaults, INI switches, the trace flag from the settings
// store, the "New Application" line. False refuses the load.
bool process_attach();
// Process detach: closes a coupler left open. At process exit the libraries
// the link loaded may already be unloaded, and are not called.
void process_detach(bool processExit);

}  // namespace tavcpl
