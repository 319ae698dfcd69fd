// DESFire cards through the coupler, which runs the card's protocol and its
// cryptography with its SAM; the library packs the arguments and hands back
// the DESFire status and data.
//
// Every reply reads: [4] a count of the status and data bytes, [5-6] the
// DESFire status, high byte first (0x9100: done; any other value is still
// RCPL_Ok, the caller judges it), then the command's data from [7]. Reads of
// data and records come in the long reply form, one byte further on. Fields
// the reply does not hold read as 0, and no count taken from a reply copies
// more than the reply holds or the caller's buffer takes.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "cards/nxp/nxp.h"
#include "link/command.h"
#include "link/unpack.h"

namespace tavcpl {
namespace {

using nxp::answered;
using nxp::byte_or_zero;
using nxp::kClassDesfire;

constexpr uint8_t kCmdPrepareAuthentication = 0x00;
constexpr uint8_t kCmdCreateApplication = 0x01;
constexpr uint8_t kCmdDeleteApplication = 0x02;
constexpr uint8_t kCmdSelectApplication = 0x03;
constexpr uint8_t kCmdFormatPicc = 0x04;
constexpr uint8_t kCmdGetApplicationIds = 0x05;
constexpr uint8_t kCmdGetVersion = 0x06;
constexpr uint8_t kCmdGetFreeMem = 0x07;
constexpr uint8_t kCmdAuthenticate = 0x08;
constexpr uint8_t kCmdCommitTransaction = 0x09;
constexpr uint8_t kCmdAbortTransaction = 0x0A;
constexpr uint8_t kCmdChangeKey = 0x0B;
constexpr uint8_t kCmdChangeKeySetting = 0x0C;
constexpr uint8_t kCmdGetKeySetting = 0x0D;
constexpr uint8_t kCmdGetKeyVersion = 0x0E;
constexpr uint8_t kCmdChangeFileSetting = 0x10;
constexpr uint8_t kCmdClearRecordFile = 0x11;
constexpr uint8_t kCmdCreateBackUpDataFile = 0x12;
constexpr uint8_t kCmdCreateCyclicRecordFile = 0x13;
constexpr uint8_t kCmdCreateLinearRecordFile = 0x14;
constexpr uint8_t kCmdCreateStandardDataFile = 0x15;
constexpr uint8_t kCmdCreateValueFile = 0x16;
constexpr uint8_t kCmdCredit = 0x17;
constexpr uint8_t kCmdDebit = 0x18;
constexpr uint8_t kCmdDeleteFile = 0x19;
constexpr uint8_t kCmdGetFileId = 0x1A;
constexpr uint8_t kCmdGetFileSetting = 0x1B;
constexpr uint8_t kCmdGetValue = 0x1C;
constexpr uint8_t kCmdLimitedCredit = 0x1D;
constexpr uint8_t kCmdReadData = 0x1E;
constexpr uint8_t kCmdReadRecord = 0x1F;
constexpr uint8_t kCmdWriteData = 0x20;
constexpr uint8_t kCmdWriteRecord = 0x21;
constexpr uint8_t kCmdAuthenticateEv1 = 0x30;

constexpr size_t kAppIdSize = 3;
constexpr size_t kSize24 = 3;   // file sizes, record sizes and counts of file creation
constexpr size_t kValueSize = 4;
constexpr size_t kFreeMemSize = 3;
constexpr size_t kVersionInfoSize = 7;
constexpr size_t kBatchSize = 5;
// The length byte ahead of authentication and key data cannot announce more.
constexpr uint8_t kMaxParamData = 31;
// The most identifiers an application list may ask for.
constexpr uint8_t kMaxNumId = 32;
// Eight header bytes ahead of the data, and a short frame's LEN stops at 254.
constexpr uint16_t kMaxWriteLength = kShortPayloadMax - 6;

constexpr uint16_t kStatusDone = 0x9100;

// Reply offsets of the short form.
constexpr size_t kCountAt = 4;
constexpr size_t kStatusAt = 5;
constexpr size_t kDataAt = 7;
// The count at [4] includes the two status bytes.
constexpr uint8_t kStatusBytes = 2;

// Where the data of a reply begins: [4] in the short form, [5] in the two
// long ones, whose headers are a byte longer.
size_t data_start(const Reply& r) { return r.dataStart(); }

// The reads accept either form; a long reply's offset 1 is part of its
// 16-bit count, not a LEN, so "anything after class and command" is checked.
bool answered_any_form(const Reply& r) { return r.has(data_start(r), 1); }

// Bytes of data the count at [4] announces beyond the status, 0 when it
// announces none.
size_t counted_data(const Reply& r, uint8_t before) {
    size_t count = r[kCountAt];
    return count > size_t(kStatusBytes) + before ? count - kStatusBytes - before : 0;
}

uint8_t lowered(uint8_t length) { return std::min(length, kMaxParamData); }

// The tail of every command whose reply starts with the status: the status,
// then whatever fields takes from the reply, then the result line. A status
// of 0x9100 promises the fields: one that did not arrive is RCPL_DataWrong.
template <class Fields>
ResultCode status_reply(Command& cmd, const Reply& r, uint16_t* Status, const char* name, Fields fields) {
    const ResultCode rc = unpack_status_then(r, nxp::kMinLen, kStatusAt, Status, kStatusDone, fields);
    if (rc != RCPL_Ok) return cmd.finish(rc);
    cmd.trace("%s(Status: %02X)", name, *Status);
    return cmd.finish(RCPL_Ok);
}

// The tail of every command that answers with its status alone.
ResultCode status_reply(Command& cmd, const Reply& r, uint16_t* Status, const char* name) {
    return status_reply(cmd, r, Status, name, [](Unpack&) {});
}

// The bodies below serve commands that differ only in their command byte and
// their name, which begins each of their texts.

// FormatPICC, CommitTransaction, AbortTransaction.
ResultCode bare_command(uint8_t command, const char* name, uint16_t* Status) {
    Command cmd{"%s", name};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!Status) return cmd.finish(RCPL_Fail);

