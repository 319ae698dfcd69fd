// SRx tickets: memory in blocks, reached by byte address or block number.
// The caller names the layout with SrxType, and the address, block and
// count arguments are checked against it before anything is sent; a type
// the library does not know is sent unchecked.
//
//   answer   01 LEN 06 cmd n status data…      n counts the status and the data
//
// The count byte goes to the caller as it came; the data it announces must
// have arrived.
#include <iterator>
#include <string>

#include "cards/tickets/tickets.h"
#include "link/command.h"
#include "link/trace.h"

namespace tavcpl::tickets {
namespace {

constexpr uint8_t kCmdActive = 0x31;
constexpr uint8_t kCmdReadBlock = 0x32;
constexpr uint8_t kCmdWriteBlock = 0x33;
constexpr uint8_t kCmdRelease = 0x34;
constexpr uint8_t kCmdRead = 0x35;
constexpr uint8_t kCmdWrite = 0x36;

constexpr uint8_t kMinLen = 3;
constexpr size_t kCountAt = 4;
constexpr size_t kStatusAt = 5;
constexpr size_t kChipTypeAt = 6;
constexpr size_t kDataAt = 6;
constexpr size_t kActiveDataAt = 7;

constexpr size_t kDataRoom = 254;
constexpr size_t kActiveDataRoom = 253;

// The block that holds the byte addresses 1020 to 1023.
constexpr uint8_t kSystemBlock = 0xFF;
constexpr uint16_t kSystemFirst = 1020;
constexpr uint16_t kSystemLast = 1023;
constexpr size_t kUncheckedBlockSize = 4;

// Payload bytes ahead of the caller's data.
constexpr size_t kWriteFrame = 3;       // address low, address high, count
constexpr size_t kWriteBlockFrame = 2;  // block, count

// A layout the caller can name: 16 blocks of 2 bytes; 16 blocks of 4 bytes
// and the system block; 128 blocks of 4 bytes and the system block.
struct Layout {
    uint16_t lastAddress;
    uint8_t readMax;  // bytes one read by address may ask for
    uint8_t lastBlock;
    uint8_t blocksMax;  // blocks one block call may ask for
    uint8_t blockSize;
    bool systemBlock;
};

constexpr Layout kLayouts[] = {
    {31, 32, 15, 16, 2, false},
    {63, 64, 15, 16, 4, true},
    {511, 240, 127, 60, 4, true},
};

const Layout* layout_of(uint8_t srxType) {
    return srxType < std::size(kLayouts) ? &kLayouts[srxType] : nullptr;
}

bool address_ok(const Layout* l, uint16_t address) {
    if (!l) return true;
    return address <= l->lastAddress || (l->systemBlock && address >= kSystemFirst && address <= kSystemLast);
}

bool read_count_ok(const Layout* l, uint8_t count) { return !l || (count >= 1 && count <= l->readMax); }

bool block_ok(const Layout* l, uint8_t block) {
    return !l || block <= l->lastBlock || (l->systemBlock && block == kSystemBlock);
}

bool block_count_ok(const Layout* l, uint8_t count) { return !l || (count >= 1 && count <= l->blocksMax); }

// The block calls, reads and writes alike: the first block and the count.
bool blocks_ok(const Layout* l, uint8_t block, uint8_t count) { return block_ok(l, block) && block_count_ok(l, count); }

size_t block_size(const Layout* l) { return l ? l->blockSize : kUncheckedBlockSize; }

// The answer of the reads and writes: the count byte, the status, and the
// count less one data bytes.
ResultCode unpack_counted(const Reply& r, uint8_t* countByte, uint8_t* status, uint8_t* data) {
    return unpack_status_reply(r, kMinLen, [&](Unpack& u) {
        const uint8_t n = u.byte(kCountAt, countByte);
        u.status8(kStatusAt, status);
        if (n > 1) u.copy(kDataAt, n - 1u, data, kDataRoom);
        return true;
    });
}

ResultCode finish_counted(Command& cmd, const Reply& r, const char* name, uint8_t* countByte, uint8_t* status,
                          uint8_t* data) {
    const ResultCode rc = unpack_counted(r, countByte, status, data);
    if (rc != RCPL_Ok) return cmd.finish(rc);
    if (cmd.tracing()) cmd.trace("%s(Status: %02X)", name, *status);
    return cmd.finish(RCPL_Ok);
}

}  // namespace
}  // namespace tavcpl::tickets

using namespace tavcpl;
using namespace tavcpl::tickets;

