// The NXP SAM the coupler uses for its DESFire cryptography: its version,
// key entries and key usage counters, the SAM application, the
// initialisation vector and the crypto-disable mask.
//
// Every reply reads: [4] a count of the status and the data after it, [5-6]
// the SAM status high byte first (90 00: done; any other value is still
// RCPL_Ok, the caller judges it), data from [7]. A status of 90 00 promises
// every byte the count announces.
#include <cstddef>
#include <cstdint>

#include "cards/nxp/nxp.h"
#include "link/command.h"
#include "link/unpack.h"

namespace tavcpl {
namespace {

using nxp::byte_or_zero;
using nxp::kClassDesfire;
using nxp::kSamDone;

constexpr uint8_t kCmdSamGetVersion = 0x22;
constexpr uint8_t kCmdSamSelectApplication = 0x23;
constexpr uint8_t kCmdSamLoadInitVector = 0x24;
constexpr uint8_t kCmdSamGetKeyEntry = 0x25;
constexpr uint8_t kCmdSamGetKucEntry = 0x26;
constexpr uint8_t kCmdSamDisableCrypto = 0x27;

constexpr size_t kAidSize = 3;
constexpr size_t kInitVectorSize = 8;
// What the longest short reply carries from offset 7.
constexpr size_t kMaxEntryData = 249;

// Reply offsets.
constexpr size_t kCountAt = 4;
constexpr size_t kStatusAt = 5;
constexpr size_t kDataAt = 7;
// The count at [4] includes the two status bytes.
constexpr uint8_t kStatusBytes = 2;

ResultCode status_reply(Command& cmd, const Reply& r, uint16_t* Status, const char* name) {
    const ResultCode rc = unpack_status_then(r, nxp::kMinLen, kStatusAt, Status, kSamDone, [](Unpack&) {});
    if (rc != RCPL_Ok) return cmd.finish(rc);
    cmd.trace("%s(Status: %02X)", name, *Status);
    return cmd.finish(RCPL_Ok);
}

// The commands that answer an entry: the count, the status and the data the
// count announces. AnswerLength is the count the caller walks EntryData by:
// the status and the bytes that were copied.
ResultCode entry_reply(Command& cmd, const Reply& r, uint8_t* AnswerLength, uint16_t* Status, uint8_t* EntryData,
                       const char* name) {
    const ResultCode rc = unpack_status_reply(r, nxp::kMinLen, [&](Unpack& u) {
        const uint16_t status = u.status16(kStatusAt, Status);
        const uint8_t announced = u.byte(kCountAt, AnswerLength);
        const size_t wanted = announced > kStatusBytes ? announced - kStatusBytes : 0;
        const size_t copied = u.copy(kDataAt, wanted, EntryData, kMaxEntryData);
        if (u.writing() && announced > kStatusBytes) *AnswerLength = static_cast<uint8_t>(kStatusBytes + copied);
        return status == kSamDone;
    });
    if (rc != RCPL_Ok) return cmd.finish(rc);
    cmd.trace("%s(Status: %02X)", name, *Status);
    return cmd.finish(RCPL_Ok);
}

// GetKeyEntry and GetKucEntry differ only in their command byte and texts.
ResultCode entry_command(uint8_t command, const char* name, const char* label, uint8_t number, uint8_t* AnswerLength,
                         uint16_t* Status, uint8_t* EntryData) {
    Command cmd{"%s(%s : %02X)", name, label, number};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!AnswerLength || !Status || !EntryData) return cmd.finish(RCPL_Fail);

    Frame f{kClassDesfire, command};
    f << number;
    return entry_reply(cmd, cmd.exchange(f), AnswerLength, Status, EntryData, name);
}

// SelectApplication and LoadInitVector: a block of the caller's bytes of a
// fixed size, the status alone back; the entry text shows the first byte.
ResultCode bytes_command(uint8_t command, const char* name, const char* label, const uint8_t* data, size_t size,
                         uint16_t* Status) {
    Command cmd{"%s(%s : %02X)", name, label, byte_or_zero(data, 0)};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!data || !Status) return cmd.finish(RCPL_Fail);

    Frame f{kClassDesfire, command};
    f << bytes(data, size);
    return status_reply(cmd, cmd.exchange(f), Status, name);
}

}  // namespace
}  // namespace tavcpl

using namespace tavcpl;

// EntryData: up to 249 bytes, AnswerLength - 2 of them.
extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_SamGetVersion(uint8_t* AnswerLength, uint16_t* Status,
                                                               uint8_t* EntryData) {
    Command cmd{"DESFIRE_SamGetVersion"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!AnswerLength || !Status || !EntryData) return cmd.finish(RCPL_Fail);

    Frame f{kClassDesfire, kCmdSamGetVersion};
    return entry_reply(cmd, cmd.exchange(f), AnswerLength, Status, EntryData, "DESFIRE_SamGetVersion");
}

// DirFileAID: 3 bytes, sent in the order given.
extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_SamSelectApplication(const uint8_t* DirFileAID, uint16_t* Status) {
    return bytes_command(kCmdSamSelectApplication, "DESFIRE_SamSelectApplication", "DirFileAID", DirFileAID, kAidSize,
                         Status);
}

// InitVector: 8 bytes, sent in the order given.
extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_SamLoadInitVector(const uint8_t* InitVector, uint16_t* Status) {
    return bytes_command(kCmdSamLoadInitVector, "DESFIRE_SamLoadInitVector", "InitVector", InitVector,
                         kInitVectorSize, Status);
}

// EntryData: up to 249 bytes, AnswerLength - 2 of them.
extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_SamGetKeyEntry(uint8_t KeyNum, uint8_t* AnswerLength,
                                                                uint16_t* Status, uint8_t* EntryData) {
    return entry_command(kCmdSamGetKeyEntry, "DESFIRE_SamGetKeyEntry", "KeyNum", KeyNum, AnswerLength, Status,
                         EntryData);
}

// EntryData: up to 249 bytes, AnswerLength - 2 of them.
extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_SamGetKucEntry(uint8_t RefKucNum, uint8_t* AnswerLength,
                                                                uint16_t* Status, uint8_t* EntryData) {
    return entry_command(kCmdSamGetKucEntry, "DESFIRE_SamGetKucEntry", "RefKucNum", RefKucNum, AnswerLength, Status,
                         EntryData);
}

// PROMAS: sent high byte first.
extern "C" CPL_EXPORT ResultCode CPL_API DESFIRE_SamDisableCrypto(uint16_t PROMAS, uint16_t* Status) {
    Command cmd{"DESFIRE_SamDisableCrypto(PROMAS : %02X)", PROMAS};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!Status) return cmd.finish(RCPL_Fail);

    Frame f{kClassDesfire, kCmdSamDisableCrypto};
    f << be16(PROMAS);
    return status_reply(cmd, cmd.exchange(f), Status, "DESFIRE_SamDisableCrypto");
}
