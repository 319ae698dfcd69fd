// Calypso counters: increase and decrease by a three-byte or an eight-byte
// value, several counters in one command, and the legacy families' own
// increase and decrease.
#include <string>

#include "cards/calypso/calypso.h"
#include "link/command.h"
#include "link/trace.h"

namespace tavcpl::calypso {
namespace {

// The new value follows the status: three bytes, high byte first. A card
// that refuses the change sends none, and the value reads 0.
constexpr size_t kNewValueSize = 3;
constexpr uint8_t kNewValueLen = kStatusOnlyLen + kNewValueSize;
constexpr size_t kLongValueSize = 8;

// A multiple command carries AccMode, SID, LID, NKEY, RFU and the count
// ahead of its four-byte entries; LEN must stay one byte, so 61 at most.
constexpr size_t kMultiFrame = 7;
constexpr size_t kEntrySize = 4;
constexpr size_t kMultiCountMax = (kShortPayloadMax - kMultiFrame) / kEntrySize;
static_assert(kMultiCountMax == 61);

// The legacy frames keep the current frame's length: five zeros stand
// where it carries LID, counter number, NKEY and RFU.
constexpr size_t kLegacyCounterPad = 5;

// LEN 5: no value, 0. A value cut short is no value at all.
bool read_new_value(const Reply& r, uint32_t& value) {
    value = 0;
    if (r.len() == kStatusOnlyLen) return true;
    if (r.len() < kNewValueLen) return false;
    value = uint32_t(r[kDataOffset]) << 16 | uint32_t(r[kDataOffset + 1]) << 8 | r[kDataOffset + 2];
    return true;
}

// The exchange of a counter change: the link's failure, RCPL_DataWrong
// unless the reply carries its status and no value cut short, or RCPL_Ok
// with the new value in v (and newValue) and the status bytes handed over.
ResultCode exchange_change(Command& cmd, const Frame& f, uint32_t& v, uint32_t* newValue, uint8_t* status) {
    Reply r = cmd.exchange(f);
    if (!r) return r.code();
    if (!carries_status(r) || !read_new_value(r, v)) return RCPL_DataWrong;
    if (newValue) *newValue = v;
    copy_status(r, status);
    return RCPL_Ok;
}

struct CounterTexts {
    uint8_t cls;
    const char* call;    // record, counter number, value
    const char* result;  // record, value, new value, status
};

// Increase and Decrease by the low 24 bits of value.
template <const CounterTexts& T>
ResultCode change_counter(uint8_t command, const AccessRecord& acc, uint8_t counter, uint32_t value,
                          uint32_t* newValue, uint8_t* status) {
    Command cmd{T.call, acc.AccMode, acc.SID, acc.LID, acc.NKEY, acc.RFU, counter, value};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);

    Frame f{T.cls, command};
    f << acc.AccMode << acc.SID << be24(value) << lid(acc) << counter << acc.NKEY << acc.RFU;
    uint32_t v = 0;
    if (ResultCode rc = exchange_change(cmd, f, v, newValue, status); rc != RCPL_Ok) return cmd.finish(rc);

