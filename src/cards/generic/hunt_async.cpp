// The asynchronous card hunt: a search started without waiting, polled until
// the coupler reports a card, restarted when it has brought nothing for a
// while, and stopped.
//
// Off a bus the coupler sends its report on its own once it finds a card and
// the report waits on the link until CPL_CardFound reads it. On an RS-485 bus
// the coupler keeps the result and CPL_CardFound asks for it.
#include <algorithm>

#include "cards/generic/generic.h"
#include "link/command.h"
#include "link/exchange.h"
#include "link/session.h"
#include "link/trace.h"
#include "platform/platform.h"

using namespace tavcpl;
using namespace tavcpl::generic;

namespace {

constexpr uint8_t kConfigIsoB = 1;
constexpr uint8_t kConfigInno = 3;

constexpr int32_t kConfigTimeout = 1000;
constexpr int32_t kStartTimeout = 0;  // the answer comes when a card does
constexpr int32_t kStatusTimeout = 2000;
constexpr int32_t kStopAnswerTimeout = 2000;

// A search that has brought nothing for this long is stopped and started again.
constexpr uint32_t kRestartPeriod = 3000;

// On a bus: command 0x02 asks for the result or stops the hunt.
constexpr uint8_t kStatusAsk = 0x00;
constexpr uint8_t kStatusStop = 0x01;
constexpr size_t kOffBusCom = 5;
constexpr uint8_t kBusStillSearching = 0x7F;
constexpr size_t kOffBusAtrLength = 6;
constexpr size_t kOffBusAtr = 7;

// Off a bus: the single byte 0x02 stops the hunt; the coupler answers 0x04.
constexpr uint8_t kStopByte = 0x02;
constexpr uint8_t kStopped = 0x04;

// The report a search sends: 01 LEN 01 03, status, type, field length, two
// bytes, the flags "a card answered" and "its ATR follows", two bytes, ATR.
constexpr uint32_t kReportReadMax = 255;
constexpr uint8_t kReportLenAboveAtr = 11;
constexpr size_t kOffReportAnswered = 9;
constexpr uint8_t kReportAnswered = 0x80;
constexpr size_t kOffReportAtrFollows = 10;
constexpr uint8_t kReportAtrFollows = 0x40;
constexpr size_t kOffReportAtr = 13;
constexpr size_t kOffFrameClass = 2;

constexpr size_t kAtrCapacity = 255;

// The result of a hunt on a bus.
ResultCode bus_result(Command& cmd, uint8_t* atr, uint32_t* atrLength) {
    Frame f{kClassGeneric, kCmdSearchStatus};
    f << kStatusAsk;
    Reply r = cmd.exchange(f, kStatusTimeout);
    // a silent coupler is a timeout; any other failure of the bus, DataWrong
    if (r.code() == RCPL_Timeout) return cmd.finish(RCPL_Timeout);
    if (!r || r[3] != kCmdSearchStatus || !r.has(kOffBusCom)) return cmd.finish(RCPL_DataWrong);
    // polling leaves no trace line
    if (r[kOffBusCom] == kBusStillSearching) return RCPL_CardNotFound;
    const size_t count = r[kOffBusAtrLength];
    if (!r.has(kOffBusAtrLength) || !r.has(kOffBusAtr, count)) return cmd.finish(RCPL_DataWrong);
    if (atr && atrLength) *atrLength = static_cast<uint32_t>(r.copy(kOffBusAtr, count, atr, kAtrCapacity));
    return cmd.finish(RCPL_Ok);
}

// A frame the coupler sent on its own: a card's report, or something else,
// which is handed over as it came.
ResultCode unsolicited(Command& cmd, const uint8_t* frame, size_t received, uint8_t* atr, uint32_t* atrLength) {
    const uint8_t len = frame[1];
    const bool card = len > kReportLenAboveAtr && (frame[kOffReportAnswered] & kReportAnswered) &&
                      (frame[kOffReportAtrFollows] & kReportAtrFollows);
    const ResultCode result = card ? RCPL_Ok : RCPL_BadATR;
    if (!atr || !atrLength) return cmd.finish(result);
    const size_t from = card ? kOffReportAtr : kOffFrameClass;
    size_t count = card ? size_t(len) - kReportLenAboveAtr : len;
    count = std::min({count, received > from ? received - from : 0, kAtrCapacity});
    std::copy(frame + from, frame + from + count, atr);
    *atrLength = static_cast<uint32_t>(count);
    if (cmd.tracing()) cmd.trace("CPL_CardFound(%s , %d)", trace::hex(atr, count).c_str(), static_cast<int>(count));
    return cmd.finish(result);
}

}  // namespace

namespace tavcpl::generic {

StartSearch start_search_payload(uint8_t searchConfig) {
    if (searchConfig == kConfigIsoB) return {{0x00, 0x00, 0x01, 0x00, 0x00}};
    return {{0x00, 0x00, 0x00, 0x00, 0x01}};
}

}  // namespace tavcpl::generic

