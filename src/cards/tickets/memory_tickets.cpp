// Memory tickets of the three families the coupler serves: the listed
// tickets (VLT9B_ and VLT9x_, the latter with writes and SAM-backed
// authentication) and the single activated ticket (VLT_). The coupler runs
// the ticket protocol; a call packs its arguments, and hands back the
// ticket's data and status byte without judging them.
//
// VLT9B_ and VLT9x_ calls of the same name send the same frame: one body
// each, with the family's texts.
#include <string>

#include "cards/tickets/tickets.h"
#include "link/command.h"
#include "link/trace.h"

namespace tavcpl::tickets {
namespace {

constexpr uint8_t kCmdActive = 0x01;
constexpr uint8_t kCmdRead = 0x02;
constexpr uint8_t kCmdUpdate = 0x03;
constexpr uint8_t kCmdRelease = 0x04;
constexpr uint8_t kCmdList = 0x20;
constexpr uint8_t kCmdSelect = 0x21;
constexpr uint8_t kCmdListedRead = 0x22;
constexpr uint8_t kCmdListedUpdate = 0x23;
constexpr uint8_t kCmdHalt = 0x24;
constexpr uint8_t kCmdWrite = 0x26;
constexpr uint8_t kCmdAuthenticate = 0x27;
constexpr uint8_t kCmdWriteKey = 0x28;

// Answer sizes: a read, an update and the list need one byte beyond the
// status; a selection and an activation may carry the status alone.
constexpr uint8_t kReadMinLen = 5;
constexpr uint8_t kSelectMinLen = 4;
constexpr uint8_t kListMinLen = 5;
constexpr uint8_t kSamMinLen = 4;

// Room the header documents for the caller's buffers.
constexpr size_t kDataRoom = 251;
constexpr size_t kSerialsRoom = 250;
constexpr size_t kSamRoom = 255;
constexpr size_t kSerialSize = 2;

// Payload bytes ahead of the caller's data: the address and the count.
constexpr size_t kWriteFrame = 2;

struct WriteTexts {
    const char* entry;   // add, count, the dump of the bytes to write
    const char* result;  // the same, the dump of dataRead, the status
};

// The texts of the five calls both listed families have.
struct TwinTexts {
    const char* haltEntry;     // param
    const char* haltResult;    // param, status
    const char* listEntry;     // RFU
    const char* listResult;    // RFU, nb tickets, serial dump, status
    const char* readEntry;     // add, nb
    const char* readResult;    // add, nb, data dump, status
    const char* selectEntry;   // the two serial bytes
    const char* selectResult;  // the same, the serial bytes read, status
    WriteTexts update;
};

constexpr TwinTexts kVlt9b{
    "VLT9B_Halt(%02X)",
    "VLT9B_Halt(param:%02X / status:%d )",
    "VLT9B_List(RFU:%d)",
    "VLT9B_List(RFU:%d / nb tickets:%d, serial numbers:%s, Status:%02X)",
    "VLT9B_Read(%d,%d )",
    "VLT9B_Read(add:%d, nb:%d / dataRead:%s, Status:%02X, )",
    "VLT9B_Select(%02X%02X)",
    "VLT9B_Select(serialNumber:%02X%02X / serialNumberRead:%s, Status:%02X)",
    {"VLT9B_Update(%d, %d, %s)", "VLT9B_Update(add:%d ,bnBytes:%d ,dataToWrite:%s / dataRead:%s, status:%d)"},
};

constexpr TwinTexts kVlt9x{
    "VLT9x_Halt(%02X)",
    "VLT9x_Halt(param:%02X / status:%d )",
    "VLT9x_List(RFU:%d)",
    "VLT9x_List(RFU:%d / nb tickets:%d, serial numbers:%s, Status:%02X)",
    "VLT9x_Read(%d,%d )",
    "VLT9x_Read(add:%d, nb:%d / dataRead:%s, Status:%02X, )",
    "VLT9x_Select(%02X%02X)",
    "VLT9x_Select(serialNumber:%02X%02X / serialNumberRead:%s, Status:%02X)",
    {"VLT9x_Update(%d, %d, %s)", "VLT9x_Update(add:%d ,bnBytes:%d ,dataToWrite:%s / dataRead:%s, status:%d)"},
};

constexpr WriteTexts kVlt9xWrite{
    "VLT9x_Write(%d, %d, %s)",
    "VLT9x_Write(add:%d ,nbBytes:%d ,dataToWrite:%s / dataRead:%s, status:%d)",
};

// The serial bytes a selection read, run together; only those the answer
// carried, so a short answer shows nothing of the caller's buffer.
std::string serial_text(const uint8_t* serial, size_t delivered) {
    std::string text;
    for (size_t i = 0; i < delivered && i < kSerialSize; ++i) text += trace::format("%02X", serial[i]);
    return text;
}

template <const TwinTexts& T>
ResultCode halt_ticket(uint8_t param, uint8_t* status) {
    Command cmd{T.haltEntry, param};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!status) return cmd.finish(RCPL_Fail);