    Frame f{kClassDesfire, command};
    return status_reply(cmd, cmd.exchange(f), Status, name);
}

// DeleteApplication, SelectApplication.
ResultCode application_command(uint8_t command, const char* name, const uint8_t* AppID, uint16_t* Status) {
    Command cmd{"%s(AppID : %02X)", name, byte_or_zero(AppID, 0)};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!AppID || !Status) return cmd.finish(RCPL_Fail);

    Frame f{kClassDesfire, command};
    f << bytes(AppID, kAppIdSize);
    return status_reply(cmd, cmd.exchange(f), Status, name);
}

// Authenticate, ChangeKeySetting, DeleteFile, ClearRecordFile: one byte,
// shown in the call line after its label.
ResultCode one_byte_command(uint8_t command, const char* name, const char* label, uint8_t value, uint16_t* Status) {
    Command cmd{"%s(%s %02X)", name, label, value};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!Status) return cmd.finish(RCPL_Fail);

    Frame f{kClassDesfire, command};
    f << value;
    return status_reply(cmd, cmd.exchange(f), Status, name);
}

// CreateStandardDataFile, CreateBackUpDataFile.
ResultCode create_data_file(uint8_t command, const char* name, uint8_t FileID, uint8_t CommMode,
                            uint16_t AccessRights, const uint8_t* FileSize, uint16_t* Status) {
    Command cmd{"%s(FileID: %02X)", name, FileID};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!FileSize || !Status) return cmd.finish(RCPL_Fail);

    Frame f{kClassDesfire, command};
    f << FileID << CommMode << be16(AccessRights) << bytes(FileSize, kSize24);
    return status_reply(cmd, cmd.exchange(f), Status, name);
}

