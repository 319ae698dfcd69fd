// The PC/SC links. The coupler's own reader driver takes whole frames
// through vendor control codes and answers with the coupler's reply; a CCID
// reader takes class, command and payload through its escape, and its answer
// is framed here as the coupler would have framed it.
#include <algorithm>
#include <cstring>

#include "link/crc16.h"
#include "link/frame.h"
#include "link/frame_header.h"
#include "link/transport.h"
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

bool control_value(Link& l, uint32_t n, uint32_t value) {
    const uint8_t in[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                           static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    uint8_t out[kControlOutput];
    size_t got = 0;
    return platform::pcsc_control(l.pcsc.card, platform::pcsc_control_code(n), in, sizeof in, out, sizeof out, got) ==
           platform::kPcscSuccess;
}

bool escape(Link& l, const uint8_t* in, size_t n, uint8_t* out, size_t outSize, size_t& got) {
    return platform::pcsc_control(l.pcsc.card, l.pcsc.escape, in, n, out, outSize, got) == platform::kPcscSuccess;
}

// Both links first list the readers (which establishes the context), then
// connect directly to the one named.
bool connect(Link& l, const char* name) {
    if (link::list_pcsc_readers(l) != RCPL_Ok) return false;
    return platform::pcsc_connect_direct(l.pcsc.context, name, l.pcsc.card) == platform::kPcscSuccess;
}

// The card handle and the context go with the link.
void disconnect(Link& l) {
    if (l.pcsc.card) platform::pcsc_disconnect(l.pcsc.card);
    if (l.pcsc.context) platform::pcsc_release(l.pcsc.context);
    l.pcsc.card = 0;
    l.pcsc.context = 0;
    l.handle = 0;
}

// ---------------------------------------------------------- vendor reader

bool vendor_open(Link& l, const char* name, const LinkOptions& o) {
    if (!connect(l, name)) return false;
    l.pcsc.iniPath = o.iniPath;
    if (!control_value(l, kCtlLinger, 0) || !control_value(l, kCtlSession, 1)) {
        disconnect(l);
        return false;
    }
    l.handle = 1;
    return true;
}

void vendor_close(Link& l, bool processExit) {
    control_value(l, kCtlSession, 0);
    control_value(l, kCtlLinger, kCloseLinger);
    control_value(l, kCtlTimeout, kCloseTimeout);
    disconnect(l);
    // the device manager is not asked for anything while the process ends
    if (processExit) return;
    if (platform::ini_read_int(l.pcsc.iniPath, "Configuration", "PCSCDontRestart", 0) == 0)
        platform::pcsc_restart_vendor_readers();
}

// The frame goes out exactly as built, and the driver's output is the reply
// as the coupler sent it. A failed call is a reply that never came.
ResultCode vendor_exchange(Link& l, const uint8_t* frame, uint32_t length, uint32_t timeout_ms, size_t,
                           FrameReply& reply) {
    if (!control_value(l, kCtlTimeout, timeout_ms)) return RCPL_Timeout;
    size_t got = 0;
    if (platform::pcsc_control(l.pcsc.card, platform::pcsc_control_code(kCtlExchange), frame, length, reply.bytes,
                               kReplyArea, got) != platform::kPcscSuccess)
        return RCPL_Timeout;
    reply.length = static_cast<uint32_t>(got);
    return RCPL_Ok;
}

// ------------------------------------------------------------ CCID reader

bool ccid_open(Link& l, const char* name, const LinkOptions&) {
    if (!connect(l, name)) return false;
    l.pcsc.escape = platform::pcsc_escape_code(l.pcsc.card);
    uint8_t out[kEscapeSettingOutput];
    size_t got = 0;
    (void)escape(l, kEscapeOpen, sizeof kEscapeOpen, out, sizeof out, got);  // its result tells nothing
    l.handle = 1;
    return true;
}

void ccid_close(Link& l, bool) {
    uint8_t out[kEscapeSettingOutput];
    size_t got = 0;
    (void)escape(l, kEscapeClose, sizeof kEscapeClose, out, sizeof out, got);
    disconnect(l);
}

// The reader hands back the answer after a first byte of its own, which
// the command byte replaces: 01 LEN class command answer 00 CRC, the trailer
// whatever the CRC mode. An answer too long for one LEN byte takes the long
// form 41 N-lo N-hi class command answer 00 CRC.
ResultCode ccid_exchange(Link& l, const uint8_t* frame, uint32_t length, uint32_t, size_t address,
                         FrameReply& reply) {
    frame::Header h = frame::parse(frame, length, address, false);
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
    if (!escape(l, in, content + 1, answer, sizeof answer, r)) return RCPL_Timeout;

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

const Transport kPcscVendorTransport = {LinkPcscVendor, false,   vendor_open,     vendor_close, nullptr, nullptr,
                                        nullptr,        nullptr, vendor_exchange, true};
const Transport kPcscCcidTransport = {LinkPcscCcid, false,   ccid_open,     ccid_close, nullptr, nullptr,
                                      nullptr,      nullptr, ccid_exchange, true};

namespace link {

ResultCode list_pcsc_readers(Link& l) {
    PcscState& p = l.pcsc;
    p.readers.clear();
    std::vector<std::string> names;
    const bool kept = p.context != 0;
    if (!kept && platform::pcsc_establish(p.context) != platform::kPcscSuccess) return RCPL_Fail;
    if (platform::pcsc_list_readers(p.context, names) != platform::kPcscSuccess) {
        // a context kept from an earlier listing dies with a restarted
        // service: a new one is asked for once, unless a link still uses it
        if (!kept || p.card) return RCPL_Fail;
        platform::pcsc_release(p.context);
        p.context = 0;
        if (platform::pcsc_establish(p.context) != platform::kPcscSuccess) return RCPL_Fail;
        if (platform::pcsc_list_readers(p.context, names) != platform::kPcscSuccess) return RCPL_Fail;
    }
    for (const std::string& name : names) {
        if (name.find("TAV") == std::string::npos) continue;
        // the list holds ten; the readers after them are not named
        if (p.readers.size() == PcscState::kListSize) break;
        p.readers.push_back(name.substr(0, PcscState::kNameSize - 1));
    }
    return RCPL_Ok;
}

}  // namespace link
}  // namespace tavcpl
