// The PC/SC links. The coupler's own reader driver takes whole frames
// through vendor control codes and answers with the coupler's reply; a CCID
// reader takes class, command and payload through its escape, and its answer
// is framed here as the coupler would have framed it.
#include "link/transports/pcsc.h"

#include <algorithm>
#include <cstring>

#include "link/crc16.h"
#include "link/transports/transport.h"
#include "platform/platform.h"

namespace tavcpl {

namespace {

// Vendor control numbers, each with a 4-byte little-endian value.
constexpr uint32_t kCtlExchange = 2050;  // the frame; the output is the reply
constexpr uint32_t kCtlTimeout = 2051;   // ms the driver waits for a reply
constexpr uint32_t kCtlLinger = 2052;    // 0 at open, 300 at close
constexpr uint32_t kCtlSession = 2054;   // 1 at open, 0 at close
constexpr uint32_t kCloseLinger = 300;
constexpr uint32_t kCloseTimeout = 8000;

constexpr size_t kControlOutput = 4;     // the output of a setting, not read
constexpr size_t kReplyArea = 300;       // what a reader hands back at most

// CCID escape inputs: open and close, and the byte ahead of an exchange.
const uint8_t kEscapeOpen[] = {0x01, 0x00};
const uint8_t kEscapeClose[] = {0x01, 0x01};
constexpr uint8_t kEscapeExchange = 0x00;
constexpr size_t kEscapeSettingOutput = 10;

struct PcscState : LinkState {
    PcscDirectory* directory = nullptr;
    platform::PcscHandle card = 0;
    uint32_t escape = 0;                // the CCID escape's control code
    std::string iniPath;                // read for "PCSCDontRestart" at close
};

PcscState& pcsc(LinkState& s) { return static_cast<PcscState&>(s); }

bool control_value(PcscState& p, uint32_t n, uint32_t value) {
    const uint8_t in[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                           static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    uint8_t out[kControlOutput];
    size_t got = 0;
    return platform::pcsc_control(p.card, platform::pcsc_control_code(n), in, sizeof in, out, sizeof out, got) ==
           platform::kPcscSuccess;
}

bool escape(PcscState& p, const uint8_t* in, size_t n, uint8_t* out, size_t outSize, size_t& got) {
    return platform::pcsc_control(p.card, p.escape, in, n, out, outSize, got) == platform::kPcscSuccess;
}

// The card handle and the context go with the link.
void disconnect(PcscState& p) {
    if (p.card) platform::pcsc_disconnect(p.card);
    p.card = 0;
    p.directory->inUse = false;
    p.directory->release();
}

// Both links first list the readers (which establishes the context), then
// connect directly to the one named.
std::unique_ptr<PcscState> connect(const char* name, const LinkOptions& o, Link& link) {
    PcscDirectory& directory = link.resources.pcsc();
    if (directory.list() != RCPL_Ok) return nullptr;
    auto p = std::make_unique<PcscState>();
    p->directory = &directory;
    p->iniPath = o.iniPath;
    if (platform::pcsc_connect_direct(directory.context, name, p->card) != platform::kPcscSuccess) return nullptr;
    directory.inUse = true;
    return p;
}

// ---------------------------------------------------------- vendor reader

std::unique_ptr<LinkState> vendor_open(const char* name, const LinkOptions& o, Link& link) {
    std::unique_ptr<PcscState> p = connect(name, o, link);
    if (!p) return nullptr;
    if (!control_value(*p, kCtlLinger, 0) || !control_value(*p, kCtlSession, 1)) {
        disconnect(*p);
        return nullptr;
    }
    return p;
}

void vendor_close(LinkState& s, bool processExit) {
    PcscState& p = pcsc(s);
    control_value(p, kCtlSession, 0);
    control_value(p, kCtlLinger, kCloseLinger);
    control_value(p, kCtlTimeout, kCloseTimeout);
    disconnect(p);
    // the device manager is not asked for anything while the process ends
    if (processExit) return;
    if (platform::ini_read_int(p.iniPath, "Configuration", "PCSCDontRestart", 0) == 0)
        platform::pcsc_restart_vendor_readers();
}

// The frame goes out exactly as built, and the driver's output is the reply
// as the coupler sent it. A failed call is a reply that never came.
ResultCode vendor_exchange(LinkState& s, const WireFrame& f, uint32_t timeout_ms, FrameReply& reply) {
    PcscState& p = pcsc(s);
    if (!control_value(p, kCtlTimeout, timeout_ms)) return RCPL_Timeout;
    size_t got = 0;
    if (platform::pcsc_control(p.card, platform::pcsc_control_code(kCtlExchange), f.bytes.data(), f.length,
                               reply.bytes, kReplyArea, got) != platform::kPcscSuccess)
        return RCPL_Timeout;
    reply.length = static_cast<uint32_t>(got);
    return RCPL_Ok;
}

// ------------------------------------------------------------ CCID reader

std::unique_ptr<LinkState> ccid_open(const char* name, const LinkOptions& o, Link& link) {
    std::unique_ptr<PcscState> p = connect(name, o, link);
    if (!p) return nullptr;
    p->escape = platform::pcsc_escape_code(p->card);
    uint8_t out[kEscapeSettingOutput];
    size_t got = 0;
    (void)escape(*p, kEscapeOpen, sizeof kEscapeOpen, out, sizeof out, got);  // its result tells nothing
    return p;
}

void ccid_close(LinkState& s, bool) {
    PcscState& p = pcsc(s);
    uint8_t out[kEscapeSettingOutput];
    size_t got = 0;
    (void)escape(p, kEscapeClose, sizeof kEscapeClose, out, sizeof out, got);
    disconnect(p);
}

// The reader hands back the answer after a first byte of its own, which
// the command byte replaces: 01 LEN class command answer 00 CRC, the trailer
// whatever the CRC mode. An answer too long for one LEN byte takes the long
// form 41 N-lo N-hi class command answer 00 CRC.
ResultCode ccid_exchange(LinkState& s, const WireFrame& f, uint32_t, FrameReply& reply) {
    const frame::Header& h = f.header;
    const uint8_t* frame = f.bytes.data();
    const size_t length = f.length;
    if (!h.known || h.commandAt >= length) return RCPL_TXError;
    const size_t contentEnd = std::min<size_t>(h.dataEnd, length);
    const size_t content = contentEnd - h.classAt;
    const uint8_t cls = frame[h.classAt];
    const uint8_t cmd = frame[h.commandAt];

    uint8_t in[kFrameSize + 1];
    in[0] = kEscapeExchange;
    std::memcpy(in + 1, frame + h.classAt, content);
    uint8_t answer[kReplyArea];
    size_t r = 0;
    if (!escape(pcsc(s), in, content + 1, answer, sizeof answer, r)) return RCPL_Timeout;

    uint8_t* out = reply.bytes;
    const size_t data = r > 0 ? r - 1 : 0;  // the answer after the reader's first byte
    size_t at = 0;
    if (r + 1 < frame::kLenExtended) {
        out[at++] = frame::kReplyStart;
        out[at++] = static_cast<uint8_t>(r + 1);
    } else {
        const size_t counted = data + 2;
        out[at++] = frame::kLongReplyStart;
        out[at++] = static_cast<uint8_t>(counted);
        out[at++] = static_cast<uint8_t>(counted >> 8);
    }
    out[at++] = cls;
    out[at++] = cmd;
    if (data) std::memcpy(out + at, answer + 1, data);
    at += data;
    // an empty answer leaves no command byte: 01 01 class 00 CRC
    if (r == 0) at -= 1;
    out[at++] = 0x00;
    const uint16_t crc = crc16(out, at);
    out[at++] = static_cast<uint8_t>(crc);
    out[at++] = static_cast<uint8_t>(crc >> 8);
    reply.length = static_cast<uint32_t>(at);
    return RCPL_Ok;
}

}  // namespace

ResultCode PcscDirectory::list() {
    readers.clear();
    std::vector<std::string> names;
    const bool kept = context != 0;
    if (!kept && platform::pcsc_establish(context) != platform::kPcscSuccess) return RCPL_Fail;
    if (platform::pcsc_list_readers(context, names) != platform::kPcscSuccess) {
        // a context kept from an earlier listing dies with a restarted
        // service: a new one is asked for once, unless a link still uses it
        if (!kept || inUse) return RCPL_Fail;
        release();
        if (platform::pcsc_establish(context) != platform::kPcscSuccess) return RCPL_Fail;
        if (platform::pcsc_list_readers(context, names) != platform::kPcscSuccess) return RCPL_Fail;
    }
    for (const std::string& name : names) {
        if (name.find("TAV") == std::string::npos) continue;
        // the list holds ten; the readers after them are not named
        if (readers.size() == kListSize) break;
        readers.push_back(name.substr(0, kNameSize - 1));
    }
    return RCPL_Ok;
}

const FrameLink kPcscVendorLink = {
    .kind = LinkPcscVendor, .open = vendor_open, .close = vendor_close, .exchange = vendor_exchange,
    .checksReply = true,
};

const FrameLink kPcscCcidLink = {
    .kind = LinkPcscCcid, .open = ccid_open, .close = ccid_close, .exchange = ccid_exchange, .checksReply = true,
};

}  // namespace tavcpl