// CreateLinearRecordFile, CreateCyclicRecordFile.
ResultCode create_record_file(uint8_t command, const char* name, uint8_t FileID, uint8_t CommMode,
                              uint16_t AccessRights, const uint8_t* RecordSize, const uint8_t* MaxRecords,
                              uint16_t* Status) {
    Command cmd{"%s(FileID: %02X)", name, FileID};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!RecordSize || !MaxRecords || !Status) return cmd.finish(RCPL_Fail);

    Frame f{kClassDesfire, command};
    f << FileID << CommMode << be16(AccessRights) << bytes(RecordSize, kSize24) << bytes(MaxRecords, kSize24);
    return status_reply(cmd, cmd.exchange(f), Status, name);
}

// Credit, Debit, LimitedCredit.
ResultCode change_value(uint8_t command, const char* name, uint8_t FileID, uint8_t CommMode, const uint8_t* Value,
                        uint16_t* Status) {
    Command cmd{"%s(FileID: %02X)", name, FileID};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!Value || !Status) return cmd.finish(RCPL_Fail);

    Frame f{kClassDesfire, command};
    f << FileID << CommMode << bytes(Value, kValueSize);
    return status_reply(cmd, cmd.exchange(f), Status, name);
}

// WriteData, WriteRecord.
ResultCode write_file(uint8_t command, const char* name, uint8_t FileID, uint8_t CommMode, uint16_t Offset,
                      uint16_t Length, const uint8_t* Data, uint16_t* Status) {
    Command cmd{"%s(FileID: %02X)", name, FileID};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (Length > kMaxWriteLength) return cmd.finish(RCPL_InvalidParameter);
    if ((Length && !Data) || !Status) return cmd.finish(RCPL_Fail);

    Frame f{kClassDesfire, command};
    f << FileID << CommMode << be16(Offset) << be16(Length) << bytes(Data, Length);
    return status_reply(cmd, cmd.exchange(f), Status, name);
}

}  // namespace
}  // namespace tavcpl

using namespace tavcpl;

// ------------------------------------------------------ authentication

// The coupler prepares its SAM for the next authentication; C calling
// convention, unlike the rest of the family.
extern "C" CPL_EXPORT ResultCode CPL_CDECL DESFIRE_PrepareAuthentication(uint8_t PrepParam1, uint8_t PrepParam2,
                                                                         uint8_t PrepParam3, uint16_t* Status) {
    Command cmd{"DESFIRE_PrepareAuthentication(%02X, %02X, %02X, ...)", PrepParam1, PrepParam2, PrepParam3};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!Status) return cmd.finish(RCPL_Fail);

    Frame f{kClassDesfire, kCmdPrepareAuthentication};
    f << PrepParam1 << PrepParam2 << PrepParam3;
    const ResultCode rc = unpack_status_then(cmd.exchange(f), nxp::kMinLen, kStatusAt, Status, kStatusDone, [](Unpack&) {});
    if (rc != RCPL_Ok) return cmd.finish(rc);
    cmd.trace("DESFIRE_PrepareAuthentication(%02X, %02X, %02X, Status %04X)", PrepParam1, PrepParam2, PrepParam3,
              *Status);
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_Authenticate(uint8_t KeyNum, uint16_t* Status) {
    return one_byte_command(kCmdAuthenticate, "DESFIRE_Authenticate", "KeyNum :", KeyNum, Status);
}

// AuthData: AuthDataLength bytes, of which the first 31 at most are sent.
extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_AuthenticateEV1(uint8_t AuthParam1, uint8_t AuthParam2,
                                                                 uint8_t AuthParam3, uint8_t AuthParam4,
                                                                 uint8_t AuthParam5, uint8_t AuthDataLength,
                                                                 const uint8_t* AuthData, uint16_t* Status) {
    // the authentication data may carry a key or what derives one
    Command cmd{Secret{}, "DESFIRE_AuthenticateEV1(%02X, %02X, %02X, %02X, %02X, %02X, ...)", AuthParam1, AuthParam2,
                AuthParam3, AuthParam4, AuthParam5, AuthDataLength};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    uint8_t n = lowered(AuthDataLength);
    if ((n && !AuthData) || !Status) return cmd.finish(RCPL_Fail);

    Frame f{kClassDesfire, kCmdAuthenticateEv1};
    f << AuthParam1 << AuthParam2 << AuthParam3 << AuthParam4 << AuthParam5 << n << bytes(AuthData, n);
    const ResultCode rc = unpack_status_then(cmd.exchange(f), nxp::kMinLen, kStatusAt, Status, kStatusDone, [](Unpack&) {});
    if (rc != RCPL_Ok) return cmd.finish(rc);
    cmd.trace("DESFIRE_AuthenticateEV1(..., Status %04X)", *Status);
    return cmd.finish(RCPL_Ok);
}

