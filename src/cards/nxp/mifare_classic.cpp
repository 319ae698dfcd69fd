// MIFARE Classic 1K and 4K cards through the coupler's own key store. The
// coupler authenticates and talks to the card itself; a card command names
// its key by A/B and store slot, and the only keys that ever travel are the
// ones loaded into the store and the new keys of a sector trailer.
//
// Every reply reads: [4] not used, [5] the card status (handed back as it
// is: a refused authentication is still RCPL_Ok), then the command's fields.
// Fields the reply does not hold read as 0, and data is copied only as far
// as the reply goes.
#include <cstring>
#include <string>

#include "cards/nxp/nxp.h"
#include "link/command.h"
#include "link/unpack.h"
#include "link/trace.h"

namespace tavcpl {
namespace {

using nxp::answered;
using nxp::byte_or_zero;
using nxp::kClassMifare;
using nxp::mifare_key_type_ok;
using nxp::mifare_value_block;

constexpr uint8_t kCmdLoadKey = 0x01;
constexpr uint8_t kCmdSelect = 0x02;
constexpr uint8_t kCmdChangeKey = 0x03;
constexpr uint8_t kCmdDetect = 0x04;
constexpr uint8_t kCmdAuthenticate = 0x05;
constexpr uint8_t kCmdReadBlock = 0x06;
constexpr uint8_t kCmdReadSector = 0x07;
constexpr uint8_t kCmdWriteBlock = 0x08;
constexpr uint8_t kCmdHalt = 0x09;
constexpr uint8_t kCmdIncrement = 0x0A;
constexpr uint8_t kCmdDecrement = 0x0B;
constexpr uint8_t kCmdBackUpRestore = 0x0C;
constexpr uint8_t kCmdReadMultiple = 0x0D;
constexpr uint8_t kCmdSimpleWrite = 0x0E;
constexpr uint8_t kCmdReadSectorData = 0x0F;
constexpr uint8_t kCmdWriteSectorData = 0x10;

// Sub-commands of the key load: a key for a numbered slot, sent in order, or
// the key of the last slot, sent last byte first.
constexpr uint8_t kLoadKeyIndexed = 0x06;
constexpr uint8_t kLoadKeyLast = 0x0B;

constexpr uint8_t kLastKeyIndex = 31;
constexpr uint8_t kAnyKeyIndex = 0xFF;  // the authentication and the key load also take it
constexpr uint8_t kSectorCount = 40;

constexpr size_t kKeySize = 6;
constexpr size_t kAccessBitsSize = 4;
constexpr size_t kSerialSize = 4;
constexpr size_t kBlockSize = 16;
constexpr size_t kValueSize = 4;
constexpr size_t kSectorSize = 64;           // what a sector read returns: four blocks
constexpr size_t kSmallSectorData = 48;      // the data blocks of a 4-block sector
constexpr size_t kLargeSectorData = 240;     // the data blocks of a 16-block sector
constexpr uint8_t kTypeClassic1K = 0x08;     // the card type whose sectors hold 48 data bytes
// The card types whose sector data is 240 bytes: a MIFARE Classic 4K, and
// the same memory on a smart card chip.
constexpr uint8_t kTypeClassic4K = 0x18;
constexpr uint8_t kTypeClassic4KOnChip = 0x38;
// A short reply carries at most 250 bytes from offset 6: 15 blocks.
constexpr uint8_t kMaxBlocksPerRead = 15;

// Reply offsets.
constexpr size_t kStatusAt = 5;
constexpr size_t kTypeAt = 6;
constexpr size_t kSerialAt = 7;
constexpr size_t kBlockDataAt = 6;
constexpr size_t kSectorDataAt = 11;

// Count bytes ahead of the payloads: the number of payload bytes after them.
constexpr uint8_t kCountSectorAccess = 0x03;   // key type, sector, key slot
constexpr uint8_t kCountBlock = 0x01;
constexpr uint8_t kCountBlockWrite = 0x11;
constexpr uint8_t kCountValue = 0x05;
constexpr uint8_t kCountTwoBlocks = 0x02;
constexpr uint8_t kCountChangeKey = 0x14;
constexpr uint8_t kCountLoadIndexed = 0x08;
constexpr uint8_t kCountLoadLast = 0x07;
constexpr uint8_t kCountWriteSmallSector = 0x33;
constexpr uint8_t kCountWriteLargeSector = 0xF3;

bool key_index_ok(uint8_t i) { return i <= kLastKeyIndex; }
bool key_index_or_any_ok(uint8_t i) { return i <= kLastKeyIndex || i == kAnyKeyIndex; }
bool sector_ok(uint8_t s) { return s < kSectorCount; }

// Back-up and restore stay inside one 4-block sector of the first 64 blocks.
bool backup_pair_ok(uint8_t from, uint8_t to) {
    auto data_block = [](uint8_t b) { return b >= 1 && b <= 63 && b % 4 != 3; };
    return data_block(from) && data_block(to) && from / 4 == to / 4;
}

std::string status_text(uint8_t status) { return trace::hex(&status, 1); }

// Status, card type and serial number, where a reply carries them.
struct CardId {
    uint8_t status, type;
    uint8_t serial[kSerialSize];
};

CardId card_id(const Reply& r) {
    CardId id{r[kStatusAt], r[kTypeAt], {}};
    for (size_t i = 0; i < kSerialSize; ++i) id.serial[i] = r[kSerialAt + i];
    return id;
}

// A value operation's result, least significant byte first on the wire.
uint32_t value_at(const Reply& r) {
    return uint32_t(r[kBlockDataAt]) | uint32_t(r[kBlockDataAt + 1]) << 8 | uint32_t(r[kBlockDataAt + 2]) << 16 |
           uint32_t(r[kBlockDataAt + 3]) << 24;
}

// What a sector read returns: four blocks, whatever the card.
size_t whole_sector(uint8_t) { return kSectorSize; }
// The data blocks alone: 48 bytes on a card that answers as a 1K card, 240
// on a 4K card, and none for a type whose size the caller cannot have been
// told: a caller's buffer is only known to hold what the header promises.
size_t sector_data(uint8_t type) {
    if (type == kTypeClassic1K) return kSmallSectorData;
    if (type == kTypeClassic4K || type == kTypeClassic4KOnChip) return kLargeSectorData;
    return 0;
}

// The card status of a command that went through.
constexpr uint8_t kCardDone = 0x00;

// The tail of every command that hands back the card status: the status,
// then whatever fields takes from the reply, then the result line. A status
// of 00 promises the fields: one that did not arrive is RCPL_DataWrong.
template <class Fields>
ResultCode status_reply(Command& cmd, const Reply& r, uint8_t* Status, const char* name, Fields fields) {
    const ResultCode rc = unpack_status_then(r, nxp::kMinLen, kStatusAt, Status, kCardDone, fields);
    if (rc != RCPL_Ok) return cmd.finish(rc);
    if (cmd.tracing()) cmd.trace("%s(Status: %s )", name, status_text(*Status).c_str());
    return cmd.finish(RCPL_Ok);
}

ResultCode status_reply(Command& cmd, const Reply& r, uint8_t* Status, const char* name) {
    return status_reply(cmd, r, Status, name, [](Unpack&) {});
}

// The same for the commands that also name the card: status, type and
// serial number.
template <class Fields>
ResultCode card_reply(Command& cmd, const Reply& r, uint8_t* Status, uint8_t* Type, uint8_t* NumSerie,
                      const char* name, Fields fields) {
    const ResultCode rc = unpack_status_reply(r, nxp::kMinLen, [&](Unpack& u) {
        const uint8_t status = u.status8(kStatusAt, Status);
        const uint8_t type = u.byte(kTypeAt, Type);
        u.copy(kSerialAt, kSerialSize, NumSerie, kSerialSize);
        fields(u, type);
        return status == kCardDone;
    });
    if (rc != RCPL_Ok) return cmd.finish(rc);
    const CardId id = card_id(r);
    if (cmd.tracing())
        cmd.trace("%s(Status: %s, Type : %02x, NumSerie :  %02x %02x %02x %02x)", name,
                  status_text(id.status).c_str(), id.type, id.serial[0], id.serial[1], id.serial[2], id.serial[3]);
    return cmd.finish(RCPL_Ok);
}

ResultCode card_reply(Command& cmd, const Reply& r, uint8_t* Status, uint8_t* Type, uint8_t* NumSerie,
                      const char* name) {
    return card_reply(cmd, r, Status, Type, NumSerie, name, [](Unpack&, uint8_t) {});
}

// ReadSector and ReadSectorData differ only in their command byte, their
// name and how many bytes of the sector they deliver.
ResultCode read_sector(uint8_t command, const char* name, uint8_t KeyAorB, uint8_t NumSector, uint8_t KeyIndex,
                       uint8_t* Status, uint8_t* Type, uint8_t* NumSerie, uint8_t* Data,
                       size_t (*dataSize)(uint8_t type)) {
    Command cmd{"%s(NumSector : %02X)", name, NumSector};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!mifare_key_type_ok(KeyAorB) || !key_index_ok(KeyIndex) || !sector_ok(NumSector))
        return cmd.finish(RCPL_InvalidParameter);
    if (!Status || !Type || !NumSerie || !Data) return cmd.finish(RCPL_Fail);

