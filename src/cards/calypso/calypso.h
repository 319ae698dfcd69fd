// What every Calypso command has in common: its command class and code, the
// place of the access record in a frame, the three status bytes of every
// reply and the rules a reply's LEN must meet.
//
//   reply   01 LEN class command S0 S1 S2 data…     data = LEN - 5 bytes
//
// The coupler runs the card exchange (and the SAM work) itself; the library
// never judges the status bytes, it hands them to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "link/command.h"
#include "link/frame.h"
#include "link/trace.h"
#include "tavcpl.h"

// Hosts pass the access record by value in two 32-bit argument words
// (AccMode, SID, LID; then NKEY, RFU), so its layout is part of the API.
static_assert(sizeof(AccessRecord) == 6, "the access record is six bytes");
static_assert(offsetof(AccessRecord, AccMode) == 0 && offsetof(AccessRecord, SID) == 1 &&
                  offsetof(AccessRecord, LID) == 2 && offsetof(AccessRecord, NKEY) == 4 &&
                  offsetof(AccessRecord, RFU) == 5,
              "the fields lie where the two argument words carry them");
static_assert((sizeof(AccessRecord) + 3) / 4 == 2, "passed by value, it fills two argument words");
static_assert(offsetof(OpenSessionResult, WordCount) == 0 && offsetof(OpenSessionResult, Words) == 2 &&
                  offsetof(OpenSessionResult, RecordData) == 258 && sizeof(OpenSessionResult) == 288,
              "the opening result keeps its natural layout");