// ---------------------------------------------------------------- keys

// KeyData: KeyDataLength bytes, of which the first 31 at most are sent. The
// key bytes never appear in the trace.
extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_ChangeKey(uint8_t KeyParam1, uint8_t KeyParam2, uint8_t KeyParam3,
                                                           uint8_t KeyParam4, uint8_t KeyParam5, uint8_t KeyParam6,
                                                           uint8_t KeyParam7, uint8_t KeyDataLength,
                                                           const uint8_t* KeyData, uint16_t* Status) {
    Command cmd{Secret{}, "DESFIRE_ChangeKey(%02X, %02X, %02X, %02X, %02X, %02X, %02X, %02X, ...)", KeyParam1,
                KeyParam2, KeyParam3, KeyParam4, KeyParam5, KeyParam6, KeyParam7, KeyDataLength};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    uint8_t n = lowered(KeyDataLength);
    if ((n && !KeyData) || !Status) return cmd.finish(RCPL_Fail);

    Frame f{kClassDesfire, kCmdChangeKey};
    f << KeyParam1 << KeyParam2 << KeyParam3 << KeyParam4 << KeyParam5 << KeyParam6 << KeyParam7 << n
      << bytes(KeyData, n);
    return status_reply(cmd, cmd.exchange(f), Status, "DESFIRE_ChangeKey");
}

extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_ChangeKeySetting(uint8_t KeySetting, uint16_t* Status) {
    return one_byte_command(kCmdChangeKeySetting, "DESFIRE_ChangeKeySetting", "KeySetting:", KeySetting, Status);
}

extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_GetKeySetting(uint16_t* Status, uint8_t* KeySetting,
                                                               uint8_t* NumKeys) {
    Command cmd{"DESFIRE_GetKeySetting"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!Status || !KeySetting || !NumKeys) return cmd.finish(RCPL_Fail);

    Frame f{kClassDesfire, kCmdGetKeySetting};
    return status_reply(cmd, cmd.exchange(f), Status, "DESFIRE_GetKeySetting", [&](Unpack& u) {
        u.byte(kDataAt, KeySetting);
        u.byte(kDataAt + 1, NumKeys);
    });
}

extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_GetKeyVersion(uint8_t KeyNum, uint16_t* Status,
                                                               uint8_t* KeyVersion) {
    Command cmd{"DESFIRE_GetKeyVersion(KeyNum: %02X)", KeyNum};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!Status || !KeyVersion) return cmd.finish(RCPL_Fail);

    Frame f{kClassDesfire, kCmdGetKeyVersion};
    f << KeyNum;
    return status_reply(cmd, cmd.exchange(f), Status, "DESFIRE_GetKeyVersion",
                        [&](Unpack& u) { u.byte(kDataAt, KeyVersion); });
}

// -------------------------------------------------- card and applications

extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_FormatPICC(uint16_t* Status) {
    return bare_command(kCmdFormatPicc, "DESFIRE_FormatPICC", Status);
}