    Frame f{kClassMifare, command};
    f << kCountSectorAccess << KeyAorB << NumSector << KeyIndex;
    return card_reply(cmd, cmd.exchange(f), Status, Type, NumSerie, name, [&](Unpack& u, uint8_t type) {
        // the length follows the type in this very reply, not the sector number
        const size_t length = dataSize(type);
        if (length == 0) u.absent();
        else u.copy(kSectorDataAt, length, Data, length);
    });
}

// IncrementValue and DecrementValue differ only in their command byte and
// their texts; each writes its own call line.
ResultCode change_value(Command& cmd, uint8_t command, const char* name, uint8_t NumBlock, const uint8_t* Value,
                        uint32_t* ResultValue, uint8_t* Status) {
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!mifare_value_block(NumBlock)) return cmd.finish(RCPL_InvalidParameter);
    if (!Value || !ResultValue || !Status) return cmd.finish(RCPL_Fail);

    Frame f{kClassMifare, command};
    f << kCountValue << NumBlock << bytes(Value, kValueSize);
    return status_reply(cmd, cmd.exchange(f), Status, name, [&](Unpack& u) {
        if (u.need(kBlockDataAt, kValueSize) && u.writing()) *ResultValue = value_at(u.reply());
    });
}

}  // namespace
}  // namespace tavcpl

