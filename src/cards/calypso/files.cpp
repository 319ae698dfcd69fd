// Calypso file and record commands: select, status, read, update, write,
// append, invalidate, rehabilitate, lock.
#include <string>

#include "cards/calypso/calypso.h"
#include "cards/calypso/path.h"
#include "link/command.h"
#include "link/trace.h"

namespace tavcpl::calypso {
namespace {

// Payload bytes around the caller's data: AccMode, SID, record number,
// length, LID, NKEY and RFU around a record; the same without the record
// number around an appended record.
constexpr size_t kRecordFrame = 8;
constexpr size_t kAppendFrame = 7;

// The class and texts of the commands that share one body: a family that
// sends the same layout in its own class is one record more. A body takes
// them as a template argument, so the compiler still checks each text
// against the arguments the body gives it.
struct RecordTexts {
    uint8_t cls;
    const char* call;    // AccMode, SID, LID, NKEY, RFU, record number, length
    const char* entry;   // the same and the data dump
    const char* result;  // the same, the data dump and the status bytes
};

struct StateTexts {
    uint8_t cls;
    const char* call;    // AccMode, LID, NKEY, RFU
    const char* result;  // the same and the status bytes
};

// Update and Write send the record's bytes between its number and the LID,
// and take back the status alone.
template <const RecordTexts& T>
ResultCode put_record(uint8_t command, const AccessRecord& acc, uint8_t recordNumber, uint8_t length,
                      const uint8_t* data, uint8_t* status) {
    Command cmd{T.call, acc.AccMode, acc.SID, acc.LID, acc.NKEY, acc.RFU, recordNumber, length};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!data || !fits(kRecordFrame, length)) return cmd.finish(RCPL_Fail);
    std::string dataDump;
    if (cmd.tracing()) dataDump = trace::hex(data, length);
    cmd.trace(T.entry, acc.AccMode, acc.SID, acc.LID, acc.NKEY, acc.RFU, recordNumber, length, dataDump.c_str());

    Frame f{T.cls, command};
    f << acc.AccMode << acc.SID << recordNumber << length << bytes(data, length) << lid(acc) << acc.NKEY
      << acc.RFU;
    if (ResultCode rc = exchange_status_only(cmd, f, status); rc != RCPL_Ok) return cmd.finish(rc);