// HardwareInfo, SoftwareInfo, UID: 7 bytes each; BatchNo: 5 bytes.
extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_GetVersion(uint16_t* Status, uint8_t* HardwareInfo,
                                                            uint8_t* SoftwareInfo, uint8_t* UID, uint8_t* BatchNo,
                                                            uint8_t* ProductionWeek, uint8_t* ProductionYear) {
    Command cmd{"DESFIRE_GetVersion"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!Status || !HardwareInfo || !SoftwareInfo || !UID || !BatchNo || !ProductionWeek || !ProductionYear)
        return cmd.finish(RCPL_Fail);

    Frame f{kClassDesfire, kCmdGetVersion};
    return status_reply(cmd, cmd.exchange(f), Status, "DESFIRE_GetVersion", [&](Unpack& u) {
        constexpr size_t kHardwareAt = kDataAt;
        constexpr size_t kSoftwareAt = kHardwareAt + kVersionInfoSize;
        constexpr size_t kUidAt = kSoftwareAt + kVersionInfoSize;
        constexpr size_t kBatchAt = kUidAt + kVersionInfoSize;
        constexpr size_t kWeekAt = kBatchAt + kBatchSize;
        constexpr size_t kYearAt = kWeekAt + 1;
        u.copy(kHardwareAt, kVersionInfoSize, HardwareInfo, kVersionInfoSize);
        u.copy(kSoftwareAt, kVersionInfoSize, SoftwareInfo, kVersionInfoSize);
        u.copy(kUidAt, kVersionInfoSize, UID, kVersionInfoSize);
        u.copy(kBatchAt, kBatchSize, BatchNo, kBatchSize);
        u.byte(kWeekAt, ProductionWeek);
        u.byte(kYearAt, ProductionYear);
    });
}

// FreeMemory: 3 bytes, as the card gives them.
extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_GetFreeMem(uint16_t* Status, uint8_t* FreeMemory) {
    Command cmd{"DESFIRE_GetFreeMem"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!Status || !FreeMemory) return cmd.finish(RCPL_Fail);

    Frame f{kClassDesfire, kCmdGetFreeMem};
    return status_reply(cmd, cmd.exchange(f), Status, "DESFIRE_GetFreeMem",
                        [&](Unpack& u) { u.copy(kDataAt, kFreeMemSize, FreeMemory, kFreeMemSize); });
}

// AppID: 3 bytes, sent in the order given.
extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_CreateApplication(const uint8_t* AppID, uint8_t KeySetting,
                                                                   uint8_t NumKeys, uint16_t* Status) {
    Command cmd{"DESFIRE_CreateApplication(AppID : %02X)", byte_or_zero(AppID, 0)};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!AppID || !Status) return cmd.finish(RCPL_Fail);

    Frame f{kClassDesfire, kCmdCreateApplication};
    f << bytes(AppID, kAppIdSize) << KeySetting << NumKeys;
    return status_reply(cmd, cmd.exchange(f), Status, "DESFIRE_CreateApplication");
}

extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_DeleteApplication(const uint8_t* AppID, uint16_t* Status) {
    return application_command(kCmdDeleteApplication, "DESFIRE_DeleteApplication", AppID, Status);
}

extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_SelectApplication(const uint8_t* AppID, uint16_t* Status) {
    return application_command(kCmdSelectApplication, "DESFIRE_SelectApplication", AppID, Status);
}

// NumID: 0 to 32 identifiers asked for; AppIDs takes 3 x NumID bytes (when
// NumID is 0, as many as the reply announces: up to 253).
extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_GetApplicationIDs(uint8_t NumID, uint8_t* AnswerLength,
                                                                   uint16_t* Status, uint8_t* AppIDs) {
    Command cmd{"DESFIRE_GetApplicationIDs(NumID : %02X)", NumID};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (NumID > kMaxNumId) return cmd.finish(RCPL_InvalidParameter);
    if (!AnswerLength || !Status || !AppIDs) return cmd.finish(RCPL_Fail);

    Frame f{kClassDesfire, kCmdGetApplicationIds};
    f << NumID;
    const size_t capacity = NumID ? size_t(NumID) * kAppIdSize : kFrameSize;
    const ResultCode rc = unpack_status_reply(cmd.exchange(f), nxp::kMinLen, [&](Unpack& u) {
        const uint16_t status = u.status16(kStatusAt, Status);
        const uint8_t announced = u.byte(kCountAt, AnswerLength);
        const size_t copied = u.copy_arrived(kDataAt, counted_data(u.reply(), 0), AppIDs, capacity);
        // the length a caller walks the identifiers by: the status and the
        // identifier bytes that arrived, not what the count promised
        if (u.writing() && announced > kStatusBytes) *AnswerLength = static_cast<uint8_t>(kStatusBytes + copied);
        return status == kStatusDone;
    });
    if (rc != RCPL_Ok) return cmd.finish(rc);
    cmd.trace("DESFIRE_GetApplicationIDs(Status: %02X)", *Status);
    return cmd.finish(RCPL_Ok);
}