using namespace tavcpl;

// ------------------------------------------------------------ the card

extern "C" CPL_EXPORT ResultCode CPL_API MIFARE_Detect(uint8_t* Status, uint8_t* Type, uint8_t* NumSerie) {
    Command cmd{"MIFARE_Detect"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!Status || !Type || !NumSerie) return cmd.finish(RCPL_Fail);

    Frame f{kClassMifare, kCmdDetect};
    return card_reply(cmd, cmd.exchange(f), Status, Type, NumSerie, "MIFARE_Detect");
}

extern "C" CPL_EXPORT ResultCode CPL_API MIFARE_Halt(void) {
    Command cmd{"MIFARE_Halt"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);

    Frame f{kClassMifare, kCmdHalt};
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());
    if (!answered(r)) return cmd.finish(RCPL_DataWrong);
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API MIFARE_Select(const uint8_t* serialNumber, uint8_t serialLength,
                                                       uint8_t* Status, uint8_t* serialNumberOut) {
    // the input is dumped for the trace alone, and only when there is one to read
    std::string input;
    if (trace::on() && serialNumber) input = trace::hex(serialNumber, serialLength);
    Command cmd{"MIFARE_Select(serialNumber : %s)", input.c_str()};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!serialNumber) return cmd.finish(RCPL_Fail);
    // the serial number is the whole payload of a short frame
    if (serialLength > kShortPayloadMax) return cmd.finish(RCPL_InvalidParameter);
    if (!Status || (serialLength && !serialNumberOut)) return cmd.finish(RCPL_Fail);

    Frame f{kClassMifare, kCmdSelect};
    f << bytes(serialNumber, serialLength);
    size_t copied = 0;
    const ResultCode rc = unpack_status_reply(cmd.exchange(f), nxp::kMinLen, [&](Unpack& u) {
        const uint8_t status = u.status8(kStatusAt, Status);
        copied = u.copy(kSerialAt, serialLength, serialNumberOut, serialLength);
        return status == kCardDone;
    });
    if (rc != RCPL_Ok) return cmd.finish(rc);
    if (cmd.tracing())
        cmd.trace("MIFARE_Select(serialNumber: %s / Status: %02X - serialNumberOut: %s)", input.c_str(), *Status,
                  trace::hex(serialNumberOut, copied).c_str());
    return cmd.finish(RCPL_Ok);
}

