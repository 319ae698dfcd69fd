// The Calypso secure session (open, close, abort) and the coupler's Calypso
// revision 3 mode. The coupler holds the session and its keys; the library
// keeps nothing between the calls and enforces no order on them.
#include "cards/calypso/calypso.h"
#include "cards/calypso/session.h"
#include "link/command.h"

namespace tavcpl::calypso {
namespace {

// The last opening byte tells the coupler to answer the extra byte as well.
constexpr uint8_t kOpenPlain = 0x00;
constexpr uint8_t kOpenExt = 0x01;

// The revision 3 command reads the mode with this byte and sets it with any other.
constexpr uint8_t kRev3Read = 0x02;
constexpr size_t kRev3ModeOffset = 4;

Frame opening(uint8_t sessionType, const AccessRecord& acc, uint8_t recordNumber, uint8_t last) {
    Frame f{kClassCalypso, kCmdOpenSession};
    f << sessionType << acc.SID << recordNumber << acc.NKEY << acc.RFU << last;
    return f;
}

// A count the values array cannot hold, or more values than the reply
// carries, marks a reply nobody can trust.
bool word_count_fits(const Reply& r) {
    const size_t n = r[kWordCountOffset];
    return n <= kWordsMax && (n == 0 || r.has(kWordsOffset, 2 * n));
}

void fill_result(const Reply& r, OpenSessionResult* result) {
    if (!result) return;
    size_t n = r[kWordCountOffset];
    result->WordCount = static_cast<uint8_t>(n);
    for (size_t i = 0; i < n; ++i) result->Words[i] = r.be16At(kWordsOffset + 2 * i);
    for (size_t j = 0; j < kRecordSize; ++j) result->RecordData[j] = r[kWordsOffset + 2 * n + j];
}

}  // namespace

ResultCode exchange_opening(Command& cmd, const Frame& f, OpenSessionResult* result, uint8_t* extByte,
                            uint8_t* status) {
    Reply r = cmd.exchange(f);
    if (!r) return r.code();
    if (!carries_status(r) || !word_count_fits(r)) return RCPL_DataWrong;
    fill_result(r, result);
    // at a fixed offset, wherever the values have put the record
    if (extByte) *extByte = r[kExtByteOffset];
    copy_status(r, status);
    return RCPL_Ok;
}

ResultCode exchange_closing(Command& cmd, const Frame& f, uint8_t* closingData, uint32_t* closingLength,
                            uint8_t* status) {
    Reply r = cmd.exchange(f);
    if (!r) return r.code();
    if (!carries_status(r)) return RCPL_DataWrong;
    if (closingData && closingLength) *closingLength = static_cast<uint32_t>(copy_data(r, closingData));
    copy_status(r, status);
    return RCPL_Ok;
}

}  // namespace tavcpl::calypso

using namespace tavcpl;
using namespace tavcpl::calypso;

extern "C" CPL_EXPORT ResultCode CPL_API OpenSession(uint8_t sessionType, AccessRecord acc, uint8_t recordNumber,
                                                     OpenSessionResult* result, uint8_t* status) {
    Command cmd{"OpenSession(%02X,SID:%02X-NKEY:%d-RFU:%02X, %d, %d)", sessionType, acc.SID, acc.NKEY, acc.RFU,
                sessionType, recordNumber};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);

    const Frame f = opening(sessionType, acc, recordNumber, kOpenPlain);
    if (ResultCode rc = exchange_opening(cmd, f, result, nullptr, status); rc != RCPL_Ok) return cmd.finish(rc);

    if (status)
        cmd.trace("OpenSession(%02X,SID:%02X-NKEY:%d-RFU:%02X, %d, %d , %02X%02X%02X)", sessionType, acc.SID,
                  acc.NKEY, acc.RFU, sessionType, recordNumber, status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API OpenSessionExt(uint8_t sessionType, AccessRecord acc, uint8_t recordNumber,
                                                        uint8_t* extByte, OpenSessionResult* result,
                                                        uint8_t* status) {
    Command cmd{"OpenSessionExt(%02X,SID:%02X-NKEY:%d-RFU:%02X, %d)", sessionType, acc.SID, acc.NKEY, acc.RFU,
                recordNumber};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!extByte) return cmd.finish(RCPL_Fail);

    const Frame f = opening(sessionType, acc, recordNumber, kOpenExt);
    if (ResultCode rc = exchange_opening(cmd, f, result, extByte, status); rc != RCPL_Ok) return cmd.finish(rc);

    if (status)
        cmd.trace("OpenSessionExt(%02X,SID:%02X-NKEY:%d-RFU:%02X, %d, %02X , %02X%02X%02X)", sessionType, acc.SID,
                  acc.NKEY, acc.RFU, recordNumber, *extByte, status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API CloseSession(uint8_t* closingData, uint32_t* closingLength,
                                                      uint8_t* status) {
    static constexpr CloseTexts kTexts{kClassCalypso, "CloseSession()", "CloseSession(%02X%02X%02X)"};
    return close_session<kTexts>(closingData, closingLength, status);
}

// Every Calypso family drops its session with the same class 0x03 frame,
// and whatever the coupler answers is taken.
extern "C" CPL_EXPORT ResultCode CPL_API AbortSecuredSession(uint8_t* status) {
    static constexpr CloseTexts kTexts{kClassLq62, "AbortSecuredSession()", "AbortSecuredSession(%02X%02X%02X)"};
    return abort_session<kTexts>(status);
}

extern "C" CPL_EXPORT ResultCode CPL_API CalypsoRev3_GetMode(uint8_t* rev3Mode) {
    Command cmd{"CalypsoRev3_GetMode( )"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);

    cmd.trace("CalypsoRev3_GetMode(...)");
    Frame f{kClassCalypso, kCmdRev3Mode};
    f << kRev3Read;
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());
    // a reply that stops before the mode byte has no mode to give
    if (!r.has(kRev3ModeOffset)) return cmd.finish(RCPL_DataWrong);

    if (rev3Mode) {
        *rev3Mode = r[kRev3ModeOffset];
        cmd.trace("CalypsoRev3_GetMode(%02X)", *rev3Mode);
    }
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API CalypsoRev3_SetMode(uint8_t rev3Mode) {
    Command cmd{"CalypsoRev3_SetMode( )"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);

    cmd.trace("CalypsoRev3_SetMode(%02X)", rev3Mode);
    Frame f{kClassCalypso, kCmdRev3Mode};
    f << rev3Mode;
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());

    cmd.trace("CalypsoRev3_SetMode(%02X)", rev3Mode);
    return cmd.finish(RCPL_Ok);
}