    Frame f{kClassTickets, kCmdHalt};
    f << param;
    const ResultCode rc = unpack_status(cmd.exchange(f), status);
    if (rc != RCPL_Ok) return cmd.finish(rc);
    cmd.trace(T.haltResult, param, *status);
    return cmd.finish(RCPL_Ok);
}

template <const TwinTexts& T>
ResultCode list_tickets(uint8_t RFU, uint8_t* nbTickets, uint8_t* serialNumbers, uint8_t* Status) {
    Command cmd{T.listEntry, RFU};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!nbTickets || !serialNumbers || !Status) return cmd.finish(RCPL_Fail);

    Frame f{kClassTickets, kCmdList};
    f << RFU;
    const Reply r = cmd.exchange(f);
    size_t delivered = 0;
    const ResultCode rc = unpack_status_reply(r, kListMinLen, [&](Unpack& u) {
        u.status8(5, Status);
        u.byte(6, nbTickets);
        const size_t got = u.copy(7, r.len() - 5u, serialNumbers, kSerialsRoom);
        if (u.writing()) delivered = got;
        return true;
    });
    if (rc != RCPL_Ok) return cmd.finish(rc);
    if (cmd.tracing())
        cmd.trace(T.listResult, RFU, *nbTickets, trace::hex(serialNumbers, delivered).c_str(), *Status);
    return cmd.finish(RCPL_Ok);
}

template <const TwinTexts& T>
ResultCode read_ticket(uint8_t add, uint8_t nb, uint8_t* dataRead, uint8_t* Status) {
    Command cmd{T.readEntry, add, nb};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!dataRead || !Status) return cmd.finish(RCPL_Fail);

    Frame f{kClassTickets, kCmdListedRead};
    f << add << nb;
    size_t delivered = 0;
    const ResultCode rc = unpack_data(cmd.exchange(f), kReadMinLen, Status, dataRead, kDataRoom, delivered);
    if (rc != RCPL_Ok) return cmd.finish(rc);
    if (cmd.tracing()) cmd.trace(T.readResult, add, nb, trace::hex(dataRead, delivered).c_str(), *Status);
    return cmd.finish(RCPL_Ok);
}

template <const TwinTexts& T>
ResultCode select_ticket(const uint8_t* serialNumber, uint8_t* serialNumberRead, uint8_t* Status) {
    const uint8_t s0 = byte_or_zero(serialNumber, 0), s1 = byte_or_zero(serialNumber, 1);
    Command cmd{T.selectEntry, s0, s1};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!serialNumber || !serialNumberRead || !Status) return cmd.finish(RCPL_Fail);

    Frame f{kClassTickets, kCmdSelect};
    f << bytes(serialNumber, kSerialSize);
    size_t delivered = 0;
    const ResultCode rc =
        unpack_data(cmd.exchange(f), kSelectMinLen, Status, serialNumberRead, kDataRoom, delivered);
    if (rc != RCPL_Ok) return cmd.finish(rc);
    if (cmd.tracing())
        cmd.trace(T.selectResult, s0, s1, serial_text(serialNumberRead, delivered).c_str(), *Status);
    return cmd.finish(RCPL_Ok);
}

// Update and Write: the address, the count and the bytes; the ticket answers
// what it now holds. The texts are an argument: clang takes no member of a
// structure as a template argument.
ResultCode put_bytes(const WriteTexts& T, uint8_t command, uint8_t add, uint8_t n, const uint8_t* dataToWrite, uint8_t* dataRead,
                     uint8_t* status) {
    const std::string written = trace::on() && dataToWrite ? trace::hex(dataToWrite, n) : std::string();
    Command cmd{T.entry, add, n, written.c_str()};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!fits(kWriteFrame, n) || (n && !dataToWrite) || !dataRead || !status) return cmd.finish(RCPL_Fail);

    Frame f{kClassTickets, command};
    f << add << n << bytes(dataToWrite, n);
    size_t delivered = 0;
    const ResultCode rc = unpack_data(cmd.exchange(f), kReadMinLen, status, dataRead, kDataRoom, delivered);
    if (rc != RCPL_Ok) return cmd.finish(rc);
    if (cmd.tracing())
        cmd.trace(T.result, add, n, written.c_str(), trace::hex(dataRead, delivered).c_str(), *status);
    return cmd.finish(RCPL_Ok);
}