// ---------------------------------------------------------- key store

extern "C" CPL_EXPORT ResultCode CPL_API MIFARE_LoadReaderKeyIndex(uint8_t KeyIndex, const uint8_t* Key,
                                                                   uint8_t* Status) {
    Command cmd{Secret{}, "MIFARE_LoadReaderKeyIndex(KeyIndex : %02X)", KeyIndex};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!key_index_or_any_ok(KeyIndex)) return cmd.finish(RCPL_InvalidParameter);
    if (!Key || !Status) return cmd.finish(RCPL_Fail);

    Frame f{kClassMifare, kCmdLoadKey};
    if (KeyIndex < kLastKeyIndex) {
        f << kCountLoadIndexed << kLoadKeyIndexed << KeyIndex << bytes(Key, kKeySize);
    } else {
        f << kCountLoadLast << kLoadKeyLast;
        for (size_t i = kKeySize; i-- > 0;) f << Key[i];
    }
    return status_reply(cmd, cmd.exchange(f), Status, "MIFARE_LoadReaderKeyIndex");
}

// ------------------------------------------------------ sector access

extern "C" CPL_EXPORT ResultCode CPL_API MIFARE_Authenticate(uint8_t NumSector, uint8_t KeyAorB, uint8_t KeyIndex,
                                                             uint8_t* Type, uint8_t* NumSerie, uint8_t* Status) {
    Command cmd{"MIFARE_Authenticate(NumSector : %02X)", NumSector};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!mifare_key_type_ok(KeyAorB) || !key_index_or_any_ok(KeyIndex) || !sector_ok(NumSector))
        return cmd.finish(RCPL_InvalidParameter);
    if (!Type || !NumSerie || !Status) return cmd.finish(RCPL_Fail);

    Frame f{kClassMifare, kCmdAuthenticate};
    f << kCountSectorAccess << KeyAorB << NumSector << KeyIndex;
    return card_reply(cmd, cmd.exchange(f), Status, Type, NumSerie, "MIFARE_Authenticate");
}

extern "C" CPL_EXPORT ResultCode CPL_API MIFARE_ReadSector(uint8_t NumSector, uint8_t KeyAorB, uint8_t KeyIndex,
                                                           uint8_t* Type, uint8_t* NumSerie, uint8_t* Data,
                                                           uint8_t* Status) {
    return read_sector(kCmdReadSector, "MIFARE_ReadSector", KeyAorB, NumSector, KeyIndex, Status, Type, NumSerie, Data,
                       whole_sector);
}

// Data: 48 bytes when the card answers as a 1K card (type 0x08), else 240.
extern "C" CPL_EXPORT ResultCode CPL_API MIFARE_ReadSectorData(uint8_t KeyAorB, uint8_t NumSector, uint8_t KeyIndex,
                                                               uint8_t* Status, uint8_t* Type, uint8_t* NumSerie,
                                                               uint8_t* Data) {
    return read_sector(kCmdReadSectorData, "MIFARE_ReadSectorData", KeyAorB, NumSector, KeyIndex, Status, Type,
                       NumSerie, Data, sector_data);
}

