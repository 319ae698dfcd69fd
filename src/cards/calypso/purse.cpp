// The stored-value purse: purchase, cancel a purchase, reload and read the
// purse status, in the current API's class (the exports that carry the
// LQ62 name as a suffix) and in the legacy LQ62 class.
#include <string>

#include "cards/calypso/calypso.h"
#include "link/command.h"
#include "link/trace.h"

namespace tavcpl::calypso {
namespace {

constexpr size_t kPurchaseDataSize = 7;
constexpr size_t kPurchaseExtraSize = 6;
constexpr size_t kReloadDataSize = 5;
constexpr size_t kReloadExtraSize = 5;
// A purchase of type 0 goes without its extra data.
constexpr uint8_t kPurchasePlain = 0x00;

// Purse status: the 24-bit balance from 7, then the purse data from 10,
// 22 bytes for status type 0 and 19 for the others.
constexpr uint8_t kBalanceLen = 8;
constexpr size_t kBalanceOffset = 7;
constexpr size_t kPurseDataOffset = 10;
constexpr uint8_t kEpStatusFull = 0x00;
constexpr size_t kPurseDataFull = 22;
constexpr size_t kPurseDataShort = 19;

struct PurchaseTexts {
    uint8_t cls;
    const char* call;    // type
    const char* entry;   // type, data dump
    const char* result;  // type, data dump, status
};

struct ReloadTexts {
    uint8_t cls;
    const char* call;    // nothing
    const char* entry;   // data dump, extra dump
    const char* result;  // the same, status
};

// Purchase and its cancellation: type, seven data bytes, and six more for
// any type but 0.
template <const PurchaseTexts& T>
ResultCode purchase(uint8_t command, uint8_t type, const uint8_t* data, const uint8_t* extra, uint8_t* status) {
    Command cmd{T.call, type};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    const bool withExtra = type != kPurchasePlain;
    if (!data || (withExtra && !extra)) return cmd.finish(RCPL_Fail);
    std::string dataDump;
    if (cmd.tracing()) dataDump = trace::hex(data, kPurchaseDataSize);
    cmd.trace(T.entry, type, dataDump.c_str());

    Frame f{T.cls, command};
    f << type << bytes(data, kPurchaseDataSize);
    if (withExtra) f << bytes(extra, kPurchaseExtraSize);
    if (ResultCode rc = exchange_status_only(cmd, f, status); rc != RCPL_Ok) return cmd.finish(rc);

    if (status) cmd.trace(T.result, type, dataDump.c_str(), status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

template <const ReloadTexts& T>
ResultCode reload(const uint8_t* data, const uint8_t* extra, uint8_t* status) {
    Command cmd{"%s", T.call};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!data || !extra) return cmd.finish(RCPL_Fail);
    std::string dataDump, extraDump;
    if (cmd.tracing()) {
        dataDump = trace::hex(data, kReloadDataSize);
        extraDump = trace::hex(extra, kReloadExtraSize);
    }
    cmd.trace(T.entry, dataDump.c_str(), extraDump.c_str());

    Frame f{T.cls, kCmdReloadEp};
    f << bytes(data, kReloadDataSize) << bytes(extra, kReloadExtraSize);
    if (ResultCode rc = exchange_status_only(cmd, f, status); rc != RCPL_Ok) return cmd.finish(rc);

    if (status) cmd.trace(T.result, dataDump.c_str(), extraDump.c_str(), status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

// The purse status in two stages: the balance once LEN reaches 8, then the
// purse data, which the status type sizes. The balance stays written when
// the reply stops short of the purse data: callers read it from a reply
// that the coupler cut after the balance.
enum class EpStage { Short, BalanceOnly, Complete };

EpStage unpack_ep_status(const Reply& r, uint8_t type, uint32_t* balance, uint8_t* purseData) {
    if (r.len() < kBalanceLen) return EpStage::Short;
    *balance = uint32_t(r[kBalanceOffset]) << 16 | uint32_t(r[kBalanceOffset + 1]) << 8 | r[kBalanceOffset + 2];
    const size_t size = type == kEpStatusFull ? kPurseDataFull : kPurseDataShort;
    if (r.len() < kStatusOnlyLen + 3 + size) return EpStage::BalanceOnly;
    if (purseData) r.copy(kPurseDataOffset, size, purseData, kPurseDataFull);
    return EpStage::Complete;
}

constexpr PurchaseTexts kPurchase{kClassCalypso, "Purchase_LQ62(%d)", "Purchase_LQ62(%d, %s)",
                                  "Purchase_LQ62(%d, %s, %02X%02X%02X)"};
constexpr PurchaseTexts kCancelPurchase{kClassCalypso, "CancelPurchase_LQ62(%d)", "CancelPurchase_LQ62(%d, %s)",
                                        "CancelPurchase_LQ62(%d, %s, %02X%02X%02X)"};
constexpr ReloadTexts kReload{kClassCalypso, "ReloadEP_LQ62()", "ReloadEP_LQ62(%s , %s)",
                              "ReloadEP_LQ62(%s , %s , %02X%02X%02X)"};
constexpr PurchaseTexts kLq62Purchase{kClassLq62, "LQ62_Purchase( %d )", "LQ62_Purchase( %d , %s )",
                                      "LQ62_Purchase( %d , %s , %02X%02X%02X )"};
constexpr PurchaseTexts kLq62CancelPurchase{kClassLq62, "LQ62_CancelPurchase( %d )", "LQ62_CancelPurchase( %d , %s )",
                                            "LQ62_CancelPurchase( %d , %s , %02X%02X%02X )"};
constexpr ReloadTexts kLq62Reload{kClassLq62, "LQ62_ReloadEP( )", "LQ62_ReloadEP(%s , %s)",
                                  "LQ62_ReloadEP(%s , %s , %02X%02X%02X )"};

}  // namespace
}  // namespace tavcpl::calypso

using namespace tavcpl;
using namespace tavcpl::calypso;

extern "C" CPL_EXPORT ResultCode CPL_API Purchase_LQ62(uint8_t type, const uint8_t* data, const uint8_t* extraData,
                                                       uint8_t* status) {
    return purchase<kPurchase>(kCmdPurchase, type, data, extraData, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API CancelPurchase_LQ62(uint8_t type, const uint8_t* data,
                                                             const uint8_t* extraData, uint8_t* status) {
    return purchase<kCancelPurchase>(kCmdCancelPurchase, type, data, extraData, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API ReloadEP_LQ62(const uint8_t* data, const uint8_t* extraData,
                                                       uint8_t* status) {
    return reload<kReload>(data, extraData, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API LQ62_Purchase(uint8_t type, const uint8_t* data, const uint8_t* extraData,
                                                       uint8_t* status) {
    return purchase<kLq62Purchase>(kCmdPurchase, type, data, extraData, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API LQ62_CancelPurchase(uint8_t type, const uint8_t* data,
                                                             const uint8_t* extraData, uint8_t* status) {
    return purchase<kLq62CancelPurchase>(kCmdCancelPurchase, type, data, extraData, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API LQ62_ReloadEP(const uint8_t* data, const uint8_t* extraData,
                                                       uint8_t* status) {
    return reload<kLq62Reload>(data, extraData, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API GetEPStatus_LQ62(AccessRecord acc, uint8_t type, uint32_t* balance,
                                                          uint8_t* purseData, uint8_t* status) {
    Command cmd{"GetEPStatus_LQ62(NKEY:%d-RFU:%02X)", acc.NKEY, acc.RFU};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!balance) return cmd.finish(RCPL_Fail);

    Frame f{kClassCalypso, kCmdGetEpStatus};
    f << type << acc.NKEY << acc.RFU;
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());
    EpStage stage = unpack_ep_status(r, type, balance, purseData);
    if (stage == EpStage::Short) return cmd.finish(RCPL_DataWrong);
    cmd.trace("GetEPStatus_LQ62(NKEY:%d-RFU:%02X, %d)", acc.NKEY, acc.RFU, type);
    if (stage == EpStage::BalanceOnly) return cmd.finish(RCPL_DataWrong);

    copy_status(r, status);
    if (status)
        cmd.trace("GetEPStatus_LQ62(NKEY:%d-RFU:%02X, %d, %02X%02X%02X%02X)", acc.NKEY, acc.RFU, type, *balance,
                  status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API LQ62_GetEPStatus(uint8_t type, uint32_t* balance, uint8_t* purseData,
                                                          uint8_t* status) {
    Command cmd{"LQ62_GetEPStatus( %d )", type};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!balance) return cmd.finish(RCPL_Fail);

    Frame f{kClassLq62, kCmdGetEpStatus};
    f << type;
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());
    EpStage stage = unpack_ep_status(r, type, balance, purseData);
    if (stage == EpStage::Short) return cmd.finish(RCPL_DataWrong);
    cmd.trace("LQ62_GetEPStatus( %d , %d )", type, *balance);
    if (stage == EpStage::BalanceOnly) return cmd.finish(RCPL_DataWrong);

    copy_status(r, status);
    if (status) cmd.trace("LQ62_GetEPStatus( %d , %d , %02X%02X%02X )", type, *balance, status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}
