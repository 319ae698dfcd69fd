// The legacy LQ62 and BRVK families' secure session, and the LQ62 family's
// selection of an ISO application. The opening reply is read as the current
// API reads it; every family drops its session with the one class 0x03 abort.
#include "cards/calypso/calypso.h"
#include "cards/calypso/session.h"
#include "link/command.h"

namespace tavcpl::calypso {
namespace {

// The extended opening and closing know these option values only.
constexpr uint8_t kOptionFlagMax = 1;
constexpr uint8_t kRecordNumberMax = 1;
bool closing_type_known(uint8_t t) { return t == 0x00 || t == 0x80 || t == 0x4A; }

// AIDMode 0 selects by an AID of up to 16 bytes; modes 1 to 3 take none.
constexpr uint8_t kAidModeMax = 3;
constexpr uint8_t kAidByName = 0x00;
constexpr uint8_t kAidMax = 16;
constexpr size_t kApplicationInfoSize = 25;

struct OpenTexts {
    uint8_t cls;
    const char* call;    // type, SID, record number
    const char* result;  // the same, status
};

template <const OpenTexts& T>
ResultCode open_session(uint8_t sessionType, uint8_t sid, uint8_t recordNumber, OpenSessionResult* result,
                        uint8_t* status) {
    Command cmd{T.call, sessionType, sid, recordNumber};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);

    Frame f{T.cls, kCmdOpenSession};
    f << sessionType << sid << recordNumber;
    if (ResultCode rc = exchange_opening(cmd, f, result, nullptr, status); rc != RCPL_Ok) return cmd.finish(rc);

    if (status) cmd.trace(T.result, sessionType, sid, recordNumber, status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

constexpr OpenTexts kLq62Open{kClassLq62, "LQ62_OpenSession( %d , %d , %d )",
                              "LQ62_OpenSession( %d , %d , %d , %02X%02X%02X )"};
constexpr OpenTexts kBrvkOpen{kClassBrvk, "BRVK_OpenSession( %d , %d , %d )",
                              "BRVK_OpenSession( %d , %d , %d , %02X%02X%02X )"};
constexpr CloseTexts kLq62Close{kClassLq62, "LQ62_CloseSession( )", "LQ62_CloseSession( %02X%02X%02X )"};
constexpr CloseTexts kBrvkClose{kClassBrvk, "BRVK_CloseSession( )", "BRVK_CloseSession( %02X%02X%02X )"};
// both families abort in the LQ62 class
constexpr CloseTexts kLq62Abort{kClassLq62, "LQ62_AbortSecuredSession", "LQ62_AbortSecuredSession( %02X%02X%02X )"};
constexpr CloseTexts kBrvkAbort{kClassLq62, "BRVK_AbortSecuredSession", "BRVK_AbortSecuredSession( %02X%02X%02X )"};

}  // namespace
}  // namespace tavcpl::calypso

using namespace tavcpl;
using namespace tavcpl::calypso;

extern "C" CPL_EXPORT ResultCode CPL_API LQ62_OpenSession(uint8_t sessionType, uint8_t sid, uint8_t recordNumber,
                                                          OpenSessionResult* result, uint8_t* status) {
    return open_session<kLq62Open>(sessionType, sid, recordNumber, result, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API BRVK_OpenSession(uint8_t sessionType, uint8_t sid, uint8_t recordNumber,
                                                          OpenSessionResult* result, uint8_t* status) {
    return open_session<kBrvkOpen>(sessionType, sid, recordNumber, result, status);
}

// The byte in the record's RFU place is the key's version (KVC). The
// options are checked after the purge: a refused opening still empties
// what the line held.
extern "C" CPL_EXPORT ResultCode CPL_API LQ62_OpenSessionExt(uint8_t sessionType, AccessRecord acc,
                                                             uint8_t recordNumber, uint8_t option1, uint8_t option2,
                                                             uint8_t* status, OpenSessionResult* result,
                                                             uint8_t* extByte) {
    Command cmd{"LQ62_OpenSessionExt(%02X,SID:%02X-NKEY:%d-KVC:%02X, %d)", sessionType, acc.SID, acc.NKEY, acc.RFU,
                recordNumber};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    cmd.purge();
    if (option2 > kOptionFlagMax || option1 > kOptionFlagMax || recordNumber > kRecordNumberMax || !extByte)
        return cmd.finish(RCPL_Fail);

    Frame f{kClassLq62, kCmdOpenSession};
    f << sessionType << acc.SID << recordNumber << option1 << acc.NKEY << acc.RFU << option2;
    if (ResultCode rc = exchange_opening(cmd, f, result, extByte, status); rc != RCPL_Ok) return cmd.finish(rc);

    if (status)
        cmd.trace("LQ62_OpenSessionExt(%02X,SID:%02X-NKEY:%d-KVC:%02X, %d, %02X , %02X%02X%02X)", sessionType,
                  acc.SID, acc.NKEY, acc.RFU, recordNumber, *extByte, status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API LQ62_CloseSession(uint8_t* closingData, uint32_t* closingLength,
                                                           uint8_t* status) {
    return close_session<kLq62Close>(closingData, closingLength, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API BRVK_CloseSession(uint8_t* closingData, uint32_t* closingLength,
                                                           uint8_t* status) {
    return close_session<kBrvkClose>(closingData, closingLength, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API LQ62_CloseSessionExt(uint8_t typeCmd, uint8_t closeParam, uint8_t* status,
                                                              uint32_t* closingLength, uint8_t* closingData) {
    Command cmd{"LQ62_CloseSessionExt( TypeCmd : %02X)", typeCmd};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    cmd.purge();
    if (!closing_type_known(typeCmd)) return cmd.finish(RCPL_Fail);

    Frame f{kClassLq62, kCmdCloseSession};
    f << typeCmd << closeParam;
    if (ResultCode rc = exchange_closing(cmd, f, closingData, closingLength, status); rc != RCPL_Ok)
        return cmd.finish(rc);

    if (status) cmd.trace("LQ62_CloseSessionExt( %02X%02X%02X )", status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API LQ62_AbortSecuredSession(uint8_t* status) {
    return abort_session<kLq62Abort>(status);
}

extern "C" CPL_EXPORT ResultCode CPL_API BRVK_AbortSecuredSession(uint8_t* status) {
    return abort_session<kBrvkAbort>(status);
}

// Whatever the reply's length, the call gives RCPL_Ok once the exchange has
// worked, as hosts of this family expect; the application's 25 bytes read
// as 0 where the reply stops short.
extern "C" CPL_EXPORT ResultCode CPL_API LQ62_SelectISOApplication(uint8_t aidMode, uint8_t aidLength,
                                                                   const uint8_t* aid, uint8_t* status,
                                                                   uint8_t* applicationInfo) {
    Command cmd{"LQ62_SelectISOApplication( %02X )", aidMode};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    const bool lengthFits = aidMode == kAidByName ? aidLength <= kAidMax : aidLength == 0;
    if (aidMode > kAidModeMax || !lengthFits) return cmd.finish(RCPL_Fail);
    if ((aidLength && !aid) || !applicationInfo) return cmd.finish(RCPL_Fail);

    Frame f{kClassLq62, kCmdSelectIsoApplication};
    f << aidMode << aidLength << bytes(aid, aidLength);
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());

    copy_status(r, status);
    for (size_t i = 0; i < kApplicationInfoSize; ++i) applicationInfo[i] = r[kDataOffset + i];
    if (status) cmd.trace("LQ62_SelectISOApplication( %02X%02X%02X )", status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}
