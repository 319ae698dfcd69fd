// The asynchronous card hunt: a search started without waiting, polled until
// the coupler reports a card, restarted when it has brought nothing for a
// while, and stopped.
//
// Off a bus the coupler sends its report on its own once it finds a card and
// the report waits on the link until CPL_CardFound reads it. On an RS-485 bus
// the coupler keeps the result and CPL_CardFound asks for it. A start asked
// for again with the repeat request may bring its report twice, back to back:
// the copy is dropped.
#include <algorithm>
#include <cstring>
#include <utility>

#include "cards/generic/generic.h"
#include "link/command.h"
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

// A start whose wait ran out is asked for again with the repeat request on a
// link that repeats. Its answer is the coupler's last reply: nothing while the
// coupler is still searching, but a second copy of the report when the card
// came before the coupler read the request. That copy follows the report on
// the line and is not a report of its own.
bool start_was_asked_again(const Reply& r) {
    const CouplerSession& s = session();
    const Transport* t = s.link.transport;
    return r.code() == RCPL_Timeout && !s.noRetryOnHostTimeout && t && t->repeatsOnFailure;
}

// Whether the frame just read is the copy of the report before it; the copy
// is looked for in the one frame after the report only.
bool is_copy_of_last_report(const uint8_t* frame, int32_t got) {
    AsyncHunt& h = session().asyncHunt;
    const uint32_t length = std::exchange(h.lastReportLength, 0);
    return length && static_cast<uint32_t>(got) == length && std::memcmp(frame, h.lastReport, length) == 0;
}

// The first frame after a start that was asked for again is kept, for its
// copy to be known.
void keep_for_its_copy(const uint8_t* frame, int32_t got) {
    AsyncHunt& h = session().asyncHunt;
    if (!std::exchange(h.copyMayFollow, false)) return;
    const size_t length = std::min(static_cast<size_t>(got), sizeof h.lastReport);
    std::memcpy(h.lastReport, frame, length);
    h.lastReportLength = static_cast<uint32_t>(length);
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
    session().asyncHunt.searchConfig = 0;
    if (!cmd.isOpen()) return RCPL_OpenCOMError;
    cmd.purge();
    if (config != kConfigIsoB && config != kConfigInno) return RCPL_Fail;
    Frame f{kClassGeneric, kCmdCardConfig};
    f << config << uint8_t{0x00} << uint8_t{0x00};
    Reply r = cmd.exchange(f, kConfigTimeout);
    if (r) session().asyncHunt.searchConfig = config;
    return r.code();
}

extern "C" CPL_EXPORT ResultCode CPL_API CPL_CardStartSearch(void) {
    Command cmd{"CPL_CardStartSearch"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    const StartSearch payload = start_search_payload(session().asyncHunt.searchConfig);
    Frame f{kClassGeneric, kCmdSearch};
    f << bytes(payload.bytes, kStartSearchSize);
    Reply r = cmd.exchange(f, kStartTimeout);
    // no answer yet is the normal case: the coupler reports when a card comes
    if (r.code() != RCPL_Ok && r.code() != RCPL_Timeout) return cmd.finish(r.code());
    AsyncHunt& h = session().asyncHunt;
    h.searchStart = platform::tick_ms();
    h.restartPeriod = kRestartPeriod;
    h.copyMayFollow = start_was_asked_again(r);
    h.lastReportLength = 0;
    return cmd.finish(RCPL_Ok);
}

// Polled by the host: RCPL_CardNotFound, which leaves no trace line, until a
// card has been reported.
extern "C" CPL_EXPORT ResultCode CPL_API CPL_CardFound(uint8_t* atr, uint32_t* atrLength) {
    Command cmd{"CPL_CardFound"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    CouplerSession& s = session();
    // the vendor PC/SC reader carries no unsolicited report; the line says so
    if (s.linkKind == LinkPcscVendor) cmd.note(RCPL_InvalidParameter);
    if (s.rs485Mode == 1) return bus_result(cmd, atr, atrLength);

    const uint32_t now = platform::tick_ms();
    uint8_t frame[kFrameSize] = {};
    int32_t got = CPL_ReceiveCOM(0, kReportReadMax, frame);
    // the start's repeat request answered with the report once more
    if (got > 0 && is_copy_of_last_report(frame, got)) got = CPL_ReceiveCOM(0, kReportReadMax, frame);
    if (got > 0) {
        keep_for_its_copy(frame, got);
        return unsolicited(cmd, frame, static_cast<size_t>(got), atr, atrLength);
    }
    if (now - session().asyncHunt.searchStart <= session().asyncHunt.restartPeriod) return RCPL_CardNotFound;

    session().asyncHunt.searchStart = now;
    ResultCode rc = CPL_CardStopSearch();
    if (rc != RCPL_Ok) return rc;
    rc = CPL_CardStartSearch();
    if (rc != RCPL_Ok) return rc;
    return RCPL_CardNotFound;
}

extern "C" CPL_EXPORT ResultCode CPL_API CPL_CardStopSearch(void) {
    Command cmd{"CPL_CardStopSearch"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    CouplerSession& s = session();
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
    if (CPL_SendCOM(&stop, 1) != 1) return cmd.finish(RCPL_TXError);
    uint8_t answer[kFrameSize] = {};
    // anything but one byte: a report crossed the stop; the version request
    // brings the coupler back into step
    if (CPL_ReceiveCOM(kStopAnswerTimeout, kFrameSize, answer) != 1) return CPL_VersionCPL(nullptr);
    return cmd.finish(answer[0] == kStopped ? RCPL_Ok : RCPL_DataWrong);
}