// ------------------------------------------------------- transactions

extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_CommitTransaction(uint16_t* Status) {
    return bare_command(kCmdCommitTransaction, "DESFIRE_CommitTransaction", Status);
}

extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_AbortTransaction(uint16_t* Status) {
    return bare_command(kCmdAbortTransaction, "DESFIRE_AbordTransaction", Status);
}

// ---------------------------------------------------------------- files

// FileIDs: MaxFileID bytes at most; FileCount is the count the card gives.
extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_GetFileID(uint8_t MaxFileID, uint16_t* Status, uint8_t* FileCount,
                                                           uint8_t* FileIDs) {
    Command cmd{"DESFIRE_GetFileID(MaxFileID: %02X)", MaxFileID};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!Status || !FileCount || !FileIDs) return cmd.finish(RCPL_Fail);

    Frame f{kClassDesfire, kCmdGetFileId};
    f << MaxFileID;
    return status_reply(cmd, cmd.exchange(f), Status, "DESFIRE_GetFileID", [&](Unpack& u) {
        constexpr size_t kFileCountAt = kDataAt;
        constexpr size_t kFileIdsAt = kDataAt + 1;
        u.byte(kFileCountAt, FileCount);
        // the count at [4] less the status: a byte more than the identifiers
        // when it also counts the file count byte, which the caller, reading
        // FileCount identifiers, never reads
        u.copy_arrived(kFileIdsAt, counted_data(u.reply(), 0), FileIDs, MaxFileID);
    });
}

extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_GetFileSetting(uint8_t FileID, uint16_t* Status, uint8_t* FileType,
                                                                uint8_t* CommMode, uint16_t* AccessRights) {
    Command cmd{"DESFIRE_GetFileSetting(FileID: %02X)", FileID};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!Status || !FileType || !CommMode || !AccessRights) return cmd.finish(RCPL_Fail);

    Frame f{kClassDesfire, kCmdGetFileSetting};
    f << FileID;
    return status_reply(cmd, cmd.exchange(f), Status, "DESFIRE_GetFileSetting", [&](Unpack& u) {
        u.byte(kDataAt, FileType);
        u.byte(kDataAt + 1, CommMode);
        u.be16(kDataAt + 2, AccessRights);
    });
}

extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_ChangeFileSetting(uint8_t FileID, uint8_t CommMode,
                                                                   uint8_t FileCommMode, uint16_t AccessRights,
                                                                   uint16_t* Status) {
    Command cmd{"DESFIRE_ChangeFileSetting(FileID: %02X)", FileID};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!Status) return cmd.finish(RCPL_Fail);

    Frame f{kClassDesfire, kCmdChangeFileSetting};
    f << FileID << CommMode << FileCommMode << be16(AccessRights);
    return status_reply(cmd, cmd.exchange(f), Status, "DESFIRE_ChangeFileSetting");
}

// FileSize: 3 bytes, sent in the order given.
extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_CreateStandardDataFile(uint8_t FileID, uint8_t CommMode,
                                                                        uint16_t AccessRights,
                                                                        const uint8_t* FileSize, uint16_t* Status) {
    return create_data_file(kCmdCreateStandardDataFile, "DESFIRE_CreateStandardDataFile", FileID, CommMode,
                            AccessRights, FileSize, Status);
}

extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_CreateBackUpDataFile(uint8_t FileID, uint8_t CommMode,
                                                                      uint16_t AccessRights, const uint8_t* FileSize,
                                                                      uint16_t* Status) {
    return create_data_file(kCmdCreateBackUpDataFile, "DESFIRE_CreateBackUpDataFile", FileID, CommMode, AccessRights,
                            FileSize, Status);
}

