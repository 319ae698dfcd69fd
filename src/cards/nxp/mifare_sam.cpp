// MIFARE Classic cards whose keys live in the NXP SAM at the coupler. The
// coupler has the SAM authenticate and change keys; the host names the SAM
// key entry and the block, and no key ever travels.
//
// Every reply reads: [4] not used, [5] the card status, [6-7] the SAM
// status high byte first, then [8] the write status of the writing commands
// or the 16 bytes of a block read. The kill command answers the SAM status
// alone, at [5-6]. A card status of 00 with a SAM status of 90 00 promises
// the fields behind them; any other pair is still RCPL_Ok, the caller judges.
#include <cstddef>
#include <cstdint>

#include "cards/nxp/nxp.h"
#include "link/command.h"
#include "link/unpack.h"

namespace tavcpl {
namespace {

using nxp::kClassMifareSam;
using nxp::mifare_key_type_ok;
using nxp::mifare_value_block;
using nxp::kSamDone;

constexpr uint8_t kCmdAuthenticate = 0x01;
constexpr uint8_t kCmdReAuthenticate = 0x02;
constexpr uint8_t kCmdReadBlock = 0x03;
constexpr uint8_t kCmdWriteBlock = 0x04;
constexpr uint8_t kCmdChangeKey = 0x05;
constexpr uint8_t kCmdIncrement = 0x06;
constexpr uint8_t kCmdDecrement = 0x07;
constexpr uint8_t kCmdBackUpValue = 0x08;
constexpr uint8_t kCmdKillAuthentication = 0x09;


constexpr size_t kBlockSize = 16;
constexpr size_t kValueSize = 4;
constexpr size_t kAccessBitsSize = 4;

constexpr uint8_t kCardDone = 0x00;

// Reply offsets.
constexpr size_t kKillStatusSamAt = 5;
constexpr size_t kWriteStatusAt = 8;
constexpr size_t kBlockDataAt = 8;

// The card and SAM statuses, then whatever fields takes from the reply,
// then the result line.
template <class Fields>
ResultCode statuses_reply(Command& cmd, const Reply& r, uint8_t* StatusCard, uint16_t* StatusSam, const char* name,
                          Fields fields) {
    return nxp::statuses_reply(cmd, r, kCardDone, StatusCard, StatusSam, name, fields);
}

// The writing commands add the card's write status.
ResultCode write_reply(Command& cmd, const Reply& r, uint8_t* StatusCard, uint16_t* StatusSam,
                       uint8_t* WriteStatus, const char* name) {
    return statuses_reply(cmd, r, StatusCard, StatusSam, name,
                          [&](Unpack& u) { u.byte(kWriteStatusAt, WriteStatus); });
}

// Authenticate and ReAuthenticate differ only in their command byte and name.
ResultCode authenticate(uint8_t command, const char* name, uint8_t SamParam1, uint8_t SamParam2, uint8_t KeyAorB,
                        uint8_t NumBlock, uint8_t SamParam3, uint8_t SamParam4, uint8_t* StatusCard,
                        uint16_t* StatusSam) {
    Command cmd{"%s(NumBlock : %02X)", name, NumBlock};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!mifare_key_type_ok(KeyAorB)) return cmd.finish(RCPL_InvalidParameter);
    if (!StatusCard || !StatusSam) return cmd.finish(RCPL_Fail);

    Frame f{kClassMifareSam, command};
    f << SamParam1 << SamParam2 << KeyAorB << NumBlock << SamParam3 << SamParam4;
    return statuses_reply(cmd, cmd.exchange(f), StatusCard, StatusSam, name, [](Unpack&) {});
}

// Increment and Decrement likewise.
ResultCode change_value(uint8_t command, const char* name, uint8_t NumBlock, const uint8_t* Value,
                        uint8_t* StatusCard, uint16_t* StatusSam, uint8_t* WriteStatus) {
    Command cmd{"%s(NumBlock : %02X)", name, NumBlock};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!mifare_value_block(NumBlock)) return cmd.finish(RCPL_InvalidParameter);
    if (!Value || !StatusCard || !StatusSam || !WriteStatus) return cmd.finish(RCPL_Fail);

    Frame f{kClassMifareSam, command};
    f << NumBlock << bytes(Value, kValueSize);
    return write_reply(cmd, cmd.exchange(f), StatusCard, StatusSam, WriteStatus, name);
}

}  // namespace
}  // namespace tavcpl

using namespace tavcpl;

extern "C" CPL_EXPORT ResultCode CPL_API MIFARE_SAMNXP_Authenticate(uint8_t SamParam1, uint8_t SamParam2,
                                                                    uint8_t KeyAorB, uint8_t NumBlock,
                                                                    uint8_t SamParam3, uint8_t SamParam4,
                                                                    uint8_t* StatusCard, uint16_t* StatusSam) {
    return authenticate(kCmdAuthenticate, "MIFARE_SAMNXP_Authenticate", SamParam1, SamParam2, KeyAorB, NumBlock,
                        SamParam3, SamParam4, StatusCard, StatusSam);
}

extern "C" CPL_EXPORT ResultCode CPL_API MIFARE_SAMNXP_ReAuthenticate(uint8_t SamParam1, uint8_t SamParam2,
                                                                      uint8_t KeyAorB, uint8_t NumBlock,
                                                                      uint8_t SamParam3, uint8_t SamParam4,
                                                                      uint8_t* StatusCard, uint16_t* StatusSam) {
    return authenticate(kCmdReAuthenticate, "MIFARE_SAMNXP_ReAuthenticate", SamParam1, SamParam2, KeyAorB, NumBlock,
                        SamParam3, SamParam4, StatusCard, StatusSam);
}

