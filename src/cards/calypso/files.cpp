// Calypso file and record commands: select, status, read, update, write,
// append, invalidate, rehabilitate, lock.
#include <string>

#include "cards/calypso/calypso.h"
#include "link/command.h"
#include "link/trace.h"

namespace tavcpl::calypso {
namespace {

// Payload bytes around the caller's data: mode and length before a path;
// AccMode, SID, record number, length, LID, NKEY and RFU around a record;
// the same without the record number around an appended record.
constexpr size_t kPathFrame = 2;
constexpr size_t kRecordFrame = 8;
constexpr size_t kAppendFrame = 7;

}  // namespace
}  // namespace tavcpl::calypso

using namespace tavcpl;
using namespace tavcpl::calypso;

extern "C" CPL_EXPORT ResultCode CPL_API SelectFile(uint8_t selectMode, const uint8_t* path, uint8_t pathLength,
                                                    uint8_t* response, uint8_t* status) {
    Command cmd{"SelectFile(%d)", selectMode};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!path || !fits(kPathFrame, pathLength)) return cmd.finish(RCPL_Fail);
    std::string pathDump = trace::hex(path, pathLength);
    cmd.trace("SelectFile(%d, %s, %d)", selectMode, pathDump.c_str(), pathLength);

    Frame f{kClassCalypso, kCmdSelectFile};
    f << selectMode << pathLength << bytes(path, pathLength);
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());
    if (!carries_status(r)) return cmd.finish(RCPL_DataWrong);

    copy_data(r, response);
    copy_status(r, status);
    if (status && response)
        cmd.trace("SelectFile(%d, %s, %d, %s, %02X%02X%02X)", selectMode, pathDump.c_str(), pathLength,
                  data_dump(r).c_str(), status[0], status[1], status[2]);
    else if (status)
        cmd.trace("SelectFile(%d, %s, %d, ..., %02X%02X%02X)", selectMode, pathDump.c_str(), pathLength,
                  status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API StatusFile(uint8_t selectMode, const uint8_t* path, uint8_t pathLength,
                                                    uint8_t* response, uint8_t* status) {
    Command cmd{"StatusFile(%d)", selectMode};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!path || !fits(kPathFrame, pathLength)) return cmd.finish(RCPL_Fail);
    std::string pathDump = trace::hex(path, pathLength);
    cmd.trace("StatusFile(%d , %s , %d)", selectMode, pathDump.c_str(), pathLength);

    Frame f{kClassCalypso, kCmdStatusFile};
    f << selectMode << pathLength << bytes(path, pathLength);
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());
    if (!carries_status(r)) return cmd.finish(RCPL_DataWrong);

    copy_data(r, response);
    copy_status(r, status);
    if (status)
        cmd.trace("StatusFile(%d , %s , %d, ... ,%02X%02X%02X)", selectMode, pathDump.c_str(), pathLength,
                  status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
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
    std::string dataDump = trace::hex(data, n);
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
    Command cmd{"UpdateRecord(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %d, %d)", acc.AccMode, acc.SID,
                acc.LID, acc.NKEY, acc.RFU, recordNumber, length};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!data || !fits(kRecordFrame, length)) return cmd.finish(RCPL_Fail);
    std::string dataDump = trace::hex(data, length);
    cmd.trace("UpdateRecord(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %d, %d, %s)", acc.AccMode, acc.SID,
              acc.LID, acc.NKEY, acc.RFU, recordNumber, length, dataDump.c_str());

    Frame f{kClassCalypso, kCmdUpdateRecord};
    f << acc.AccMode << acc.SID << recordNumber << length << bytes(data, length) << lid(acc) << acc.NKEY
      << acc.RFU;
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());
    if (!status_only(r)) return cmd.finish(RCPL_DataWrong);

    copy_status(r, status);
    if (status)
        cmd.trace("UpdateRecord(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %d, %d, %s, %02X%02X%02X)",
                  acc.AccMode, acc.SID, acc.LID, acc.NKEY, acc.RFU, recordNumber, length, dataDump.c_str(),
                  status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API WriteRecord(AccessRecord acc, uint8_t recordNumber, uint8_t length,
                                                     const uint8_t* data, uint8_t* status) {
    Command cmd{"WriteRecord(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %d, %d)", acc.AccMode, acc.SID,
                acc.LID, acc.NKEY, acc.RFU, recordNumber, length};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!data || !fits(kRecordFrame, length)) return cmd.finish(RCPL_Fail);
    std::string dataDump = trace::hex(data, length);
    cmd.trace("WriteRecord(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %d , %d , %s)", acc.AccMode, acc.SID,
              acc.LID, acc.NKEY, acc.RFU, recordNumber, length, dataDump.c_str());

    Frame f{kClassCalypso, kCmdWriteRecord};
    f << acc.AccMode << acc.SID << recordNumber << length << bytes(data, length) << lid(acc) << acc.NKEY
      << acc.RFU;
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());
    if (!status_only(r)) return cmd.finish(RCPL_DataWrong);

    copy_status(r, status);
    if (status)
        cmd.trace("WriteRecord(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %d , %d , %s , %02X%02X%02X)",
                  acc.AccMode, acc.SID, acc.LID, acc.NKEY, acc.RFU, recordNumber, length, dataDump.c_str(),
                  status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

// The entry text dumps the data before the pointer is checked; a null
// pointer dumps as nothing.
extern "C" CPL_EXPORT ResultCode CPL_API AppendRecord(AccessRecord acc, const uint8_t* data, uint8_t length,
                                                      uint8_t* status) {
    std::string dataDump = data ? trace::hex(data, length) : std::string();
    Command cmd{"AppendRecord(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %s, %d)", acc.AccMode, acc.SID,
                acc.LID, acc.NKEY, acc.RFU, dataDump.c_str(), length};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!data || !fits(kAppendFrame, length)) return cmd.finish(RCPL_Fail);
    cmd.trace("AppendRecord(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %s, %d)", acc.AccMode, acc.SID,
              acc.LID, acc.NKEY, acc.RFU, dataDump.c_str(), length);

    Frame f{kClassCalypso, kCmdAppendRecord};
    f << acc.AccMode << acc.SID << length << bytes(data, length) << lid(acc) << acc.NKEY << acc.RFU;
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());
    if (!status_only(r)) return cmd.finish(RCPL_DataWrong);

    copy_status(r, status);
    if (status)
        cmd.trace("AppendRecord(AccMode:%02X-SID:%02X-LID:%04X-NKEY:%d-RFU:%02X, %s, %d, %02X%02X%02X)",
                  acc.AccMode, acc.SID, acc.LID, acc.NKEY, acc.RFU, dataDump.c_str(), length, status[0],
                  status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

// Invalidate and Rehabilitate name their file by LID only: the frame has no SID.
extern "C" CPL_EXPORT ResultCode CPL_API Invalidate(AccessRecord acc, uint8_t* status) {
    Command cmd{"Invalidate(AccMode:%d-LID:%04X-NKEY:%d-RFU:%02X)", acc.AccMode, acc.LID, acc.NKEY, acc.RFU};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);

    Frame f{kClassCalypso, kCmdInvalidate};
    f << acc.AccMode << lid(acc) << acc.NKEY << acc.RFU;
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());
    if (!status_only(r)) return cmd.finish(RCPL_DataWrong);

    copy_status(r, status);
    if (status)
        cmd.trace("Invalidate(AccMode:%02X, LID:%04X, NKEY:%d, RFU:%02X, %02X%02X%02X)", acc.AccMode, acc.LID,
                  acc.NKEY, acc.RFU, status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API Rehabilitate(AccessRecord acc, uint8_t* status) {
    Command cmd{"Rehabilitate(AccMode%d-LID:%04X-NKEY:%d-RFU:%02X)", acc.AccMode, acc.LID, acc.NKEY, acc.RFU};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);

    Frame f{kClassCalypso, kCmdRehabilitate};
    f << acc.AccMode << lid(acc) << acc.NKEY << acc.RFU;
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());
    if (!status_only(r)) return cmd.finish(RCPL_DataWrong);

    copy_status(r, status);
    if (status)
        cmd.trace("Rehabilitate(AccMode:%02X-LID:%04X-NKEY:%d-RFU:%02X, %02X%02X%02X)", acc.AccMode, acc.LID,
                  acc.NKEY, acc.RFU, status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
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
