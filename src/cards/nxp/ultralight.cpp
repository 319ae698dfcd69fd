// MIFARE Ultralight, Ultralight C and Ultralight EV1 tags. The coupler and
// its SAM run the tag's protocol and all cryptography; the library packs the
// arguments and copies the reply's fields.
//
// This family calls with the C convention and writes three texts: the name
// with empty brackets when the call begins, its arguments once the checks
// are passed, and its arguments with the outputs once they are written. The
// outputs are written only when the caller gave every output pointer; a
// null one is no error, the exchange still takes place and nothing is
// written.
//
// Every reply reads: [4] a count of the status and the data after it, [5]
// the tag status (00: done), data from [6]. The Ultralight C commands answer
// the tag status at [5] and the SAM status at [6-7]; the password creation
// the SAM status at [5-6], the password at [7-10] and the PACK at [11-12].
// A status that says done promises the fields behind it.
//
// Passwords and PACKs never reach the log: their fields are written as
// asterisks, and the exchange line of those commands masks payload and reply.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cards/nxp/nxp.h"
#include "link/command.h"
#include "link/trace.h"
#include "link/unpack.h"

namespace tavcpl {
namespace {

using nxp::kClassUltralight;
using nxp::kSamDone;

constexpr uint8_t kCmdIdentify = 0x00;
constexpr uint8_t kCmdRead = 0x22;
constexpr uint8_t kCmdWrite = 0x23;
constexpr uint8_t kCmdAuthenticateC = 0x24;
constexpr uint8_t kCmdWriteKeyFromSam = 0x25;
constexpr uint8_t kCmdPasswordAuthenticate = 0x26;
constexpr uint8_t kCmdReadCounter = 0x27;
constexpr uint8_t kCmdIncrementCounter = 0x28;
constexpr uint8_t kCmdGetVersion = 0x29;
constexpr uint8_t kCmdCheckTearingEvent = 0x2A;
constexpr uint8_t kCmdCreatePassword = 0x2B;

constexpr uint8_t kTagDone = 0x00;

constexpr size_t kPasswordSize = 4;
constexpr size_t kPackSize = 2;
// What the longest short reply carries from offset 6.
constexpr size_t kMaxData = 250;
// Two bytes ahead of the written bytes, and a short frame's LEN stops at 254.
constexpr uint8_t kMaxWriteLength = kShortPayloadMax - 2;
// Three bytes ahead of the SAM data.
constexpr uint8_t kMaxSamData = kShortPayloadMax - 3;

// Reply offsets.
constexpr size_t kCountAt = 4;
constexpr size_t kStatusAt = 5;
constexpr size_t kDataAt = 6;
constexpr size_t kStatusSamAt = 6;         // Ultralight C
constexpr size_t kPasswordAt = 7;          // password creation
constexpr size_t kCreatedPackAt = 11;
constexpr size_t kPackAt = 6;              // password authentication
constexpr size_t kCounterAt = 6;
constexpr size_t kTearingFlagAt = 6;

// A password field as the log shows it: the shape of its hex dump.
constexpr const char* kMaskedPassword = "** ** ** ** ";

std::string dump(const uint8_t* p, size_t n) { return p ? trace::hex(p, n) : std::string(); }

// The pages that hold a password, its PACK or a key, on the tags of this
// family: PWD and PACK of the Ultralight EV1 (0x12-0x13, 0x27-0x28) and of
// the NTAG21x (0x2B-0x2C, 0x85-0x86, 0xE5-0xE6), the Ultralight C key
// (0x2C-0x2F). The library does not know which tag it writes, so a write
// to any of them is taken for a secret.
bool secret_page(unsigned page) {
    switch (page) {
    case 0x12: case 0x13:
    case 0x27: case 0x28:
    case 0x2B: case 0x2C: case 0x2D: case 0x2E: case 0x2F:
    case 0x85: case 0x86:
    case 0xE5: case 0xE6: return true;
    default: return false;
    }
}

// Whether a write of length bytes from page touches one of them; four bytes
// a page.
bool writes_secret(uint8_t page, uint8_t length) {
    const unsigned pages = length == 0 ? 1 : (unsigned(length) + 3) / 4;
    for (unsigned p = page; p < unsigned(page) + pages; ++p)
        if (secret_page(p & 0xFF)) return true;
    return false;
}

// Bytes as the log shows them: their dump, or asterisks of its shape.
std::string dump_or_mask(const uint8_t* p, size_t n, bool secret) {
    if (!secret) return dump(p, n);
    std::string out;
    for (size_t i = 0; p && i < n; ++i) out += "** ";
    return out;
}

// The count at [4] less the status it also counts: 0 when it counts nothing.
size_t data_count(const Reply& r) {
    const uint8_t count = r[kCountAt];
    return count ? size_t(count) - 1 : 0;
}

// The tag status at [5], then whatever fields takes from the reply; the
// status is written only when the caller gave every output.
template <class Fields>
ResultCode tag_status_reply(const Reply& r, bool all, uint8_t* Status, Fields fields) {
    return unpack_status_then(r, nxp::kMinLen, kStatusAt, all ? Status : nullptr, kTagDone, fields);
}

// Status, then the data the count announces, the data length the bytes
// copied. Identify, Read, Write, GetVersion, and the one-byte fields.
struct TagReply {
    ResultCode rc;
    uint8_t status;
    uint8_t length;
};

TagReply tag_data_reply(const Reply& r, bool all, uint8_t* Status, uint8_t* DataLength, uint8_t* Data) {
    TagReply out{RCPL_Ok, 0, 0};
    out.rc = unpack_status_reply(r, nxp::kMinLen, [&](Unpack& u) {
        out.status = u.status8(kStatusAt, all ? Status : nullptr);
        const size_t copied = u.copy(kDataAt, data_count(u.reply()), all ? Data : nullptr, kMaxData);
        if (u.writing()) {
            out.length = static_cast<uint8_t>(copied);
            if (all) *DataLength = out.length;
        }
        return out.status == kTagDone;
    });
    return out;
}

// The three SAM commands of the Ultralight C and the password creation
// take the same arguments.
struct SamRequest {
    uint8_t p1, p2, length;
    const uint8_t* data;
};

Frame sam_frame(uint8_t command, const SamRequest& q) {
    Frame f{kClassUltralight, command};
    f << q.p1 << q.p2 << q.length << bytes(q.data, q.length);
    return f;
}

// Authenticate and WriteKeyFromSAM differ only in their command byte and name.
ResultCode ultralight_c(uint8_t command, const char* name, SamRequest q, uint8_t* StatusCard, uint16_t* StatusSam) {
    Command cmd{"%s( )", name};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (q.length > kMaxSamData) return cmd.finish(RCPL_InvalidParameter);
    if (q.length && !q.data) return cmd.finish(RCPL_Fail);
    const std::string input = cmd.tracing() ? dump(q.data, q.length) : std::string();
    cmd.trace("%s(%02X, %02X, %02X, %s, ...)", name, q.p1, q.p2, q.length, input.c_str());

    const bool all = StatusCard && StatusSam;
    const ResultCode rc = unpack_status_reply(cmd.exchange(sam_frame(command, q)), nxp::kMinLen, [&](Unpack& u) {
        const uint8_t card = u.status8(kStatusAt, all ? StatusCard : nullptr);
        const uint16_t sam = u.status16(kStatusSamAt, all ? StatusSam : nullptr);
        return card == kTagDone && sam == kSamDone;
    });
    if (rc != RCPL_Ok) return cmd.finish(rc);
    if (all) cmd.trace("%s(%02X, %02X, %02X, %s, %02X, %04X)", name, q.p1, q.p2, q.length, input.c_str(), *StatusCard,
                       *StatusSam);
    return cmd.finish(RCPL_Ok);
}

}  // namespace
}  // namespace tavcpl