    if (status)
        cmd.trace(T.result, acc.AccMode, acc.SID, acc.LID, acc.NKEY, acc.RFU, recordNumber, length,
                  dataDump.c_str(), status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

// Invalidate and Rehabilitate name their file by LID only: the frame has no SID.
template <const StateTexts& T>
ResultCode set_file_state(uint8_t command, const AccessRecord& acc, uint8_t* status) {
    Command cmd{T.call, acc.AccMode, acc.LID, acc.NKEY, acc.RFU};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);

    Frame f{T.cls, command};
    f << acc.AccMode << lid(acc) << acc.NKEY << acc.RFU;
    if (ResultCode rc = exchange_status_only(cmd, f, status); rc != RCPL_Ok) return cmd.finish(rc);

    if (status) cmd.trace(T.result, acc.AccMode, acc.LID, acc.NKEY, acc.RFU, status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

}  // namespace
}  // namespace tavcpl::calypso

using namespace tavcpl;
using namespace tavcpl::calypso;

extern "C" CPL_EXPORT ResultCode CPL_API SelectFile(uint8_t selectMode, const uint8_t* path, uint8_t pathLength,
                                                    uint8_t* response, uint8_t* status) {
    static constexpr PathTexts kTexts{
        kClassCalypso,
        "SelectFile(%d)",
        "SelectFile(%d, %s, %d)",
        "SelectFile(%d, %s, %d, %s, %02X%02X%02X)",
        "SelectFile(%d, %s, %d, ..., %02X%02X%02X)",
    };
    return send_path<kTexts>(kCmdSelectFile, selectMode, path, pathLength, response, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API StatusFile(uint8_t selectMode, const uint8_t* path, uint8_t pathLength,
                                                    uint8_t* response, uint8_t* status) {
    static constexpr PathTexts kTexts{
        kClassCalypso,
        "StatusFile(%d)",
        "StatusFile(%d , %s , %d)",
        nullptr,
        "StatusFile(%d , %s , %d, ... ,%02X%02X%02X)",
    };
    return send_path<kTexts>(kCmdStatusFile, selectMode, path, pathLength, response, status);
}

// The whole record the coupler returns goes to data, whatever length asked
// for: a length of 0 asks the card for the complete record.
extern "C" CPL_EXPORT ResultCode CPL_API ReadRecord(AccessRecord acc, uint8_t recordNumber, uint8_t length,
                                                    uint8_t* data, uint8_t* status) {
    Command cmd{"ReadRecord(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %d, %d)", acc.AccMode, acc.SID,
                acc.LID, acc.NKEY, acc.RFU, recordNumber, length};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!data) return cmd.finish(RCPL_Fail);

    Frame f{kClassCalypso, kCmdReadRecord};
    f << acc.AccMode << acc.SID << recordNumber << length << lid(acc) << acc.NKEY << acc.RFU;
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());
    if (!carries_status(r)) return cmd.finish(RCPL_DataWrong);

    size_t n = copy_data(r, data);
    std::string dataDump;
    if (cmd.tracing()) dataDump = trace::hex(data, n);
    cmd.trace("ReadRecord(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %d, %d, %s)", acc.AccMode, acc.SID,
              acc.LID, acc.NKEY, acc.RFU, recordNumber, length, dataDump.c_str());
    copy_status(r, status);
    if (status)
        cmd.trace("ReadRecord(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %d, %d, %s, %02X%02X%02X)",
                  acc.AccMode, acc.SID, acc.LID, acc.NKEY, acc.RFU, recordNumber, length, dataDump.c_str(),
                  status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API UpdateRecord(AccessRecord acc, uint8_t recordNumber, uint8_t length,
                                                      const uint8_t* data, uint8_t* status) {
    static constexpr RecordTexts kTexts{
        kClassCalypso,
        "UpdateRecord(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %d, %d)",
        "UpdateRecord(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %d, %d, %s)",
        "UpdateRecord(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %d, %d, %s, %02X%02X%02X)",
    };
    return put_record<kTexts>(kCmdUpdateRecord, acc, recordNumber, length, data, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API WriteRecord(AccessRecord acc, uint8_t recordNumber, uint8_t length,
                                                     const uint8_t* data, uint8_t* status) {
    static constexpr RecordTexts kTexts{
        kClassCalypso,
        "WriteRecord(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %d, %d)",
        "WriteRecord(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %d , %d , %s)",
        "WriteRecord(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %d , %d , %s , %02X%02X%02X)",
    };
    return put_record<kTexts>(kCmdWriteRecord, acc, recordNumber, length, data, status);
}

// The entry text dumps the data before the pointer is checked; a null
// pointer dumps as nothing.
extern "C" CPL_EXPORT ResultCode CPL_API AppendRecord(AccessRecord acc, const uint8_t* data, uint8_t length,
                                                      uint8_t* status) {
    std::string dataDump;
    if (trace::on() && data) dataDump = trace::hex(data, length);
    Command cmd{"AppendRecord(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %s, %d)", acc.AccMode, acc.SID,
                acc.LID, acc.NKEY, acc.RFU, dataDump.c_str(), length};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!data || !fits(kAppendFrame, length)) return cmd.finish(RCPL_Fail);
    cmd.trace("AppendRecord(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %s, %d)", acc.AccMode, acc.SID,
              acc.LID, acc.NKEY, acc.RFU, dataDump.c_str(), length);

    Frame f{kClassCalypso, kCmdAppendRecord};
    f << acc.AccMode << acc.SID << length << bytes(data, length) << lid(acc) << acc.NKEY << acc.RFU;
    if (ResultCode rc = exchange_status_only(cmd, f, status); rc != RCPL_Ok) return cmd.finish(rc);

    if (status)
        cmd.trace("AppendRecord(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %s, %d, %02X%02X%02X)",
                  acc.AccMode, acc.SID, acc.LID, acc.NKEY, acc.RFU, dataDump.c_str(), length, status[0],
                  status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API Invalidate(AccessRecord acc, uint8_t* status) {
    static constexpr StateTexts kTexts{
        kClassCalypso,
        "Invalidate(AccMode:%d-LID:%04X-NKEY:%d-RFU:%02X)",
        "Invalidate(AccMode:%02X, LID:%04X, NKEY:%d, RFU:%02X, %02X%02X%02X)",
    };
    return set_file_state<kTexts>(kCmdInvalidate, acc, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API Rehabilitate(AccessRecord acc, uint8_t* status) {
    static constexpr StateTexts kTexts{
        kClassCalypso,
        "Rehabilitate(AccMode%d-LID:%04X-NKEY:%d-RFU:%02X)",
        "Rehabilitate(AccMode:%02X-LID:%04X-NKEY:%d-RFU:%02X, %02X%02X%02X)",
    };
    return set_file_state<kTexts>(kCmdRehabilitate, acc, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API Lock_Unlock(uint8_t lockMode, uint8_t* status) {
    Command cmd{"Lock_Unlock(%02X)", lockMode};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);

    Frame f{kClassCalypso, kCmdLockUnlock};
    f << lockMode;
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());
    if (!carries_status(r)) return cmd.finish(RCPL_DataWrong);

    copy_status(r, status);
    if (status) cmd.trace("Lock_Unlock(%02X, %02X%02X%02X)", lockMode, status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}
