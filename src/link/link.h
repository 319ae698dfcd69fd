// The link a coupler is reached by, as the session sees it: which transport
// is open and the state it keeps, opaque here. The transports themselves
// (src/link/transports/) are of two kinds, a byte stream and a frame link;
// only the exchange engine and the link operations below reach them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tavcpl.h"

namespace tavcpl {

struct ByteStream;
struct FrameLink;
struct D2xxDriver;
struct PcscDirectory;

// What one transport keeps while it is open: its handle, the library it
// loaded. Each transport's file defines its own.
struct LinkState {
    virtual ~LinkState() = default;
};

// What a link is opened with, from the session's settings.
struct LinkOptions {
    uint32_t baudRate = 115200;
    bool overlapped = false;    // "PreserveCPUUsage"
    bool slowFrame = false;     // "SlowFrame": one byte per write call
    std::string iniPath;        // where "USBLatencyTimer" and "PCSCDontRestart" are read
};

// What outlives one open of a link: the D2XX driver, loaded at the first
// FTDI need and kept, and the PC/SC readers with the resource manager's
// context, kept from a listing until a PC/SC link closes.
class LinkResources {
public:
    LinkResources();
    ~LinkResources();
    LinkResources(const LinkResources&) = delete;
    LinkResources& operator=(const LinkResources&) = delete;

    // Null until the driver has been loaded.
    D2xxDriver* d2xx() { return d2xx_.get(); }
    // Loads it on first need; false when it is absent.
    bool loadD2xx();
    PcscDirectory& pcsc() { return *pcsc_; }
    // At process exit the libraries may be finalised already: none is called.
    void abandon();

private:
    std::unique_ptr<D2xxDriver> d2xx_;
    std::unique_ptr<PcscDirectory> pcsc_;
};

class Link {
public:
    Link() = default;
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    bool isOpen() const { return state_ != nullptr; }
    const ByteStream* stream() const { return stream_; }
    const FrameLink* frames() const { return frames_; }
    LinkState& state() { return *state_; }

    // Takes an open transport's state.
    void attach(const ByteStream* stream, std::unique_ptr<LinkState> state);
    void attach(const FrameLink* frames, std::unique_ptr<LinkState> state);
    // Closes the transport; processExit: only the system's handles are released.
    void close(bool processExit = false);

    LinkResources resources;
    bool busy = false;          // the last open found the port held by another process

private:
    const ByteStream* stream_ = nullptr;
    const FrameLink* frames_ = nullptr;
    std::unique_ptr<LinkState> state_;
};

}  // namespace tavcpl