// Data: 16 bytes.
extern "C" CPL_EXPORT ResultCode CPL_API MIFARE_SAMNXP_ReadBlock(uint8_t NumBlock, uint8_t* StatusCard,
                                                                 uint16_t* StatusSam, uint8_t* Data) {
    Command cmd{"MIFARE_SAMNXP_ReadBlock(NumBlock : %02X)", NumBlock};
    // a sector trailer carries keys A and B
    cmd.conceal(nxp::mifare_trailer(NumBlock));
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!StatusCard || !StatusSam || !Data) return cmd.finish(RCPL_Fail);

    Frame f{kClassMifareSam, kCmdReadBlock};
    f << NumBlock;
    return statuses_reply(cmd, cmd.exchange(f), StatusCard, StatusSam, "MIFARE_SAMNXP_ReadBlock",
                          [&](Unpack& u) { u.copy(kBlockDataAt, kBlockSize, Data, kBlockSize); });
}

// Data: 16 bytes.
extern "C" CPL_EXPORT ResultCode CPL_API MIFARE_SAMNXP_WriteBlock(uint8_t NumBlock, const uint8_t* Data,
                                                                  uint8_t* StatusCard, uint16_t* StatusSam,
                                                                  uint8_t* WriteStatus) {
    Command cmd{"MIFARE_SAMNXP_WriteBlock(NumBlock : %02X)", NumBlock};
    // a sector trailer carries keys A and B
    cmd.conceal(nxp::mifare_trailer(NumBlock));
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!Data || !StatusCard || !StatusSam || !WriteStatus) return cmd.finish(RCPL_Fail);

    Frame f{kClassMifareSam, kCmdWriteBlock};
    f << NumBlock << bytes(Data, kBlockSize);
    return write_reply(cmd, cmd.exchange(f), StatusCard, StatusSam, WriteStatus, "MIFARE_SAMNXP_WriteBlock");
}

// AccessBits: 4 bytes. The new keys come from the SAM's key entries.
extern "C" CPL_EXPORT ResultCode CPL_API MIFARE_SAMNXP_ChangeKey(uint8_t SamParam1, uint8_t SamParam2,
                                                                 uint8_t SamParam3, const uint8_t* AccessBits,
                                                                 uint8_t NumBlock, uint8_t SamParam4,
                                                                 uint8_t SamParam5, uint8_t* StatusCard,
                                                                 uint16_t* StatusSam, uint8_t* WriteStatus) {
    Command cmd{"MIFARE_SAMNXP_ChangeKey(NumBlock : %02X)", NumBlock};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!AccessBits || !StatusCard || !StatusSam || !WriteStatus) return cmd.finish(RCPL_Fail);

    Frame f{kClassMifareSam, kCmdChangeKey};
    f << SamParam1 << SamParam2 << SamParam3 << bytes(AccessBits, kAccessBitsSize) << NumBlock << SamParam4
      << SamParam5;
    return write_reply(cmd, cmd.exchange(f), StatusCard, StatusSam, WriteStatus, "MIFARE_SAMNXP_ChangeKey");
}

// Value: 4 bytes, sent in the order given.
extern "C" CPL_EXPORT ResultCode CPL_API MIFARE_SAMNXP_Increment(uint8_t NumBlock, const uint8_t* Value,
                                                                 uint8_t* StatusCard, uint16_t* StatusSam,
                                                                 uint8_t* WriteStatus) {
    return change_value(kCmdIncrement, "MIFARE_SAMNXP_Increment", NumBlock, Value, StatusCard, StatusSam,
                        WriteStatus);
}

extern "C" CPL_EXPORT ResultCode CPL_API MIFARE_SAMNXP_Decrement(uint8_t NumBlock, const uint8_t* Value,
                                                                 uint8_t* StatusCard, uint16_t* StatusSam,
                                                                 uint8_t* WriteStatus) {
    return change_value(kCmdDecrement, "MIFARE_SAMNXP_Decrement", NumBlock, Value, StatusCard, StatusSam,
                        WriteStatus);
}

// Source and Destination: data blocks, in any sectors.
extern "C" CPL_EXPORT ResultCode CPL_API MIFARE_SAMNXP_BackUpValue(uint8_t Source, uint8_t Destination,
                                                                   uint8_t* StatusCard, uint16_t* StatusSam,
                                                                   uint8_t* WriteStatus) {
    Command cmd{"MIFARE_SAMNXP_BackUpValue(Source : %02X, Destination : %02X)", Source, Destination};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!mifare_value_block(Source) || !mifare_value_block(Destination)) return cmd.finish(RCPL_InvalidParameter);
    if (!StatusCard || !StatusSam || !WriteStatus) return cmd.finish(RCPL_Fail);

    Frame f{kClassMifareSam, kCmdBackUpValue};
    f << Source << Destination;
    return write_reply(cmd, cmd.exchange(f), StatusCard, StatusSam, WriteStatus, "MIFARE_SAMNXP_BackUpValue");
}

extern "C" CPL_EXPORT ResultCode CPL_API MIFARE_SAMNXP_KillAuthentication(uint16_t* StatusSam) {
    Command cmd{"MIFARE_SAMNXP_KillAuthentication"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!StatusSam) return cmd.finish(RCPL_Fail);

    Frame f{kClassMifareSam, kCmdKillAuthentication};
    const ResultCode rc =
        unpack_status_then(cmd.exchange(f), nxp::kMinLen, kKillStatusSamAt, StatusSam, kSamDone, [](Unpack&) {});
    if (rc != RCPL_Ok) return cmd.finish(rc);
    cmd.trace("MIFARE_SAMNXP_KillAuthentication(StatusSam: %02X)", *StatusSam);
    return cmd.finish(RCPL_Ok);
}
