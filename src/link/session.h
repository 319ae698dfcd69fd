// The record of one coupler and of everything the library keeps between
// calls to it, and the lock that makes one call run at a time.
//
// The session is handed down: every function below the exports takes the
// session it works on. Only the exports name the session of the coupler a
// call is for, through session(), and they do so in one place: the
// SessionLock every exported call takes (Command holds one).
#pragma once

#include <cstdint>
#include <string>

#include "link/fair_lock.h"
#include "link/frame.h"
#include "link/link.h"
#include "tavcpl.h"

namespace tavcpl {

// The asynchronous hunt: what CPL_CardConfig chose, and the running search.
struct AsyncHunt {
    uint8_t searchConfig = 0;     // 0: the Innovatron hunt
    uint32_t searchStart = 0;     // tick of the search's start
    uint32_t restartPeriod = 0;   // how long it may go without a card
};

// The kinds of answer a session may be owed (CouplerSession::owedAnswers).
namespace owed {
constexpr uint8_t kAnswer = 0x01;   // some answer
constexpr uint8_t kVersion = 0x02;  // a version text: the resynchronisation asks for one
constexpr uint8_t kUnknown = 0x04;  // the lone 0x80 of a command the coupler does not know
}  // namespace owed

struct CouplerSession {
    // Held by every exported call for its whole length, blocking waits
    // included; re-entrant, since exports call exports, and fair: calls
    // from several threads are served in the order they came.
    FairLock lock;

    bool open = false;                // between a successful CPL_Open and CPL_Close
    LinkKind linkKind = LinkSerial;
    Link link;                        // the open transport and its state
    std::string portName;             // kept to reopen the link
    uint32_t baudRate = 115200;
    uint8_t crcMode = 1;              // 1: frames carry 00 + CRC-16, replies are checked
    uint8_t rs485Mode = 0;            // 1: an address byte precedes every CRC-mode frame
    uint8_t rs485Address = 0;
    int32_t commandTimeout = 2000;    // ms
    int32_t searchTimeout = 3000;     // ms
    uint8_t samSlot = 1;
    uint8_t samType[256] = {};        // the type each SAM number was last selected with
    std::string iniPath;
    int32_t slowFrame = 0;
    int32_t softReset = 0;
    int32_t preserveCpuUsage = 0;
    int32_t noRetryOnHostTimeout = 0;
    bool platform9x = false;          // the 9x family (never on POSIX)
    AsyncHunt asyncHunt;
    // What the coupler may still answer to frames whose calls gave up on
    // their replies (a timeout, a damaged or foreign reply): those answers
    // come ahead of the answer to the next frame, so the next exchange
    // resynchronises first (exchange.cpp). 0: the line is in step.
    uint8_t owedAnswers = 0;
    unsigned log = 0;                 // its trace log: 0 the default coupler's, else its number

    bool hasLink() const { return link.isOpen(); }
    // How the next frame is made, and its reply read.
    FrameForm form() const { return FrameForm{crcMode == 1, rs485Mode == 1, rs485Address}; }
    // What the link is opened with.
    LinkOptions linkOptions() const;
    // What belongs to one open coupler, put back at every open and close.
    void resetLinkState();
};

// The session of the coupler an exported call is for: the one the calling
// thread bound with tavcpl_use, or the process's default coupler. The
// default is built on first use, so that the load hook can reach it
// whatever the order in which the library's files are initialised, and kept
// until the unload hook releases it, after the process's exit handlers have
// run.
CouplerSession& session();
// The process's default coupler, whatever the thread has bound.
CouplerSession& default_session();

// Taken by every exported call for its length: the one place an export
// names its coupler's session.
class SessionLock {
public:
    SessionLock() : SessionLock(session()) {}
    // A call an export makes on its way, on the coupler it works on.
    explicit SessionLock(CouplerSession& s) : session_(s) { session_.lock.lock(); }
    ~SessionLock() { session_.lock.unlock(); }
    SessionLock(const SessionLock&) = delete;
    SessionLock& operator=(const SessionLock&) = delete;

    CouplerSession& coupler() const { return session_; }

private:
    CouplerSession& session_;
};

// The link's defaults and INI switches. Applied once, at process attach, so
// that timeouts, CRC mode and RS-485 mode set by the host survive the threads
// it starts and ends.
void apply_defaults(CouplerSession& s);
// The same for the calling thread's coupler, for the library's own tests.
void apply_defaults();

// Process attach: defaults, INI switches, the trace flag from the settings
// store, the "New Application" line. False refuses the load.
bool process_attach();
// Process detach: closes a coupler left open. At process exit the libraries
// the link loaded may already be unloaded, and are not called.
void process_detach(bool processExit);
// The unload hook's last step: the session and the platform's locations go.
void release_state();

// The coupler's own calls, each with the lines of the export of its name,
// for the exports that make them on their way (a search opens and resets
// candidates, a re-plug closes, a reset and a stopped hunt resynchronise).
ResultCode open_coupler(CouplerSession& s, const char* port);
ResultCode reset_coupler(CouplerSession& s);

// Closes the coupler and writes the close's line: CPL_Close, and the calls
// that close it on their way (a re-plug, a reopen, a second open).
ResultCode close_coupler(CouplerSession& s);
// The version request with CPL_VersionCPL's lines: CPL_VersionCPL, and the
// calls that resynchronise with it (a reset, a stopped hunt).
ResultCode coupler_version(CouplerSession& s, char* version);

}  // namespace tavcpl