// Data: 48 bytes when Type is 0x08, else 240.
extern "C" CPL_EXPORT ResultCode CPL_API MIFARE_WriteSectorData(uint8_t KeyAorB, uint8_t NumSector, uint8_t KeyIndex,
                                                                const uint8_t* Data, uint8_t Type, uint8_t* Status) {
    Command cmd{"MIFARE_WriteSectorData(NumSector : %02X)", NumSector};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!mifare_key_type_ok(KeyAorB) || !key_index_ok(KeyIndex) || !sector_ok(NumSector))
        return cmd.finish(RCPL_InvalidParameter);
    if (!Data || !Status) return cmd.finish(RCPL_Fail);

    bool small = Type == kTypeClassic1K;
    Frame f{kClassMifare, kCmdWriteSectorData};
    f << (small ? kCountWriteSmallSector : kCountWriteLargeSector) << KeyAorB << NumSector << KeyIndex
      << bytes(Data, small ? kSmallSectorData : kLargeSectorData);
    const ResultCode rc = unpack_status_then(cmd.exchange(f), nxp::kMinLen, kStatusAt, Status, kCardDone, [](Unpack&) {});
    if (rc != RCPL_Ok) return cmd.finish(rc);
    if (cmd.tracing()) cmd.trace("MIFARE_WriteSectorData(Status: %s)", status_text(*Status).c_str());
    return cmd.finish(RCPL_Ok);
}

// Writes a sector trailer: the two new keys and the access bits. The keys
// never appear in the trace.
extern "C" CPL_EXPORT ResultCode CPL_API MIFARE_ChangeKey(uint8_t KeyAorB, uint8_t NumSector, uint8_t KeyIndex,
                                                          uint8_t SecondKeyAorB, const uint8_t* NewKeyA,
                                                          const uint8_t* AccessBits, const uint8_t* NewKeyB,
                                                          uint8_t* Type, uint8_t* NumSerie, uint8_t* Status) {
    Command cmd{Secret{}, "MIFARE_ChangeKey(NumSector : %02X)", NumSector};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!mifare_key_type_ok(KeyAorB) || !mifare_key_type_ok(SecondKeyAorB) || !key_index_ok(KeyIndex) ||
        !sector_ok(NumSector))
        return cmd.finish(RCPL_InvalidParameter);
    if (!NewKeyA || !AccessBits || !NewKeyB || !Type || !NumSerie || !Status) return cmd.finish(RCPL_Fail);

    Frame f{kClassMifare, kCmdChangeKey};
    f << kCountChangeKey << KeyAorB << NumSector << KeyIndex << bytes(NewKeyA, kKeySize)
      << bytes(AccessBits, kAccessBitsSize) << bytes(NewKeyB, kKeySize) << SecondKeyAorB;
    return card_reply(cmd, cmd.exchange(f), Status, Type, NumSerie, "MIFARE_ChangeKey");
}

// ------------------------------------------------------------- blocks

extern "C" CPL_EXPORT ResultCode CPL_API MIFARE_ReadBlock(uint8_t NumBlock, uint8_t* Data, uint8_t* Status) {
    Command cmd{"MIFARE_ReadBlock(NumBlock : %02X)", NumBlock};
    // a trailer's key B reads back where its access bits allow
    cmd.conceal(nxp::mifare_trailer(NumBlock));
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!Data || !Status) return cmd.finish(RCPL_Fail);

    Frame f{kClassMifare, kCmdReadBlock};
    f << kCountBlock << NumBlock;
    return status_reply(cmd, cmd.exchange(f), Status, "MIFARE_ReadBlock",
                        [&](Unpack& u) { u.copy(kBlockDataAt, kBlockSize, Data, kBlockSize); });
}

