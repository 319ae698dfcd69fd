// MIFARE Plus cards in security level 3. The coupler runs the card's
// protocol and has its SAM do the cryptography; the library sends the
// parameters and hands back the card and SAM statuses and the data read.
//
// Every reply reads: [4] a count, [5] the card status, [6-7] the SAM status
// high byte first, data from [8]. A card status of 90 with a SAM status of
// 90 00 promises the data behind them; any other pair is still RCPL_Ok, the
// caller judges it.
#include <cstddef>
#include <cstdint>

#include "cards/nxp/nxp.h"
#include "link/command.h"
#include "link/unpack.h"

namespace tavcpl {
namespace {

using nxp::kClassMifarePlus;
using nxp::kSamDone;

constexpr uint8_t kCmdAuthentication = 0x01;
constexpr uint8_t kCmdResetAuthentication = 0x02;
constexpr uint8_t kCmdReadBlock = 0x03;
constexpr uint8_t kCmdWriteBlock = 0x04;
constexpr uint8_t kCmdChangeKey = 0x05;
constexpr uint8_t kCmdVirtualCardSupport = 0x06;
constexpr uint8_t kCmdDeselectVirtualCard = 0x07;

constexpr uint8_t kCardDone = 0x90;

constexpr size_t kBlockSize = 16;
constexpr size_t kVcInputSize = 16;
// A short reply carries 248 bytes from offset 8 and a short frame 246 bytes
// after the write's four header bytes: fifteen blocks either way.
constexpr uint8_t kMaxBlocks = 15;
// Five bytes ahead of the SAM data, and a short frame's LEN stops at 254.
constexpr uint8_t kMaxSamData = kShortPayloadMax - 5;
// What the longest short reply carries from offset 8.
constexpr size_t kMaxVcOutput = 248;

// Reply offsets.
constexpr size_t kCountAt = 4;
constexpr size_t kStatusCardAt = 5;
constexpr size_t kDataAt = 8;
// The virtual card's count at [4] counts itself, both statuses and the data.
constexpr uint8_t kVcCountBias = 4;

// The card and SAM statuses, then whatever fields takes from the reply,
// then the result line.
template <class Fields>
ResultCode statuses_reply(Command& cmd, const Reply& r, uint8_t* StatusCard, uint16_t* StatusSam, const char* name,
                          Fields fields) {
    return nxp::statuses_reply(cmd, r, kCardDone, StatusCard, StatusSam, name, fields);
}

// Authentication and ChangeKey differ only in their command byte and name.
ResultCode key_block_command(uint8_t command, const char* name, uint8_t SamParam1, uint8_t SamParam2,
                             uint16_t BlockAddress, uint8_t SamDataLength, const uint8_t* SamData,
                             uint8_t* StatusCard, uint16_t* StatusSam) {
    Command cmd{"%s", name};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (SamDataLength > kMaxSamData) return cmd.finish(RCPL_InvalidParameter);
    if ((SamDataLength && !SamData) || !StatusCard || !StatusSam) return cmd.finish(RCPL_Fail);

    Frame f{kClassMifarePlus, command};
    f << SamParam1 << SamParam2 << be16(BlockAddress) << SamDataLength << bytes(SamData, SamDataLength);
    return statuses_reply(cmd, cmd.exchange(f), StatusCard, StatusSam, name, [](Unpack&) {});
}

}  // namespace
}  // namespace tavcpl

using namespace tavcpl;

// SamData: SamDataLength bytes, 0 to 247.
extern "C" CPL_EXPORT ResultCode CPL_API MFP_SL3_Authentication(uint8_t SamParam1, uint8_t SamParam2,
                                                                uint16_t BlockAddress, uint8_t SamDataLength,
                                                                const uint8_t* SamData, uint8_t* StatusCard,
                                                                uint16_t* StatusSam) {
    return key_block_command(kCmdAuthentication, "MFP_SL3_Authentication", SamParam1, SamParam2, BlockAddress,
                             SamDataLength, SamData, StatusCard, StatusSam);
}

extern "C" CPL_EXPORT ResultCode CPL_API MFP_SL3_ResetAuthentication(uint8_t ResetParam, uint8_t* StatusCard,
                                                                     uint16_t* StatusSam) {
    Command cmd{"MFP_SL3_ResetAuthentication"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!StatusCard || !StatusSam) return cmd.finish(RCPL_Fail);

    Frame f{kClassMifarePlus, kCmdResetAuthentication};
    f << ResetParam;
    return statuses_reply(cmd, cmd.exchange(f), StatusCard, StatusSam, "MFP_SL3_ResetAuthentication",
                          [](Unpack&) {});
}

