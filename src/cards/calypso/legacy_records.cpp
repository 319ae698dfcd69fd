// The legacy LQ62 and BRVK families' file and record commands. They send
// the current commands' codes with plain byte arguments: each payload is
// the leading part of the current one, without LID, NKEY and RFU. The two
// families differ only in their class and the names in their texts.
#include <string>

#include "cards/calypso/calypso.h"
#include "cards/calypso/path.h"
#include "link/command.h"
#include "link/trace.h"

namespace tavcpl::calypso {
namespace {

// AccMode, SID, record number and length ahead of a record's bytes; AccMode,
// SID and length ahead of an appended one.
constexpr size_t kRecordFrame = 4;
constexpr size_t kAppendFrame = 3;

// Read, Update and Write.
struct RecordTexts {
    uint8_t cls;
    const char* call;    // AccMode, SID, record number, length
    const char* entry;   // the same, data dump
    const char* result;  // the same, status
};

struct AppendTexts {
    uint8_t cls;
    const char* call;    // AccMode, SID
    const char* entry;   // AccMode, SID, data dump, length
    const char* result;  // the same, status
};

struct StateTexts {
    uint8_t cls;
    const char* call;    // AccMode
    const char* result;  // AccMode, status
};

template <const RecordTexts& T>
ResultCode read_record(uint8_t accMode, uint8_t sid, uint8_t recordNumber, uint8_t length, uint8_t* data,
                       uint8_t* status) {
    Command cmd{T.call, accMode, sid, recordNumber, length};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!data) return cmd.finish(RCPL_Fail);

    Frame f{T.cls, kCmdReadRecord};
    f << accMode << sid << recordNumber << length;
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());
    if (!carries_status(r)) return cmd.finish(RCPL_DataWrong);

