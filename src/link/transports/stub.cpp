// The stub link: a library named libcpl.so (CPL.DLL on Windows) that the host
// installs answers every frame in place of a coupler. It is looked for at
// every link open through the system's library search and, when it loads,
// takes the link whatever the port name.
//
// The stub sees class, command and payload; its answer comes back framed as
// the coupler frames it: 01 LEN CLA CMD data, LEN being the answer's length
// plus 5, or, for an answer too long for that, 41 N-lo N-hi CLA CMD data
// with N the answer's length plus 2.
#include <cstring>

#include "link/transports/stub_abi.h"
#include "link/transports/transport.h"
#include "platform/platform.h"

namespace tavcpl {

namespace {

// The short form's LEN counts the answer and five bytes more, and stops
// below 0xFF, which would announce the extended form.
constexpr uint32_t kShortAnswerMax = frame::kLenExtended - 1 - 5;
constexpr size_t kShortHeader = 4;
constexpr size_t kLongHeader = 5;

struct StubState : LinkState {
    platform::Library module;
    StubSendAndReceiveFn sendAndReceive = nullptr;
    PcscFilterOpenFn filterOpen = nullptr;
    PcscFilterCloseFn filterClose = nullptr;
};

StubState& stub(LinkState& s) { return static_cast<StubState&>(s); }

std::unique_ptr<LinkState> stub_open(const char* name, const LinkOptions&, Link&) {
    auto state = std::make_unique<StubState>();
    state->module = platform::Library(platform::DriverLibrary::Stub);
    if (!state->module) return nullptr;
    (void)state->module.bind(state->sendAndReceive, "StubSendAndReceive");
    (void)state->module.bind(state->filterClose, "PcscFilterClose");
    (void)state->module.bind(state->filterOpen, "PcscFilterOpen");
    if (state->filterOpen) state->filterOpen(name ? name : "");
    return state;
}

// At process exit the stub may be unloaded already: it is neither called nor
// closed, and the system reclaims it.
void stub_close(LinkState& s, bool processExit) {
    StubState& st = stub(s);
    if (processExit) {
        st.module.abandon();
        return;
    }
    if (st.filterClose) st.filterClose();
    st.module.reset();
}

ResultCode stub_exchange(LinkState& s, const WireFrame& f, uint32_t /*timeout_ms*/, FrameReply& reply) {
    const frame::Header& h = f.header;
    const uint8_t* frame = f.bytes.data();
    const size_t length = f.length;
    // the payload handed over is the frame's, in a zeroed buffer: a frame
    // shorter than its LEN gives zeros, not bytes beyond it
    uint8_t payload[kFrameSize] = {};
    uint8_t cls = 0, cmd = 0;
    uint32_t len = 0;
    if (h.known) {
        cls = h.classAt < length ? frame[h.classAt] : 0;
        cmd = h.commandAt < length ? frame[h.commandAt] : 0;
        len = static_cast<uint32_t>(h.dataEnd - h.classAt);
        if (h.dataAt < length) std::memcpy(payload, frame + h.dataAt, length - h.dataAt);
    }
    // room for a stub that writes more than it should
    uint8_t answer[kFrameSize + 256] = {};
    uint32_t count = 0;
    StubState& st = stub(s);
    if (st.sendAndReceive) st.sendAndReceive(cls, cmd, payload, answer, &count, static_cast<int>(len));
    const uint32_t n = count & 0xFFFF;

    uint8_t* r = reply.bytes;
    if (n <= kShortAnswerMax) {
        r[0] = frame::kReplyStart;
        r[1] = static_cast<uint8_t>(n + 5);
        r[2] = cls;
        r[3] = cmd;
        std::memcpy(r + kShortHeader, answer, n);
        reply.length = n + 5;
        return RCPL_Ok;
    }
    if (kLongHeader + n + frame::kTrailerSize > kFrameSize) return RCPL_Overflow;
    const uint32_t counted = n + 2;  // class, command and the answer
    r[0] = frame::kLongReplyStart;
    r[1] = static_cast<uint8_t>(counted & 0xFF);
    r[2] = static_cast<uint8_t>(counted >> 8);
    r[3] = cls;
    r[4] = cmd;
    std::memcpy(r + kLongHeader, answer, n);
    // the long form ends with three trailer bytes; the stub carries no CRC
    std::memset(r + kLongHeader + n, 0, frame::kTrailerSize);
    reply.length = kLongHeader + n + frame::kTrailerSize;
    return RCPL_Ok;
}

}  // namespace

const FrameLink kStubLink = {
    .kind = LinkStub, .open = stub_open, .close = stub_close, .exchange = stub_exchange, .checksReply = false,
};

}  // namespace tavcpl