namespace tavcpl::calypso {

// Command classes of the Calypso families.
constexpr uint8_t kClassBrvk = 0x02;
constexpr uint8_t kClassLq62 = 0x03;  // also carries the abort of every family
constexpr uint8_t kClassCertificate = 0x04;
constexpr uint8_t kClassCalypso = 0x05;

// Command codes; the LQ62 and BRVK families send the same codes in their class.
constexpr uint8_t kCmdAppendRecord = 0x01;
constexpr uint8_t kCmdChangeKey = 0x02;  // ChangeKey and ChangePIN
constexpr uint8_t kCmdDecrease = 0x03;
constexpr uint8_t kCmdIncrease = 0x04;
constexpr uint8_t kCmdInvalidate = 0x05;
constexpr uint8_t kCmdReadRecord = 0x06;
constexpr uint8_t kCmdRehabilitate = 0x07;
constexpr uint8_t kCmdSelectFile = 0x08;
constexpr uint8_t kCmdStatusFile = 0x09;
constexpr uint8_t kCmdUpdateRecord = 0x0A;
constexpr uint8_t kCmdVerifyPin = 0x0B;  // VerifyPIN and PINStatus
constexpr uint8_t kCmdWriteRecord = 0x0C;
constexpr uint8_t kCmdPurchase = 0x0D;
constexpr uint8_t kCmdGetEpStatus = 0x0E;
constexpr uint8_t kCmdReloadEp = 0x0F;
constexpr uint8_t kCmdOpenSession = 0x10;
constexpr uint8_t kCmdCloseSession = 0x11;
constexpr uint8_t kCmdAbortSession = 0x12;  // class 0x03 only
constexpr uint8_t kCmdCancelPurchase = 0x13;
constexpr uint8_t kCmdMultiDecrease = 0x14;
constexpr uint8_t kCmdMultiIncrease = 0x15;
constexpr uint8_t kCmdSelectIsoApplication = 0x15;  // class 0x03
constexpr uint8_t kCmdLockUnlock = 0x16;
constexpr uint8_t kCmdDecreaseLg = 0x23;
constexpr uint8_t kCmdIncreaseLg = 0x24;
constexpr uint8_t kCmdRev3Mode = 0x30;
// Class 0x04.
constexpr uint8_t kCmdCheckCertificate = 0x04;
constexpr uint8_t kCmdGiveCertificate = 0x05;

// Reply layout.
constexpr size_t kStatusOffset = 4;
constexpr size_t kStatusSize = 3;
constexpr size_t kDataOffset = 7;
// LEN of a reply that carries the status and nothing else: class, command, status.
constexpr uint8_t kStatusOnlyLen = 5;
// LEN is one byte, so no reply carries more than LEN - 5 = 250 data bytes.
constexpr size_t kDataMax = 250;

// Whether a payload of `fixed` bytes around n bytes of caller data still
// fits a frame whose LEN is one byte (0xFF would announce a long frame).
inline bool fits(size_t fixed, size_t n) { return n <= kShortPayloadMax - fixed; }

// LID travels high byte first.
inline be16 lid(const AccessRecord& acc) { return be16(acc.LID); }

// The two LEN rules: commands that return only the status want exactly 5,
// commands that return data at least 5.
inline bool status_only(const Reply& r) { return r.len() == kStatusOnlyLen; }
inline bool carries_status(const Reply& r) { return r.len() >= kStatusOnlyLen; }

// The reply's data: LEN - 5 bytes from offset 7, bounded by what arrived.
// Only for a reply that carries its status.
inline size_t data_size(const Reply& r) {
    size_t want = r.len() - kStatusOnlyLen;
    size_t end = r.dataEnd();
    size_t there = end > kDataOffset ? end - kDataOffset : 0;
    return want < there ? want : there;
}

// Copies the reply's data into a caller buffer of kDataMax bytes.
inline size_t copy_data(const Reply& r, void* out) {
    return r.copy(kDataOffset, r.len() - kStatusOnlyLen, out, kDataMax);
}

inline std::string data_dump(const Reply& r) { return trace::hex(r.raw() + kDataOffset, data_size(r)); }

// The three status bytes; bytes the reply does not reach read as 0.
inline void copy_status(const Reply& r, uint8_t* status) {
    if (!status) return;
    for (size_t i = 0; i < kStatusSize; ++i) status[i] = r[kStatusOffset + i];
}

// The exchange of a command whose reply carries the status and nothing else:
// the link's failure, RCPL_DataWrong unless LEN is 5, or RCPL_Ok with the
// status bytes handed to the caller. The command writes its own result line.
inline ResultCode exchange_status_only(Command& cmd, const Frame& f, uint8_t* status) {
    Reply r = cmd.exchange(f);
    if (!r) return r.code();
    if (!status_only(r)) return RCPL_DataWrong;
    copy_status(r, status);
    return RCPL_Ok;
}

// Opening reply of a secure session, in every family: N at 7, N values high
// byte first from 8, then the record.
constexpr size_t kWordCountOffset = 7;
constexpr size_t kWordsOffset = 8;
constexpr size_t kRecordSize = sizeof(OpenSessionResult::RecordData);
constexpr size_t kWordsMax = sizeof(OpenSessionResult::Words) / sizeof(uint16_t);
// The extra byte sits where the record ends when no value comes before it.
constexpr size_t kExtByteOffset = kWordsOffset + kRecordSize;

// The exchange of an opening, in every family: the link's failure,
// RCPL_DataWrong unless the reply carries its status and a value count that
// OpenSessionResult::Words holds, or RCPL_Ok with the result and the extra
// byte (each when not null) and the status bytes handed to the caller.
ResultCode exchange_opening(Command& cmd, const Frame& f, OpenSessionResult* result, uint8_t* extByte,
                            uint8_t* status);
// The exchange of a closing, in every family: the link's failure,
// RCPL_DataWrong unless the reply carries its status, or RCPL_Ok with the
// closing data (when both pointers are there) and the status bytes handed over.
ResultCode exchange_closing(Command& cmd, const Frame& f, uint8_t* closingData, uint32_t* closingLength,
                            uint8_t* status);

// A PIN's field in a trace text: never its digits.
constexpr const char* kPinField = "****";

}  // namespace tavcpl::calypso