extern "C" CPL_EXPORT ResultCode CPL_API SRX_Active(uint8_t* Status, uint8_t* ChipType, uint8_t* data) {
    Command cmd{"SR_Active"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!Status || !ChipType || !data) return cmd.finish(RCPL_Fail);

    Frame f{kClassTickets, kCmdActive};
    const ResultCode rc = unpack_status_reply(cmd.exchange(f), kMinLen, [&](Unpack& u) {
        const uint8_t n = u.reply()[kCountAt];
        u.status8(kStatusAt, Status);
        u.byte(kChipTypeAt, ChipType);
        if (n > 2) u.copy(kActiveDataAt, n - 2u, data, kActiveDataRoom);
        return true;
    });
    if (rc != RCPL_Ok) return cmd.finish(rc);
    if (cmd.tracing()) cmd.trace("SR_Active(Status: %02X, ChipType: %02X)", *Status, *ChipType);
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API SRX_Read(uint16_t address, uint8_t count, uint8_t SrxType,
                                                  uint8_t* countByte, uint8_t* Status, uint8_t* data) {
    Command cmd{"SRX_Read"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    const Layout* l = layout_of(SrxType);
    if (!address_ok(l, address) || !read_count_ok(l, count)) return cmd.finish(RCPL_InvalidParameter);
    if (!countByte || !Status || !data) return cmd.finish(RCPL_Fail);

    Frame f{kClassTickets, kCmdRead};
    f << le16(address) << count;
    return finish_counted(cmd, cmd.exchange(f), "SRX_Read", countByte, Status, data);
}

extern "C" CPL_EXPORT ResultCode CPL_API SRX_ReadBlock(uint8_t block, uint8_t count, uint8_t SrxType,
                                                       uint8_t* countByte, uint8_t* Status, uint8_t* data) {
    Command cmd{"SRX_ReadBlock"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    const Layout* l = layout_of(SrxType);
    if (!blocks_ok(l, block, count)) return cmd.finish(RCPL_InvalidParameter);
    if (!countByte || !Status || !data) return cmd.finish(RCPL_Fail);

    Frame f{kClassTickets, kCmdReadBlock};
    f << block << count;
    return finish_counted(cmd, cmd.exchange(f), "SRX_ReadBlock", countByte, Status, data);
}

// The byte count is the ticket's business, but it must fit the frame.
extern "C" CPL_EXPORT ResultCode CPL_API SRX_Write(uint16_t address, uint8_t count, const uint8_t* dataToWrite,
                                                   uint8_t SrxType, uint8_t* countByte, uint8_t* Status,
                                                   uint8_t* data) {
    Command cmd{"SRX_Write"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!address_ok(layout_of(SrxType), address)) return cmd.finish(RCPL_InvalidParameter);
    if (!fits(kWriteFrame, count) || (count && !dataToWrite) || !countByte || !Status || !data)
        return cmd.finish(RCPL_Fail);

    Frame f{kClassTickets, kCmdWrite};
    f << le16(address) << count << bytes(dataToWrite, count);
    return finish_counted(cmd, cmd.exchange(f), "SRX_Write", countByte, Status, data);
}

// count blocks of the layout's block size; an unchecked type takes 4-byte
// blocks, and a count whose bytes would not fit the frame is refused.
extern "C" CPL_EXPORT ResultCode CPL_API SRX_WriteBlock(uint8_t block, uint8_t count, const uint8_t* dataToWrite,
                                                        uint8_t SrxType, uint8_t* countByte, uint8_t* Status,
                                                        uint8_t* data) {
    Command cmd{"SRX_WriteBlock"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    const Layout* l = layout_of(SrxType);
    if (!blocks_ok(l, block, count)) return cmd.finish(RCPL_InvalidParameter);
    const size_t length = size_t(count) * block_size(l);
    if (!fits(kWriteBlockFrame, length) || (length && !dataToWrite) || !countByte || !Status || !data)
        return cmd.finish(RCPL_Fail);

    Frame f{kClassTickets, kCmdWriteBlock};
    f << block << count << bytes(dataToWrite, length);
    return finish_counted(cmd, cmd.exchange(f), "SRX_WriteBlock", countByte, Status, data);
}

// The parameter is reserved: only 0 is sent.
extern "C" CPL_EXPORT ResultCode CPL_API SRX_Release(uint8_t parameter, uint8_t* Status) {
    Command cmd{"SRX_Release"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (parameter != 0) return cmd.finish(RCPL_InvalidParameter);
    if (!Status) return cmd.finish(RCPL_Fail);

    Frame f{kClassTickets, kCmdRelease};
    f << uint8_t{0x00};
    const ResultCode rc = unpack_status(cmd.exchange(f), Status);
    if (rc != RCPL_Ok) return cmd.finish(rc);
    if (cmd.tracing()) cmd.trace("SRX_Release(Status: %02X)", *Status);
    return cmd.finish(RCPL_Ok);
}