// Leaves no trace line, whatever happens.
extern "C" CPL_EXPORT ResultCode CPL_API CPL_CardConfig(uint8_t config) {
    Command cmd{Untraced{}};
    AsyncHunt& hunt = cmd.coupler().asyncHunt;
    hunt.searchConfig = 0;
    if (!cmd.isOpen()) return RCPL_OpenCOMError;
    cmd.purge();
    if (config != kConfigIsoB && config != kConfigInno) return RCPL_Fail;
    Frame f{kClassGeneric, kCmdCardConfig};
    f << config << uint8_t{0x00} << uint8_t{0x00};
    Reply r = cmd.exchange(f, kConfigTimeout);
    if (r) hunt.searchConfig = config;
    return r.code();
}

namespace {

ResultCode start_search(CouplerSession& s) {
    Command cmd{s, "CPL_CardStartSearch"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    AsyncHunt& hunt = s.asyncHunt;
    const StartSearch payload = start_search_payload(hunt.searchConfig);
    Frame f{kClassGeneric, kCmdSearch};
    f << bytes(payload.bytes, kStartSearchSize);
    // No answer yet is the normal case: the coupler reports when a card
    // comes, and that report is read by CPL_CardFound. A repeat request would
    // have the coupler send its last reply, or the report, once more.
    Reply r = cmd.exchange_unrepeated(f, kStartTimeout);
    if (r.code() != RCPL_Ok && r.code() != RCPL_Timeout) return cmd.finish(r.code());
    hunt.searchStart = platform::tick_ms();
    hunt.restartPeriod = kRestartPeriod;
    return cmd.finish(RCPL_Ok);
}

ResultCode stop_search(CouplerSession& s) {
    Command cmd{s, "CPL_CardStopSearch"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (s.linkKind == LinkPcscVendor) cmd.note(RCPL_InvalidParameter);
    cmd.purge();
    if (s.rs485Mode == 1) {
        Frame f{kClassGeneric, kCmdSearchStatus};
        f << kStatusStop;
        Reply r = cmd.exchange(f, kStopAnswerTimeout);
        if (r.code() == RCPL_Timeout) return cmd.finish(RCPL_Timeout);
        return cmd.finish(r ? RCPL_Ok : RCPL_DataWrong);
    }

    // a bare byte, outside any frame
    const uint8_t stop = kStopByte;
    if (!link::write(s.link, &stop, 1)) return cmd.finish(RCPL_TXError);
    // anything but one byte: a report crossed the stop; the version request
    // brings the coupler back into step
    uint8_t answer = 0;
    if (!read_lone_byte(s, kStopAnswerTimeout, answer)) return coupler_version(s, nullptr);
    return cmd.finish(answer == kStopped ? RCPL_Ok : RCPL_DataWrong);
}

}  // namespace

extern "C" CPL_EXPORT ResultCode CPL_API CPL_CardStartSearch(void) {
    SessionLock lock;
    return start_search(lock.coupler());
}

// Polled by the host: RCPL_CardNotFound, which leaves no trace line, until a
// card has been reported.
extern "C" CPL_EXPORT ResultCode CPL_API CPL_CardFound(uint8_t* atr, uint32_t* atrLength) {
    Command cmd{"CPL_CardFound"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    CouplerSession& s = cmd.coupler();
    // the vendor PC/SC reader carries no unsolicited report; the line says so
    if (s.linkKind == LinkPcscVendor) cmd.note(RCPL_InvalidParameter);
    if (s.rs485Mode == 1) return bus_result(cmd, atr, atrLength);

    const uint32_t now = platform::tick_ms();
    uint8_t frame[kFrameSize] = {};
    const int32_t got = receive_frame(s, 0, kReportReadMax, frame);
    // a report damaged on the way names no card anyone can trust
    if (got > 1 && s.crcMode == 1) {
        const size_t n = static_cast<size_t>(got);
        if (!crc_ok(frame, n, frame::parse(frame, n, 0, true), 0)) return cmd.finish(RCPL_CheckSum);
    }
    if (got > 0) return unsolicited(cmd, frame, static_cast<size_t>(got), atr, atrLength);
    if (now - s.asyncHunt.searchStart <= s.asyncHunt.restartPeriod) return RCPL_CardNotFound;

    s.asyncHunt.searchStart = now;
    ResultCode rc = stop_search(s);
    if (rc != RCPL_Ok) return rc;
    rc = start_search(s);
    if (rc != RCPL_Ok) return rc;
    return RCPL_CardNotFound;
}

extern "C" CPL_EXPORT ResultCode CPL_API CPL_CardStopSearch(void) {
    SessionLock lock;
    return stop_search(lock.coupler());
}