    if (status)
        cmd.trace(T.result, acc.AccMode, acc.SID, acc.LID, acc.NKEY, acc.RFU, value, newValue ? v : 0u, status[0],
                  status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

// IncreaseLG and DecreaseLG by eight bytes sent as the caller stores them;
// their texts show the first of them.
template <const CounterTexts& T>
ResultCode change_counter_long(uint8_t command, const AccessRecord& acc, uint8_t counter, const uint8_t* longValue,
                               uint8_t* status, uint32_t* newValue) {
    const uint32_t first = longValue ? longValue[0] : 0;
    Command cmd{T.call, acc.AccMode, acc.SID, acc.LID, acc.NKEY, acc.RFU, counter, first};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!longValue) return cmd.finish(RCPL_Fail);

    Frame f{T.cls, command};
    f << acc.AccMode << acc.SID << bytes(longValue, kLongValueSize) << lid(acc) << counter << acc.NKEY << acc.RFU;
    uint32_t v = 0;
    if (ResultCode rc = exchange_change(cmd, f, v, newValue, status); rc != RCPL_Ok) return cmd.finish(rc);

    if (status)
        cmd.trace(T.result, acc.AccMode, acc.SID, acc.LID, acc.NKEY, acc.RFU, first, newValue ? v : 0u, status[0],
                  status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

struct MultiTexts {
    const char* call;    // record, count, entries dump
    const char* entry;   // the same
    const char* result;  // the same, results dump, status
};

// Several counters at once; the library never looks into an entry.
template <const MultiTexts& T>
ResultCode change_counters(uint8_t command, const AccessRecord& acc, uint8_t count, const uint8_t* entries,
                           uint8_t* results, uint8_t* status) {
    // a null or unframeable list is refused after the open check, but never read
    const bool framable = entries && count <= kMultiCountMax;
    std::string entriesDump;
    if (trace::on() && framable) entriesDump = trace::hex(entries, kEntrySize * count);
    Command cmd{T.call, acc.AccMode, acc.SID, acc.LID, acc.NKEY, acc.RFU, count, entriesDump.c_str()};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!framable || !results) return cmd.finish(RCPL_Fail);
    cmd.trace(T.entry, acc.AccMode, acc.SID, acc.LID, acc.NKEY, acc.RFU, count, entriesDump.c_str());

    Frame f{kClassCalypso, command};
    f << acc.AccMode << acc.SID << lid(acc) << acc.NKEY << acc.RFU << count << bytes(entries, kEntrySize * count);
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());
    if (!carries_status(r)) return cmd.finish(RCPL_DataWrong);

    const size_t n = copy_data(r, results);
    copy_status(r, status);
    if (status && cmd.tracing())
        // only the bytes the reply wrote: the rest of the buffer is the caller's
        cmd.trace(T.result, acc.AccMode, acc.SID, acc.LID, acc.NKEY, acc.RFU, count, entriesDump.c_str(),
                  trace::hex(results, n).c_str(), status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

struct LegacyCounterTexts {
    uint8_t cls;
    const char* call;    // AccMode, SID, value
    const char* result;  // AccMode, SID, value, new value, status
};

// The legacy increase and decrease: AccMode, SID and the value, then zeros.
template <const LegacyCounterTexts& T>
ResultCode change_legacy_counter(uint8_t command, uint8_t accMode, uint8_t sid, uint32_t value, uint32_t* newValue,
                                 uint8_t* status) {
    Command cmd{T.call, accMode, sid, value};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);

    Frame f{T.cls, command};
    f << accMode << sid << be24(value);
    for (size_t i = 0; i < kLegacyCounterPad; ++i) f << uint8_t{0x00};
    uint32_t v = 0;
    if (ResultCode rc = exchange_change(cmd, f, v, newValue, status); rc != RCPL_Ok) return cmd.finish(rc);

    if (status) cmd.trace(T.result, accMode, sid, value, newValue ? v : 0u, status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

constexpr CounterTexts kIncrease{
    kClassCalypso,
    "Increase(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %d, %06X)",
    "Increase(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %06X, %06X, %02X%02X%02X)",
};
constexpr CounterTexts kDecrease{
    kClassCalypso,
    "Decrease(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %d, %06X)",
    "Decrease(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %06X, %06X, %02X%02X%02X)",
};
constexpr CounterTexts kIncreaseLg{
    kClassCalypso,
    "IncreaseLG(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %d, %08X)",
    "IncreaseLG(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %06X, %06X, %02X%02X%02X)",
};
constexpr CounterTexts kDecreaseLg{
    kClassCalypso,
    "DecreaseLG(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %d, %08X)",
    "DecreaseLG(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %06X, %06X, %02X%02X%02X)",
};
constexpr MultiTexts kMultiIncrease{
    "MultiIncrease(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %d, %s)",
    "MultiIncrease(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %d, %s)",
    "MultiIncrease(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %d, %s, %s, %02X%02X%02X)",
};
constexpr MultiTexts kMultiDecrease{
    "Multidecrease(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %d, %s)",
    "MultiDecrease(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %d, %s)",
    "MultiDecrease(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %d, %s, %s, %02X%02X%02X)",
};
constexpr LegacyCounterTexts kLq62Increase{kClassLq62, "LQ62_Increase(%d , %d , %d )",
                                           "LQ62_Increase(%d , %d , %d , %d , %02X%02X%02X)"};
constexpr LegacyCounterTexts kLq62Decrease{kClassLq62, "LQ62_Decrease(%d , %d , %d )",
                                           "LQ62_Decrease(%d , %d , %d , %d , %02X%02X%02X)"};
constexpr LegacyCounterTexts kBrvkIncrease{kClassBrvk, "BRVK_Increase(%d , %d , %d )",
                                           "BRVK_Increase(%d , %d , %d , %d , %02X%02X%02X)"};
constexpr LegacyCounterTexts kBrvkDecrease{kClassBrvk, "BRVK_Decrease(%d , %d , %d )",
                                           "BRVK_Decrease(%d , %d , %d , %d , %02X%02X%02X)"};

}  // namespace
}  // namespace tavcpl::calypso

using namespace tavcpl;
using namespace tavcpl::calypso;

extern "C" CPL_EXPORT ResultCode CPL_API Increase(AccessRecord acc, uint8_t counter, uint32_t value,
                                                  uint32_t* newValue, uint8_t* status) {
    return change_counter<kIncrease>(kCmdIncrease, acc, counter, value, newValue, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API Decrease(AccessRecord acc, uint8_t counter, uint32_t value,
                                                  uint32_t* newValue, uint8_t* status) {
    return change_counter<kDecrease>(kCmdDecrease, acc, counter, value, newValue, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API IncreaseLG(AccessRecord acc, uint8_t counter, const uint8_t* longValue,
                                                    uint8_t* status, uint32_t* newValue) {
    return change_counter_long<kIncreaseLg>(kCmdIncreaseLg, acc, counter, longValue, status, newValue);
}

extern "C" CPL_EXPORT ResultCode CPL_API DecreaseLG(AccessRecord acc, uint8_t counter, const uint8_t* longValue,
                                                    uint8_t* status, uint32_t* newValue) {
    return change_counter_long<kDecreaseLg>(kCmdDecreaseLg, acc, counter, longValue, status, newValue);
}

extern "C" CPL_EXPORT ResultCode CPL_API MultiIncrease(AccessRecord acc, uint8_t count, const uint8_t* entries,
                                                       uint8_t* results, uint8_t* status) {
    return change_counters<kMultiIncrease>(kCmdMultiIncrease, acc, count, entries, results, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API MultiDecrease(AccessRecord acc, uint8_t count, const uint8_t* entries,
                                                       uint8_t* results, uint8_t* status) {
    return change_counters<kMultiDecrease>(kCmdMultiDecrease, acc, count, entries, results, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API LQ62_Increase(uint8_t accMode, uint8_t sid, uint32_t value,
                                                       uint32_t* newValue, uint8_t* status) {
    return change_legacy_counter<kLq62Increase>(kCmdIncrease, accMode, sid, value, newValue, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API LQ62_Decrease(uint8_t accMode, uint8_t sid, uint32_t value,
                                                       uint32_t* newValue, uint8_t* status) {
    return change_legacy_counter<kLq62Decrease>(kCmdDecrease, accMode, sid, value, newValue, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API BRVK_Increase(uint8_t accMode, uint8_t sid, uint32_t value,
                                                       uint32_t* newValue, uint8_t* status) {
    return change_legacy_counter<kBrvkIncrease>(kCmdIncrease, accMode, sid, value, newValue, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API BRVK_Decrease(uint8_t accMode, uint8_t sid, uint32_t value,
                                                       uint32_t* newValue, uint8_t* status) {
    return change_legacy_counter<kBrvkDecrease>(kCmdDecrease, accMode, sid, value, newValue, status);
}
