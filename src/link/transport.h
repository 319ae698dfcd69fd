// The links a coupler is reached by, each behind the same operations. One
// source per link family implements them; the session's link record points
// at the one that is open and holds its handle and the driver library it
// loaded. A transport works on that record alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "link/d2xx.h"
#include "link/stub.h"
#include "tavcpl.h"

namespace tavcpl {

struct Transport;

// What a link is opened with, from the session's settings.
struct LinkOptions {
    uint32_t baudRate = 115200;
    bool overlapped = false;    // "PreserveCPUUsage"
    bool slowFrame = false;     // "SlowFrame": one byte per write call
    std::string iniPath;        // where "USBLatencyTimer" is read at an FTDI open
};

struct Link {
    const Transport* transport = nullptr;
    uintptr_t handle = 0;       // 0 or all bits set: no link
    bool slowFrame = false;
    StubLibrary stub;           // the stub library, while the stub link is open
    D2xxLibrary d2xx;           // the D2XX driver, loaded at the first FTDI open

    bool isOpen() const { return transport && handle != 0 && handle != ~uintptr_t(0); }
};

// Filled by a frame-level exchange: the reply and its length.
struct FrameReply {
    uint8_t* bytes;             // 600 bytes
    uint32_t length;
};

struct Transport {
    LinkKind kind;
    // A reply that timed out or arrived damaged is asked for once more with
    // the repeat request (the serial link only).
    bool repeatsOnFailure;
    // Opens the link named; sets the handle on success.
    bool (*open)(Link& link, const char* name, const LinkOptions& options);
    // processExit: the process is ending, and the libraries the link loaded
    // may already be gone; only the operating system's handles are released.
    void (*close)(Link& link, bool processExit);
    // Byte-stream links: raw write (true when every byte went out) and the
    // byte read the frame read is built on (count read, 0 when nothing came,
    // or a platform::kRead… value). Null on frame-level links.
    bool (*write)(Link& link, const uint8_t* data, size_t count);
    int (*read)(Link& link, uint8_t* buffer, size_t count, uint32_t wait_ms);
    void (*purge)(Link& link);
    // The total timeout of a blocking read, for links that have one.
    void (*setReadTimeout)(Link& link, uint32_t total_ms);
    // Frame-level links: one frame out, one whole reply back, with no repeat
    // request and no trace line of the engine's. Null on byte streams.
    ResultCode (*exchange)(Link& link, const uint8_t* frame, uint32_t length, size_t address, FrameReply& reply);
};

extern const Transport kSerialTransport;
extern const Transport kFtdiTransport;
extern const Transport kStubTransport;

namespace link {

// The operations of the session's open link; each does nothing (and reports
// 0 or false) when no link is open.
bool write(const uint8_t* data, size_t count);
int read(uint8_t* buffer, size_t count, uint32_t wait_ms);
void purge();
void close(bool processExit = false);

// Chooses the link from the port name and opens it (the stub library first).
bool open(const char* portName);

}  // namespace link
}  // namespace tavcpl