using namespace tavcpl;

// ---------------------------------------------------------- Ultralight

extern "C" CPL_EXPORT ResultCode CPL_CDECL MFUL_Identify(uint8_t IdentifyParam, uint8_t* Status) {
    Command cmd{"MFUL_Identify( )"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    cmd.trace("MFUL_Identify(%02X ,...)", IdentifyParam);

    Frame f{kClassUltralight, kCmdIdentify};
    f << IdentifyParam;
    const bool all = Status != nullptr;
    const ResultCode rc = tag_status_reply(cmd.exchange(f), all, Status, [](Unpack&) {});
    if (rc != RCPL_Ok) return cmd.finish(rc);
    if (all) cmd.trace("MFUL_Identify(%02X, %02X)", IdentifyParam, *Status);
    return cmd.finish(RCPL_Ok);
}

// Data: up to 250 bytes; DataLength: the bytes written to it.
extern "C" CPL_EXPORT ResultCode CPL_CDECL MFUL_Read(uint8_t Page, uint8_t ReadParam, uint8_t* Status,
                                                     uint8_t* DataLength, uint8_t* Data) {
    Command cmd{"MFUL_Read( )"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    cmd.trace("MFUL_Read(%02X ,%02X, ...)", Page, ReadParam);

    Frame f{kClassUltralight, kCmdRead};
    f << Page << ReadParam;
    const bool all = Status && DataLength && Data;
    const TagReply t = tag_data_reply(cmd.exchange(f), all, Status, DataLength, Data);
    if (t.rc != RCPL_Ok) return cmd.finish(t.rc);
    if (all && cmd.tracing())
        cmd.trace("MFUL_Read(%02X ,%02X, %02X, %02X, %s)", Page, ReadParam, *Status, *DataLength,
                  trace::hex(Data, *DataLength).c_str());
    return cmd.finish(RCPL_Ok);
}

// WriteLength 0 to 250. Data: up to 250 bytes; DataLength: the bytes written to it.
extern "C" CPL_EXPORT ResultCode CPL_CDECL MFUL_Write(uint8_t Page, uint8_t WriteLength, const uint8_t* WriteData,
                                                      uint8_t* Status, uint8_t* DataLength, uint8_t* Data) {
    Command cmd{"MFUL_Write( )"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (WriteLength > kMaxWriteLength) return cmd.finish(RCPL_InvalidParameter);
    if (WriteLength && !WriteData) return cmd.finish(RCPL_Fail);
    const bool secret = writes_secret(Page, WriteLength);
    cmd.conceal(secret);
    cmd.trace("MFUL_Write(%02X, %02X, %s, ...)", Page, WriteLength, dump_or_mask(WriteData, WriteLength, secret).c_str());

    Frame f{kClassUltralight, kCmdWrite};
    f << Page << WriteLength << bytes(WriteData, WriteLength);
    const bool all = Status && DataLength && Data;
    const TagReply t = tag_data_reply(cmd.exchange(f), all, Status, DataLength, Data);
    if (t.rc != RCPL_Ok) return cmd.finish(t.rc);
    if (all && cmd.tracing())
        cmd.trace("MFUL_Write(%02X, %02X, ..., %02X, %02X, %s)", Page, WriteLength, *Status, *DataLength,
                  dump_or_mask(Data, *DataLength, secret).c_str());
    return cmd.finish(RCPL_Ok);
}

// --------------------------------------------------------- Ultralight C

// SamData: SamDataLength bytes, 0 to 249.
extern "C" CPL_EXPORT ResultCode CPL_CDECL MFULC_Authenticate(uint8_t SamParam1, uint8_t SamParam2,
                                                              uint8_t SamDataLength, const uint8_t* SamData,
                                                              uint8_t* StatusCard, uint16_t* StatusSam) {
    return ultralight_c(kCmdAuthenticateC, "MFULC_Authenticate", {SamParam1, SamParam2, SamDataLength, SamData},
                        StatusCard, StatusSam);
}

// The key goes from the SAM to the tag; it never passes the host.
extern "C" CPL_EXPORT ResultCode CPL_CDECL MFULC_WriteKeyFromSAM(uint8_t SamParam1, uint8_t SamParam2,
                                                                 uint8_t SamDataLength, const uint8_t* SamData,
                                                                 uint8_t* StatusCard, uint16_t* StatusSam) {
    return ultralight_c(kCmdWriteKeyFromSam, "MFULC_WriteKeyFromSAM", {SamParam1, SamParam2, SamDataLength, SamData},
                        StatusCard, StatusSam);
}

// ------------------------------------------------------- Ultralight EV1

// Password: 4 bytes, sent in the order given; PACK: 2 bytes.
extern "C" CPL_EXPORT ResultCode CPL_CDECL MFULEV1_PasswordAuthenticate(const uint8_t* Password, uint8_t* Status,
                                                                        uint8_t* PACK) {
    Command cmd{Secret{}, "MFULEV1_PasswordAuthenticate( )"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!Password) return cmd.finish(RCPL_Fail);
    cmd.trace("MFULEV1_PasswordAuthenticate(%s, ...)", kMaskedPassword);

    Frame f{kClassUltralight, kCmdPasswordAuthenticate};
    f << bytes(Password, kPasswordSize);
    const bool all = Status && PACK;
    const ResultCode rc = tag_status_reply(cmd.exchange(f), all, Status, [&](Unpack& u) {
        u.copy(kPackAt, kPackSize, all ? PACK : nullptr, kPackSize);
    });
    if (rc != RCPL_Ok) return cmd.finish(rc);
    if (all) cmd.trace("MFULEV1_PasswordAuthenticate(%s, %02X, ** **)", kMaskedPassword, *Status);
    return cmd.finish(RCPL_Ok);
}

// CounterValue: the 24-bit counter.
extern "C" CPL_EXPORT ResultCode CPL_CDECL MFULEV1_ReadCounter(uint8_t CounterNum, uint8_t* Status,
                                                               uint32_t* CounterValue) {
    Command cmd{"MFULEV1_ReadCounter( )"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    cmd.trace("MFULEV1_ReadCounter(%02X, ...)", CounterNum);

    Frame f{kClassUltralight, kCmdReadCounter};
    f << CounterNum;
    const bool all = Status && CounterValue;
    const ResultCode rc = tag_status_reply(cmd.exchange(f), all, Status, [&](Unpack& u) {
        // most significant byte first
        if (u.need(kCounterAt, 3) && u.writing() && all) {
            const Reply& r = u.reply();
            *CounterValue = uint32_t(r[kCounterAt]) << 16 | uint32_t(r[kCounterAt + 1]) << 8 | r[kCounterAt + 2];
        }
    });
    if (rc != RCPL_Ok) return cmd.finish(rc);
    if (all) cmd.trace("MFULEV1_ReadCounter(%02X, %02X, %u)", CounterNum, *Status, *CounterValue);
    return cmd.finish(RCPL_Ok);
}

// IncrValue: its low 24 bits are added.
extern "C" CPL_EXPORT ResultCode CPL_CDECL MFULEV1_IncrementCounter(uint8_t CounterNum, uint32_t IncrValue,
                                                                    uint8_t* Status) {
    Command cmd{"MFULEV1_IncrementCounter( )"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    cmd.trace("MFULEV1_IncrementCounter(%02X, %u ...)", CounterNum, IncrValue);

    Frame f{kClassUltralight, kCmdIncrementCounter};
    f << CounterNum << be24(IncrValue);
    const bool all = Status != nullptr;
    const ResultCode rc = tag_status_reply(cmd.exchange(f), all, Status, [](Unpack&) {});
    if (rc != RCPL_Ok) return cmd.finish(rc);
    if (all) cmd.trace("MFULEV1_IncrementCounter(%02X, %u, %02X)", CounterNum, IncrValue, *Status);
    return cmd.finish(RCPL_Ok);
}

// Data: up to 250 bytes (an EV1 tag answers 8); DataLength: the bytes written to it.
extern "C" CPL_EXPORT ResultCode CPL_CDECL MFULEV1_GetVersion(uint8_t* Status, uint8_t* DataLength, uint8_t* Data) {
    Command cmd{"MFULEV1_GetVersion( )"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    cmd.trace("MFULEV1_GetVersion(...)");

    Frame f{kClassUltralight, kCmdGetVersion};
    const bool all = Status && DataLength && Data;
    const TagReply t = tag_data_reply(cmd.exchange(f), all, Status, DataLength, Data);
    if (t.rc != RCPL_Ok) return cmd.finish(t.rc);
    if (all && cmd.tracing())
        cmd.trace("MFULEV1_GetVersion(%02X, %d,%s)", *Status, *DataLength, trace::hex(Data, *DataLength).c_str());
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_CDECL MFULEV1_CheckTearingEvent(uint8_t CounterNum, uint8_t* Status,
                                                                     uint8_t* TearingFlag) {
    Command cmd{"MFULEV1_CheckTearingEvent( )"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    cmd.trace("MFULEV1_CheckTearingEvent(%02X, ...)", CounterNum);

    Frame f{kClassUltralight, kCmdCheckTearingEvent};
    f << CounterNum;
    const bool all = Status && TearingFlag;
    const ResultCode rc = tag_status_reply(cmd.exchange(f), all, Status,
                                           [&](Unpack& u) { u.byte(kTearingFlagAt, all ? TearingFlag : nullptr); });
    if (rc != RCPL_Ok) return cmd.finish(rc);
    if (all) cmd.trace("MFULEV1_CheckTearingEvent(%02X, %02X, %02X)", CounterNum, *Status, *TearingFlag);
    return cmd.finish(RCPL_Ok);
}

// SamData: SamDataLength bytes (0 to 249), the diversification input.
// Password: 4 bytes; PACK: 2 bytes, both derived by the SAM.
extern "C" CPL_EXPORT ResultCode CPL_CDECL MFULEV1_CreateDiversifiedPasswordandPACK(
    uint8_t SamParam1, uint8_t SamParam2, uint8_t SamDataLength, const uint8_t* SamData, uint16_t* Status,
    uint8_t* Password, uint8_t* PACK) {
    Command cmd{Secret{}, "MFULEV1_CreateDiversifiedPasswordandPACK( )"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (SamDataLength > kMaxSamData) return cmd.finish(RCPL_InvalidParameter);
    if (SamDataLength && !SamData) return cmd.finish(RCPL_Fail);
    const std::string input = cmd.tracing() ? dump(SamData, SamDataLength) : std::string();
    cmd.trace("MFULEV1_CreateDiversifiedPasswordandPACK(%02X, %02X, %02X, %s, ...)", SamParam1, SamParam2,
              SamDataLength, input.c_str());

    const bool all = Status && Password && PACK;
    const Frame f = sam_frame(kCmdCreatePassword, {SamParam1, SamParam2, SamDataLength, SamData});
    const ResultCode rc = unpack_status_then(cmd.exchange(f), nxp::kMinLen, kStatusAt, all ? Status : nullptr,
                                             kSamDone, [&](Unpack& u) {
                                                 u.copy(kPasswordAt, kPasswordSize, all ? Password : nullptr,
                                                        kPasswordSize);
                                                 u.copy(kCreatedPackAt, kPackSize, all ? PACK : nullptr, kPackSize);
                                             });
    if (rc != RCPL_Ok) return cmd.finish(rc);
    if (all)
        cmd.trace("MFULEV1_CreateDiversifiedPasswordandPACK(%02X, %02X, %02X, %s, %04X, ** ** ** **, ** **)",
                  SamParam1, SamParam2, SamDataLength, input.c_str(), *Status);
    return cmd.finish(RCPL_Ok);
}
