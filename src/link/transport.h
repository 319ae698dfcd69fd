// The links a coupler is reached by, each behind the same operations. One
// source per link family implements them; the session's link record points
// at the one that is open and holds its handle and the driver library it
// loaded. A transport works on that record alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "link/d2xx.h"
#include "link/port_io.h"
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

// A PC/SC reader: the resource manager's context (kept from the reader
// listing until a PC/SC link closes), the reader list, and the connection.
struct PcscState {
    static constexpr size_t kListSize = 10;     // readers kept by a listing
    static constexpr size_t kNameSize = 260;    // a kept name, its zero included
    uintptr_t context = 0;
    std::vector<std::string> readers;           // names containing "TAV", numbered from 1
    uintptr_t card = 0;
    uint32_t escape = 0;                        // the CCID escape's control code
    std::string iniPath;                        // read for "PCSCDontRestart" at close
};

// The port-I/O library of the parallel link and the port's registers.
struct PortIoLibrary {
    void* module = nullptr;
    PortIoInitFn initialize = nullptr;
    PortIoShutdownFn shutdown = nullptr;
    PortIoGetFn get = nullptr;
    PortIoSetFn set = nullptr;
    uint16_t data = 0, status = 0, control = 0, extendedControl = 0;
};

struct Link {
    const Transport* transport = nullptr;
    uintptr_t handle = 0;       // 0 or all bits set: no link
    bool slowFrame = false;
    bool busy = false;          // the last open found the port held by another process
    StubLibrary stub;           // the stub library, while the stub link is open
    D2xxLibrary d2xx;           // the D2XX driver, loaded at the first FTDI open
    PcscState pcsc;             // PC/SC context, reader list and connection
    PortIoLibrary portIo;       // the parallel port's library, while open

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
    // Frame-level links: one frame out, one whole reply back within the
    // timeout, with no repeat request. Null on byte streams.
    ResultCode (*exchange)(Link& link, const uint8_t* frame, uint32_t length, uint32_t timeout_ms, size_t address,
                           FrameReply& reply);
    // A frame-level link whose replies are the coupler's own (PC/SC) has
    // them checked as a line's are; the stub's replies, which the library
    // frames itself, go back at once, without a trace line of the engine's.
    bool checksReply;
};

extern const Transport kSerialTransport;
extern const Transport kFtdiTransport;
extern const Transport kStubTransport;
extern const Transport kPcscVendorTransport;
extern const Transport kPcscCcidTransport;
extern const Transport kParallelTransport;

namespace link {

// The operations of the session's open link; each does nothing (and reports
// 0 or false) when no link is open.
bool write(const uint8_t* data, size_t count);
int read(uint8_t* buffer, size_t count, uint32_t wait_ms);
void purge();
void close(bool processExit = false);

// Whether the session's link is a serial port on a USB virtual COM port,
// whose coupler leaves the bus when it restarts.
bool on_cdc_port();
// Sends what restarts such a coupler (the write may fail as it leaves), then
// waits for its port to go and come back: true when it came back.
bool restart_cdc_port(const uint8_t* data, size_t count, uint32_t removalWait, uint32_t arrivalWait);

// The D2XX driver, loaded on first need and kept; false when it is absent.
bool load_ftdi_driver(Link& link);
// Without the D2XX driver, FTDI devices are the kernel's serial ports of
// USB vendor 0403: "USB1", "USB2"… name them in the order of where they are
// plugged in. Empty on Windows, where the driver is the only way.
std::vector<std::string> ftdi_kernel_ports();

// Chooses the link from the port name and opens it (the stub library first).
bool open(const char* portName);

// Lists the PC/SC readers whose names contain "TAV" into the link record,
// establishing the context first when there is none. RCPL_Fail when the
// resource manager cannot be reached or listed.
ResultCode list_pcsc_readers(Link& link);

}  // namespace link
}  // namespace tavcpl