// Data: NumBlock x 16 bytes; at most 15 blocks fit one reply.
extern "C" CPL_EXPORT ResultCode CPL_API MIFARE_ReadMultipleBlock(uint8_t BlockNum, uint8_t NumBlock,
                                                                  uint8_t* Status, uint8_t* Data) {
    Command cmd{"MIFARE_ReadMultipleBlock(BlockNum : %02X, NumBlock : %02X)", BlockNum, NumBlock};
    for (unsigned b = BlockNum; b < unsigned(BlockNum) + NumBlock && b <= 0xFF; ++b)
        cmd.conceal(nxp::mifare_trailer(static_cast<uint8_t>(b)));
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (NumBlock > kMaxBlocksPerRead) return cmd.finish(RCPL_InvalidParameter);
    if (!Status || (NumBlock && !Data)) return cmd.finish(RCPL_Fail);

    Frame f{kClassMifare, kCmdReadMultiple};
    f << kCountTwoBlocks << BlockNum << NumBlock;
    return status_reply(cmd, cmd.exchange(f), Status, "MIFARE_ReadMultipleBlock", [&](Unpack& u) {
        const size_t length = size_t(NumBlock) * kBlockSize;
        u.copy(kBlockDataAt, length, Data, length);
    });
}

// DataOut: the 16 bytes the coupler answers with.
extern "C" CPL_EXPORT ResultCode CPL_API MIFARE_WriteBlock(uint8_t NumBlock, const uint8_t* Data, uint8_t* DataOut,
                                                           uint8_t* Status) {
    Command cmd{"MIFARE_WriteBlock(NumBlock : %02X)", NumBlock};
    // a sector trailer carries keys A and B
    cmd.conceal(nxp::mifare_trailer(NumBlock));
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!Data || !DataOut || !Status) return cmd.finish(RCPL_Fail);

    Frame f{kClassMifare, kCmdWriteBlock};
    f << kCountBlockWrite << NumBlock << bytes(Data, kBlockSize);
    return status_reply(cmd, cmd.exchange(f), Status, "MIFARE_WriteBlock",
                        [&](Unpack& u) { u.copy(kBlockDataAt, kBlockSize, DataOut, kBlockSize); });
}

extern "C" CPL_EXPORT ResultCode CPL_API MIFARE_SimpleWriteBlock(uint8_t BlockNum, const uint8_t* Data,
                                                                 uint8_t* Status) {
    Command cmd{"MIFARE_SimpleWriteBlock(BlockNum : %02X)", BlockNum};
    cmd.conceal(nxp::mifare_trailer(BlockNum));
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!Data || !Status) return cmd.finish(RCPL_Fail);

    Frame f{kClassMifare, kCmdSimpleWrite};
    f << kCountBlockWrite << BlockNum << bytes(Data, kBlockSize);
    return status_reply(cmd, cmd.exchange(f), Status, "MIFARE_SimpleWriteBlock");
}

// ------------------------------------------------------- value blocks

extern "C" CPL_EXPORT ResultCode CPL_API MIFARE_IncrementValue(uint8_t NumBlock, const uint8_t* Value,
                                                               uint32_t* ResultValue, uint8_t* Status) {
    Command cmd{"MIFARE_IncrementValue(NumBlock : %02x, Value : %02x %02x )", NumBlock, byte_or_zero(Value, 0),
                byte_or_zero(Value, 1)};
    return change_value(cmd, kCmdIncrement, "MIFARE_IncrementValue", NumBlock, Value, ResultValue, Status);
}

extern "C" CPL_EXPORT ResultCode CPL_API MIFARE_DecrementValue(uint8_t NumBlock, const uint8_t* Value,
                                                               uint32_t* ResultValue, uint8_t* Status) {
    Command cmd{"MIFARE_DecrementValue(NumBlock : %02X)", NumBlock};
    return change_value(cmd, kCmdDecrement, "MIFARE_DecrementValue", NumBlock, Value, ResultValue, Status);
}

// Copies a value block to another block of the same sector.
extern "C" CPL_EXPORT ResultCode CPL_API MIFARE_BackUpRestoreValue(uint8_t Origine, uint8_t Destination,
                                                                   uint8_t* Status) {
    Command cmd{"MIFARE_BackUpRestoreValue(Origine: %d, Destination : %d)", Origine, Destination};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!backup_pair_ok(Origine, Destination)) return cmd.finish(RCPL_InvalidParameter);
    if (!Status) return cmd.finish(RCPL_Fail);

    Frame f{kClassMifare, kCmdBackUpRestore};
    f << kCountTwoBlocks << Origine << Destination;
    return status_reply(cmd, cmd.exchange(f), Status, "MIFARE_BackUpRestoreValue");
}
