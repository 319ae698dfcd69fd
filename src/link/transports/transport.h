// The two kinds of transport a coupler is reached by. A byte stream (serial
// port, FTDI chip, parallel port) carries the bytes of frames and replies,
// which the exchange engine writes and reads; a frame link (PC/SC reader,
// stub library) carries one whole frame out and one whole reply back. Each
// transport's file keeps its own state and fills one of these tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "link/frame.h"
#include "link/link.h"
#include "tavcpl.h"

namespace tavcpl {

// Opens the link named: its state, or nothing. The link's resources hold
// what outlives one open (drivers, the PC/SC context); its busy flag what a
// failed open found.
using OpenFn = std::unique_ptr<LinkState> (*)(const char* name, const LinkOptions& options, Link& link);
// processExit: the process is ending, and the libraries the link loaded may
// be gone already; only the operating system's handles are released.
using CloseFn = void (*)(LinkState& state, bool processExit);

struct ByteStream {
    LinkKind kind;
    // A reply that timed out or arrived damaged is asked for once more with
    // the repeat request.
    bool repeatsOnFailure;
    OpenFn open;
    CloseFn close;
    // True when every byte went out.
    bool (*write)(LinkState& state, const uint8_t* data, size_t count);
    // Up to count bytes, waiting at most wait_ms for the first: the count
    // read, 0 when nothing came, or a platform::kRead… value.
    int (*read)(LinkState& state, uint8_t* buffer, size_t count, uint32_t wait_ms);
    void (*purge)(LinkState& state);
    // The total timeout of a blocking read, for links that have one (null
    // elsewhere).
    void (*setReadTimeout)(LinkState& state, uint32_t total_ms);
};

// Filled by a frame link: the reply and its length.
struct FrameReply {
    uint8_t* bytes;             // 600 bytes
    uint32_t length;
};

struct FrameLink {
    LinkKind kind;
    OpenFn open;
    CloseFn close;
    // One frame out, one whole reply back within the timeout, with no repeat
    // request.
    ResultCode (*exchange)(LinkState& state, const WireFrame& frame, uint32_t timeout_ms, FrameReply& reply);
    // A reader whose replies are the coupler's own (PC/SC) has them checked
    // as a line's are; the stub's replies, which the library frames itself,
    // go back at once, without a trace line of the engine's.
    bool checksReply;
};

extern const ByteStream kSerialStream;
extern const ByteStream kFtdiStream;
extern const ByteStream kParallelStream;
extern const FrameLink kStubLink;
extern const FrameLink kPcscVendorLink;
extern const FrameLink kPcscCcidLink;

}  // namespace tavcpl