    const size_t n = copy_data(r, data);
    std::string dataDump;
    if (cmd.tracing()) dataDump = trace::hex(data, n);
    cmd.trace(T.entry, accMode, sid, recordNumber, length, dataDump.c_str());
    copy_status(r, status);
    if (status) cmd.trace(T.result, accMode, sid, recordNumber, length, dataDump.c_str(), status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

// Update and Write: the record's bytes after its number and length.
template <const RecordTexts& T>
ResultCode put_record(uint8_t command, uint8_t accMode, uint8_t sid, uint8_t recordNumber, uint8_t length,
                      const uint8_t* data, uint8_t* status) {
    Command cmd{T.call, accMode, sid, recordNumber, length};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!data || !fits(kRecordFrame, length)) return cmd.finish(RCPL_Fail);
    std::string dataDump;
    if (cmd.tracing()) dataDump = trace::hex(data, length);
    cmd.trace(T.entry, accMode, sid, recordNumber, length, dataDump.c_str());

    Frame f{T.cls, command};
    f << accMode << sid << recordNumber << length << bytes(data, length);
    if (ResultCode rc = exchange_status_only(cmd, f, status); rc != RCPL_Ok) return cmd.finish(rc);

    if (status) cmd.trace(T.result, accMode, sid, recordNumber, length, dataDump.c_str(), status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

template <const AppendTexts& T>
ResultCode append_record(uint8_t accMode, uint8_t sid, const uint8_t* data, uint8_t length, uint8_t* status) {
    Command cmd{T.call, accMode, sid};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!data || !fits(kAppendFrame, length)) return cmd.finish(RCPL_Fail);
    std::string dataDump;
    if (cmd.tracing()) dataDump = trace::hex(data, length);
    cmd.trace(T.entry, accMode, sid, dataDump.c_str(), length);

    Frame f{T.cls, kCmdAppendRecord};
    f << accMode << sid << length << bytes(data, length);
    if (ResultCode rc = exchange_status_only(cmd, f, status); rc != RCPL_Ok) return cmd.finish(rc);

    if (status) cmd.trace(T.result, accMode, sid, dataDump.c_str(), length, status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

// Invalidate and Rehabilitate name the current file by its access mode alone.
template <const StateTexts& T>
ResultCode set_file_state(uint8_t command, uint8_t accMode, uint8_t* status) {
    Command cmd{T.call, accMode};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);

    Frame f{T.cls, command};
    f << accMode;
    if (ResultCode rc = exchange_status_only(cmd, f, status); rc != RCPL_Ok) return cmd.finish(rc);

    if (status) cmd.trace(T.result, accMode, status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

constexpr PathTexts kLq62Select{kClassLq62, "LQ62_SelectFile(%d)", "LQ62_SelectFile(%d , %s , %d)", nullptr,
                                "LQ62_SelectFile(%d , %s , %d, ... ,%02X%02X%02X)"};
constexpr PathTexts kLq62Status{kClassLq62, "LQ62_StatusFile(%d)", "LQ62_StatusFile(%d , %s , %d)", nullptr,
                                "LQ62_StatusFile(%d , %s , %d, ... ,%02X%02X%02X)"};
constexpr PathTexts kBrvkSelect{kClassBrvk, "BRVK_SelectFile(%d)", "BRVK_SelectFile(%d , %s , %d)", nullptr,
                                "BRVK_SelectFile(%d , %s , %d, ... ,%02X%02X%02X)"};

constexpr RecordTexts kLq62Read{kClassLq62, "LQ62_ReadRecord(%d , %d , %d , %d)",
                              "LQ62_ReadRecord(%d , %d , %d , %d , %s )",
                              "LQ62_ReadRecord(%d , %d , %d , %d , %s , %02X%02X%02X)"};
constexpr RecordTexts kBrvkRead{kClassBrvk, "BRVK_ReadRecord(%d , %d , %d , %d)",
                              "BRVK_ReadRecord(%d , %d , %d , %d , %s )",
                              "BRVK_ReadRecord(%d , %d , %d , %d , %s , %02X%02X%02X)"};

constexpr RecordTexts kLq62Update{kClassLq62, "LQ62_UpdateRecord(%d , %d , %d , %d )",
                               "LQ62_UpdateRecord(%d , %d , %d , %d , %s)",
                               "LQ62_UpdateRecord(%d , %d , %d , %d , %s , %02X%02X%02X)"};
constexpr RecordTexts kLq62Write{kClassLq62, "LQ62_WriteRecord(%d , %d , %d , %d )",
                              "LQ62_WriteRecord(%d , %d , %d , %d , %s)",
                              "LQ62_WriteRecord(%d , %d , %d , %d , %s , %02X%02X%02X)"};
constexpr RecordTexts kBrvkUpdate{kClassBrvk, "BRVK_UpdateRecord(%d , %d , %d , %d )",
                               "BRVK_UpdateRecord(%d , %d , %d , %d , %s)",
                               "BRVK_UpdateRecord(%d , %d , %d , %d , %s , %02X%02X%02X)"};
constexpr RecordTexts kBrvkWrite{kClassBrvk, "BRVK_WriteRecord(%d , %d , %d , %d )",
                              "BRVK_WriteRecord(%d , %d , %d , %d , %s)",
                              "BRVK_WriteRecord(%d , %d , %d , %d , %s , %02X%02X%02X)"};

constexpr AppendTexts kLq62Append{kClassLq62, "LQ62_AppendRecord(%d , %d)", "LQ62_AppendRecord(%d , %d , %s , %d)",
                                  "LQ62_AppendRecord(%d , %d , %s , %d , %02X%02X%02X)"};
constexpr AppendTexts kBrvkAppend{kClassBrvk, "BRVK_AppendRecord(%d , %d)", "BRVK_AppendRecord(%d , %d , %s , %d)",
                                  "BRVK_AppendRecord(%d , %d , %s , %d , %02X%02X%02X)"};

constexpr StateTexts kLq62Invalidate{kClassLq62, "LQ62_Invalidate(%d)", "LQ62_Invalidate(%d , %02X%02X%02X)"};
constexpr StateTexts kLq62Rehabilitate{kClassLq62, "LQ62_Rehabilitate(%d)", "LQ62_Rehabilitate(%d , %02X%02X%02X)"};
constexpr StateTexts kBrvkInvalidate{kClassBrvk, "BRVK_Invalidate(%d)", "BRVK_Invalidate(%d , %02X%02X%02X)"};
constexpr StateTexts kBrvkRehabilitate{kClassBrvk, "BRVK_Rehabilitate(%d)", "BRVK_Rehabilitate(%d , %02X%02X%02X)"};

}  // namespace
}  // namespace tavcpl::calypso

using namespace tavcpl;
using namespace tavcpl::calypso;

extern "C" CPL_EXPORT ResultCode CPL_API LQ62_SelectFile(uint8_t selectMode, const uint8_t* path, uint8_t pathLength,
                                                         uint8_t* response, uint8_t* status) {
    return send_path<kLq62Select>(kCmdSelectFile, selectMode, path, pathLength, response, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API LQ62_StatusFile(uint8_t selectMode, const uint8_t* path, uint8_t pathLength,
                                                         uint8_t* response, uint8_t* status) {
    return send_path<kLq62Status>(kCmdStatusFile, selectMode, path, pathLength, response, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API BRVK_SelectFile(uint8_t selectMode, const uint8_t* path, uint8_t pathLength,
                                                         uint8_t* response, uint8_t* status) {
    return send_path<kBrvkSelect>(kCmdSelectFile, selectMode, path, pathLength, response, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API LQ62_ReadRecord(uint8_t accMode, uint8_t sid, uint8_t recordNumber,
                                                         uint8_t length, uint8_t* data, uint8_t* status) {
    return read_record<kLq62Read>(accMode, sid, recordNumber, length, data, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API BRVK_ReadRecord(uint8_t accMode, uint8_t sid, uint8_t recordNumber,
                                                         uint8_t length, uint8_t* data, uint8_t* status) {
    return read_record<kBrvkRead>(accMode, sid, recordNumber, length, data, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API LQ62_UpdateRecord(uint8_t accMode, uint8_t sid, uint8_t recordNumber,
                                                           uint8_t length, const uint8_t* data, uint8_t* status) {
    return put_record<kLq62Update>(kCmdUpdateRecord, accMode, sid, recordNumber, length, data, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API BRVK_UpdateRecord(uint8_t accMode, uint8_t sid, uint8_t recordNumber,
                                                           uint8_t length, const uint8_t* data, uint8_t* status) {
    return put_record<kBrvkUpdate>(kCmdUpdateRecord, accMode, sid, recordNumber, length, data, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API LQ62_WriteRecord(uint8_t accMode, uint8_t sid, uint8_t recordNumber,
                                                          uint8_t length, const uint8_t* data, uint8_t* status) {
    return put_record<kLq62Write>(kCmdWriteRecord, accMode, sid, recordNumber, length, data, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API BRVK_WriteRecord(uint8_t accMode, uint8_t sid, uint8_t recordNumber,
                                                          uint8_t length, const uint8_t* data, uint8_t* status) {
    return put_record<kBrvkWrite>(kCmdWriteRecord, accMode, sid, recordNumber, length, data, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API LQ62_AppendRecord(uint8_t accMode, uint8_t sid, const uint8_t* data,
                                                           uint8_t length, uint8_t* status) {
    return append_record<kLq62Append>(accMode, sid, data, length, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API BRVK_AppendRecord(uint8_t accMode, uint8_t sid, const uint8_t* data,
                                                           uint8_t length, uint8_t* status) {
    return append_record<kBrvkAppend>(accMode, sid, data, length, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API LQ62_Invalidate(uint8_t accMode, uint8_t* status) {
    return set_file_state<kLq62Invalidate>(kCmdInvalidate, accMode, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API BRVK_Invalidate(uint8_t accMode, uint8_t* status) {
    return set_file_state<kBrvkInvalidate>(kCmdInvalidate, accMode, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API LQ62_Rehabilitate(uint8_t accMode, uint8_t* status) {
    return set_file_state<kLq62Rehabilitate>(kCmdRehabilitate, accMode, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API BRVK_Rehabilitate(uint8_t accMode, uint8_t* status) {
    return set_file_state<kBrvkRehabilitate>(kCmdRehabilitate, accMode, status);
}