// NumBlocks 0 to 15; Data: NumBlocks x 16 bytes.
extern "C" CPL_EXPORT ResultCode CPL_API MFP_SL3_ReadBlock(uint8_t Mode, uint16_t BlockAddress, uint8_t NumBlocks,
                                                           uint8_t* StatusCard, uint16_t* StatusSam, uint8_t* Data) {
    Command cmd{"MFP_SL3_ReadBlock"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (NumBlocks > kMaxBlocks) return cmd.finish(RCPL_InvalidParameter);
    if (!StatusCard || !StatusSam || (NumBlocks && !Data)) return cmd.finish(RCPL_Fail);

    Frame f{kClassMifarePlus, kCmdReadBlock};
    f << Mode << be16(BlockAddress) << NumBlocks;
    const size_t length = size_t(NumBlocks) * kBlockSize;
    return statuses_reply(cmd, cmd.exchange(f), StatusCard, StatusSam, "MFP_SL3_ReadBlock",
                          [&](Unpack& u) { u.copy(kDataAt, length, Data, length); });
}

// NumBlocks 0 to 15; Data: NumBlocks x 16 bytes.
extern "C" CPL_EXPORT ResultCode CPL_API MFP_SL3_WriteBlock(uint8_t Mode, uint16_t BlockAddress, uint8_t NumBlocks,
                                                            const uint8_t* Data, uint8_t* StatusCard,
                                                            uint16_t* StatusSam) {
    Command cmd{"MFP_SL3_WriteBlock"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (NumBlocks > kMaxBlocks) return cmd.finish(RCPL_InvalidParameter);
    if ((NumBlocks && !Data) || !StatusCard || !StatusSam) return cmd.finish(RCPL_Fail);

    Frame f{kClassMifarePlus, kCmdWriteBlock};
    f << Mode << be16(BlockAddress) << NumBlocks << bytes(Data, size_t(NumBlocks) * kBlockSize);
    return statuses_reply(cmd, cmd.exchange(f), StatusCard, StatusSam, "MFP_SL3_WriteBlock", [](Unpack&) {});
}

// SamData: SamDataLength bytes, 0 to 247.
extern "C" CPL_EXPORT ResultCode CPL_API MFP_SL3_ChangeKey(uint8_t SamParam1, uint8_t SamParam2,
                                                           uint16_t BlockAddress, uint8_t SamDataLength,
                                                           const uint8_t* SamData, uint8_t* StatusCard,
                                                           uint16_t* StatusSam) {
    return key_block_command(kCmdChangeKey, "MFP_SL3_ChangeKey", SamParam1, SamParam2, BlockAddress, SamDataLength,
                             SamData, StatusCard, StatusSam);
}

// VCInput: 16 bytes. VCOutput: up to 248 bytes, as many as the reply's count
// announces after the statuses (the count at [4] counts itself too).
extern "C" CPL_EXPORT ResultCode CPL_API MFP_SL3_VirtualCardSupport(uint8_t VCParam1, uint8_t VCParam2,
                                                                    uint8_t VCParam3, uint8_t VCParam4,
                                                                    const uint8_t* VCInput, uint8_t* StatusCard,
                                                                    uint16_t* StatusSam, uint8_t* VCOutput) {
    Command cmd{"MFP_SL3_VirtualCardSupport"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!VCInput || !StatusCard || !StatusSam || !VCOutput) return cmd.finish(RCPL_Fail);

    Frame f{kClassMifarePlus, kCmdVirtualCardSupport};
    f << VCParam1 << VCParam2 << VCParam3 << VCParam4 << bytes(VCInput, kVcInputSize);
    return statuses_reply(cmd, cmd.exchange(f), StatusCard, StatusSam, "MFP_SL3_VirtualCardSupport",
                          [&](Unpack& u) {
                              const uint8_t count = u.byte(kCountAt, nullptr);
                              if (count > kVcCountBias) u.copy(kDataAt, count - kVcCountBias, VCOutput, kMaxVcOutput);
                          });
}

extern "C" CPL_EXPORT ResultCode CPL_API MFP_SL3_DeselectVirtualCard(uint8_t* StatusCard) {
    Command cmd{"MFP_SL3_DeselectVirtualCard"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!StatusCard) return cmd.finish(RCPL_Fail);

    Frame f{kClassMifarePlus, kCmdDeselectVirtualCard};
    const ResultCode rc =
        unpack_status_then(cmd.exchange(f), nxp::kMinLen, kStatusCardAt, StatusCard, kCardDone, [](Unpack&) {});
    if (rc != RCPL_Ok) return cmd.finish(rc);
    cmd.trace("MFP_SL3_DeselectVirtualCard(StatusCard: %02X)", *StatusCard);
    return cmd.finish(RCPL_Ok);
}