// LowerLimit, UpperLimit, Value: 4 bytes each, sent in the order given.
extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_CreateValueFile(uint8_t FileID, uint8_t CommMode,
                                                                 uint16_t AccessRights, const uint8_t* LowerLimit,
                                                                 const uint8_t* UpperLimit, const uint8_t* Value,
                                                                 uint8_t LimitedCreditEnabled, uint16_t* Status) {
    Command cmd{"DESFIRE_CreateValueFile(FileID: %02X)", FileID};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!LowerLimit || !UpperLimit || !Value || !Status) return cmd.finish(RCPL_Fail);

    Frame f{kClassDesfire, kCmdCreateValueFile};
    f << FileID << CommMode << be16(AccessRights) << bytes(LowerLimit, kValueSize) << bytes(UpperLimit, kValueSize)
      << bytes(Value, kValueSize) << LimitedCreditEnabled;
    return status_reply(cmd, cmd.exchange(f), Status, "DESFIRE_CreateValueFile");
}

// RecordSize, MaxRecords: 3 bytes each, sent in the order given.
extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_CreateLinearRecordFile(uint8_t FileID, uint8_t CommMode,
                                                                        uint16_t AccessRights,
                                                                        const uint8_t* RecordSize,
                                                                        const uint8_t* MaxRecords, uint16_t* Status) {
    return create_record_file(kCmdCreateLinearRecordFile, "DESFIRE_CreateLinearRecordFile", FileID, CommMode,
                              AccessRights, RecordSize, MaxRecords, Status);
}

extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_CreateCyclicRecordFile(uint8_t FileID, uint8_t CommMode,
                                                                        uint16_t AccessRights,
                                                                        const uint8_t* RecordSize,
                                                                        const uint8_t* MaxRecords, uint16_t* Status) {
    return create_record_file(kCmdCreateCyclicRecordFile, "DESFIRE_CreateCyclicRecordFile", FileID, CommMode,
                              AccessRights, RecordSize, MaxRecords, Status);
}

extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_DeleteFile(uint8_t FileID, uint16_t* Status) {
    return one_byte_command(kCmdDeleteFile, "DESFIRE_DeleteFile", "FileID:", FileID, Status);
}

extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_ClearRecordFile(uint8_t FileID, uint16_t* Status) {
    return one_byte_command(kCmdClearRecordFile, "DESFIRE_ClearRecordFile", "FileID:", FileID, Status);
}

// --------------------------------------------------------------- values

// Value: 4 bytes, as the card gives them (least significant first).
extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_GetValue(uint8_t FileID, uint8_t CommMode, uint16_t* Status,
                                                          uint8_t* Value) {
    Command cmd{"DESFIRE_GetValue(FileID: %02X)", FileID};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!Status || !Value) return cmd.finish(RCPL_Fail);

    Frame f{kClassDesfire, kCmdGetValue};
    f << FileID << CommMode;
    return status_reply(cmd, cmd.exchange(f), Status, "DESFIRE_GetValue",
                        [&](Unpack& u) { u.copy(kDataAt, kValueSize, Value, kValueSize); });
}

// Value: 4 bytes, sent in the order given.
extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_Credit(uint8_t FileID, uint8_t CommMode, const uint8_t* Value,
                                                        uint16_t* Status) {
    return change_value(kCmdCredit, "DESFIRE_Credit", FileID, CommMode, Value, Status);
}

extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_Debit(uint8_t FileID, uint8_t CommMode, const uint8_t* Value,
                                                       uint16_t* Status) {
    return change_value(kCmdDebit, "DESFIRE_Debit", FileID, CommMode, Value, Status);
}

extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_LimitedCredit(uint8_t FileID, uint8_t CommMode,
                                                               const uint8_t* Value, uint16_t* Status) {
    return change_value(kCmdLimitedCredit, "DESFIRE_LimitedCredit", FileID, CommMode, Value, Status);
}

// ------------------------------------------------------ data and records