// The SAM-backed calls: [4] counts the status and the SAM's bytes, so a
// count of 0 announces no status and is malformed, as is a count whose
// bytes did not arrive.
ResultCode sam_answer(const Reply& r, uint8_t* status, uint8_t* dataSAMLength, uint8_t* dataSAM) {
    if (!r) return r.code();
    size_t n = 0;
    if (r.len() < kSamMinLen || !r.counted(4, 6, n, 1)) return RCPL_DataWrong;
    *status = r[5];
    *dataSAMLength = static_cast<uint8_t>(n);
    r.copy(6, n, dataSAM, kSamRoom);
    return RCPL_Ok;
}

}  // namespace
}  // namespace tavcpl::tickets

using namespace tavcpl;
using namespace tavcpl::tickets;

// ------------------------------------------------------------------ VLT9B_

extern "C" CPL_EXPORT ResultCode CPL_API VLT9B_Halt(uint8_t param, uint8_t* status) {
    return halt_ticket<kVlt9b>(param, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API VLT9B_List(uint8_t RFU, uint8_t* nbTickets, uint8_t* serialNumbers,
                                                    uint8_t* Status) {
    return list_tickets<kVlt9b>(RFU, nbTickets, serialNumbers, Status);
}

extern "C" CPL_EXPORT ResultCode CPL_API VLT9B_Read(uint8_t add, uint8_t nb, uint8_t* dataRead, uint8_t* Status) {
    return read_ticket<kVlt9b>(add, nb, dataRead, Status);
}

extern "C" CPL_EXPORT ResultCode CPL_API VLT9B_Select(const uint8_t* serialNumber, uint8_t* serialNumberRead,
                                                      uint8_t* Status) {
    return select_ticket<kVlt9b>(serialNumber, serialNumberRead, Status);
}

extern "C" CPL_EXPORT ResultCode CPL_API VLT9B_Update(uint8_t add, uint8_t bnBytes, const uint8_t* dataToWrite,
                                                      uint8_t* dataRead, uint8_t* status) {
    return put_bytes(kVlt9b.update, kCmdListedUpdate, add, bnBytes, dataToWrite, dataRead, status);
}

// ------------------------------------------------------------------ VLT9x_

extern "C" CPL_EXPORT ResultCode CPL_API VLT9x_Halt(uint8_t param, uint8_t* status) {
    return halt_ticket<kVlt9x>(param, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API VLT9x_List(uint8_t RFU, uint8_t* nbTickets, uint8_t* serialNumbers,
                                                    uint8_t* Status) {
    return list_tickets<kVlt9x>(RFU, nbTickets, serialNumbers, Status);
}

extern "C" CPL_EXPORT ResultCode CPL_API VLT9x_Read(uint8_t add, uint8_t nb, uint8_t* dataRead, uint8_t* Status) {
    return read_ticket<kVlt9x>(add, nb, dataRead, Status);
}

extern "C" CPL_EXPORT ResultCode CPL_API VLT9x_Select(const uint8_t* serialNumber, uint8_t* serialNumberRead,
                                                      uint8_t* Status) {
    return select_ticket<kVlt9x>(serialNumber, serialNumberRead, Status);
}

extern "C" CPL_EXPORT ResultCode CPL_API VLT9x_Update(uint8_t add, uint8_t bnBytes, const uint8_t* dataToWrite,
                                                      uint8_t* dataRead, uint8_t* status) {
    return put_bytes(kVlt9x.update, kCmdListedUpdate, add, bnBytes, dataToWrite, dataRead, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API VLT9x_Write(uint8_t add, uint8_t nbBytes, const uint8_t* dataToWrite,
                                                     uint8_t* dataRead, uint8_t* status) {
    return put_bytes(kVlt9xWrite, kCmdWrite, add, nbBytes, dataToWrite, dataRead, status);
}

extern "C" CPL_EXPORT ResultCode CPL_API VLT9x_Authenticate(uint8_t add, uint8_t kif_kref, uint8_t kvc_zero,
                                                            uint8_t* status, uint8_t* dataSAMLength,
                                                            uint8_t* dataSAM) {
    Command cmd{"VLT9x_Authenticate(%d, %d, %d)", add, kif_kref, kvc_zero};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!status || !dataSAMLength || !dataSAM) return cmd.finish(RCPL_Fail);

    Frame f{kClassTickets, kCmdAuthenticate};
    f << add << kif_kref << kvc_zero;
    const ResultCode rc = sam_answer(cmd.exchange(f), status, dataSAMLength, dataSAM);
    if (rc != RCPL_Ok) return cmd.finish(rc);
    if (cmd.tracing())
        cmd.trace("VLT9x_Authenticate(add:%d ,kif_kref:%d ,kvc_zero:%d / status:%d, dataSAMLength:%d, dataSAM:%s)",
                  add, kif_kref, kvc_zero, *status, *dataSAMLength, trace::hex(dataSAM, *dataSAMLength).c_str());
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API VLT9x_WriteKey(uint8_t kif_kref, uint8_t kvc_zero, uint8_t* status,
                                                        uint8_t* dataSAMLength, uint8_t* dataSAM) {
    Command cmd{"VLT9x_WriteKey(%d, %d)", kif_kref, kvc_zero};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!status || !dataSAMLength || !dataSAM) return cmd.finish(RCPL_Fail);

    Frame f{kClassTickets, kCmdWriteKey};
    f << kif_kref << kvc_zero;
    const ResultCode rc = sam_answer(cmd.exchange(f), status, dataSAMLength, dataSAM);
    if (rc != RCPL_Ok) return cmd.finish(rc);
    if (cmd.tracing())
        cmd.trace("VLT9x_WriteKey(kif_kref:%d ,kvc_zero:%d / status:%d, dataSAMLength:%d, dataSAM:%s)", kif_kref,
                  kvc_zero, *status, *dataSAMLength, trace::hex(dataSAM, *dataSAMLength).c_str());
    return cmd.finish(RCPL_Ok);
}

// -------------------------------------------------------------------- VLT_

extern "C" CPL_EXPORT ResultCode CPL_API VLT_Active(uint8_t* DATA, uint8_t* Status) {
    Command cmd{"VLT_Active"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!DATA || !Status) return cmd.finish(RCPL_Fail);

    Frame f{kClassTickets, kCmdActive};
    size_t delivered = 0;
    const ResultCode rc = unpack_data(cmd.exchange(f), kSelectMinLen, Status, DATA, kDataRoom, delivered);
    if (rc != RCPL_Ok) return cmd.finish(rc);
    if (cmd.tracing()) cmd.trace("VLT_Active(Status:%02X-DATA:%s)", *Status, trace::hex(DATA, delivered).c_str());
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API VLT_Read(uint8_t add, uint8_t nb, uint8_t* data, uint8_t* status) {
    Command cmd{"VLT_Read(%d , %d )", add, nb};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!data || !status) return cmd.finish(RCPL_Fail);

    Frame f{kClassTickets, kCmdRead};
    f << add << nb;
    size_t delivered = 0;
    const ResultCode rc = unpack_data(cmd.exchange(f), kReadMinLen, status, data, kDataRoom, delivered);
    if (rc != RCPL_Ok) return cmd.finish(rc);
    if (cmd.tracing()) cmd.trace("VLT_Read(%d , %d , %s )", add, nb, trace::hex(data, delivered).c_str());
    return cmd.finish(RCPL_Ok);
}

// The two blocks go one after the other, each n bytes long.
extern "C" CPL_EXPORT ResultCode CPL_API VLT_Update(uint8_t add, uint8_t n, const uint8_t* block1,
                                                    const uint8_t* block2, uint8_t* dataRead, uint8_t* status) {
    Command cmd{"VLT_Update(%d , %d )", add, n};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!fits(kWriteFrame, 2u * n) || (n && (!block1 || !block2)) || !dataRead || !status)
        return cmd.finish(RCPL_Fail);

    Frame f{kClassTickets, kCmdUpdate};
    f << add << n << bytes(block1, n) << bytes(block2, n);
    size_t delivered = 0;
    const ResultCode rc = unpack_data(cmd.exchange(f), kReadMinLen, status, dataRead, kDataRoom, delivered);
    if (rc != RCPL_Ok) return cmd.finish(rc);
    if (cmd.tracing())
        cmd.trace("VLT_Update(%d , %d , %s, %s )", add, n, trace::hex(status, 1).c_str(),
                  trace::hex(dataRead, delivered).c_str());
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API VLT_Release(uint8_t param, uint8_t* status) {
    Command cmd{"VLT_Release(%d)", param};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!status) return cmd.finish(RCPL_Fail);

    Frame f{kClassTickets, kCmdRelease};
    f << param;
    const ResultCode rc = unpack_status(cmd.exchange(f), status);
    if (rc != RCPL_Ok) return cmd.finish(rc);
    if (cmd.tracing()) cmd.trace("VLT_Release(Status: %s )", trace::hex(status, 1).c_str());
    return cmd.finish(RCPL_Ok);
}