// Data: Length bytes (Length 0 reads to the end of the file: up to 587
// bytes, the most a reply carries). ReadLength: the bytes written to Data.
extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_ReadData(uint8_t FileID, uint8_t CommMode, uint16_t Offset,
                                                          uint16_t Length, uint16_t* Status, uint16_t* ReadLength,
                                                          uint8_t* Data) {
    Command cmd{"DESFIRE_ReadData(FileID: %02X)", FileID};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!Status || !ReadLength || !Data) return cmd.finish(RCPL_Fail);

    Frame f{kClassDesfire, kCmdReadData};
    f << FileID << CommMode << be16(Offset) << be16(Length);
    Reply r = cmd.exchange(f);
    if (r && !answered_any_form(r)) return cmd.finish(RCPL_DataWrong);

    // [start] count, [+1] status, [+3] length read, [+5] the data
    const size_t start = data_start(r);
    const size_t capacity = Length ? Length : kFrameSize;
    const ResultCode rc = unpack_status_reply(r, 0, [&](Unpack& u) {
        const uint16_t status = u.status16(start + 1, Status);
        const size_t announced = u.be16(start + 3, nullptr);
        const size_t copied = u.copy_arrived(start + 5, announced, Data, capacity);
        if (u.writing()) *ReadLength = static_cast<uint16_t>(copied);
        return status == kStatusDone;
    });
    if (rc != RCPL_Ok) return cmd.finish(rc);
    cmd.trace("DESFIRE_ReadData(Status: %02X)", *Status);
    return cmd.finish(RCPL_Ok);
}

// Data: NumRecords x RecordSize bytes (NumRecords 0 reads every record: up to
// 587 bytes). RecordsRead and Data are written only when Status is 0x9100.
extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_ReadRecord(uint8_t FileID, uint8_t CommMode, uint16_t Offset,
                                                            uint16_t NumRecords, uint16_t RecordSize,
                                                            uint16_t* Status, uint16_t* RecordsRead, uint8_t* Data) {
    Command cmd{"DESFIRE_ReadRecord(FileID: %02X)", FileID};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!Status || !RecordsRead || !Data) return cmd.finish(RCPL_Fail);

    Frame f{kClassDesfire, kCmdReadRecord};
    f << FileID << CommMode << be16(Offset) << be16(NumRecords) << be16(RecordSize);
    Reply r = cmd.exchange(f);
    if (r && !answered_any_form(r)) return cmd.finish(RCPL_DataWrong);

    const size_t start = data_start(r);
    const ResultCode rc = unpack_status_reply(r, 0, [&](Unpack& u) {
        const uint16_t status = u.status16(start + 1, Status);
        if (status != kStatusDone) return false;
        uint32_t records = u.be16(start + 3, nullptr);
        const uint32_t announced = records * RecordSize;
        const size_t capacity = NumRecords ? size_t(NumRecords) * RecordSize : kFrameSize;
        const size_t copied = u.copy_arrived(start + 5, announced, Data, capacity);
        // a cut copy reports the whole records the caller now holds
        if (copied < announced) records = RecordSize ? static_cast<uint32_t>(copied / RecordSize) : 0;
        if (u.writing()) *RecordsRead = static_cast<uint16_t>(records);
        return true;
    });
    if (rc != RCPL_Ok) return cmd.finish(rc);
    cmd.trace("DESFIRE_ReadRecord(Status: %02X)", *Status);
    return cmd.finish(RCPL_Ok);
}

// Data: Length bytes, at most 246 (a short frame's LEN stops at 254).
extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_WriteData(uint8_t FileID, uint8_t CommMode, uint16_t Offset,
                                                           uint16_t Length, const uint8_t* Data, uint16_t* Status) {
    return write_file(kCmdWriteData, "DESFIRE_WriteData", FileID, CommMode, Offset, Length, Data, Status);
}

extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_WriteRecord(uint8_t FileID, uint8_t CommMode, uint16_t Offset,
                                                             uint16_t Length, const uint8_t* Data, uint16_t* Status) {
    return write_file(kCmdWriteRecord, "DESFIRE_WriteRecord", FileID, CommMode, Offset, Length, Data, Status);
}
