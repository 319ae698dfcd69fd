// The coupler's transparent mode: raw bytes to the card, and the options
// (framing, CRC, field, bit-level sending) that shape them.
#include "cards/generic/generic.h"
#include "link/command.h"
#include "link/trace.h"

using namespace tavcpl;
using namespace tavcpl::generic;

namespace {

constexpr uint32_t kBytesMax = 255;
// LEN is n + 2, and LEN 0xFF announces a long frame.
constexpr uint32_t kShortBytesMax = 254 - 2;
constexpr size_t kAnswerCapacity = 255;

constexpr size_t kOffStatus = 4;
constexpr size_t kOffLength = 5;
constexpr size_t kOffAnswer = 6;

// Options answered: ISO, addCRC, checkCRC, field (and the 16-bit word).
constexpr uint8_t kConfigLen = 6;
constexpr uint8_t kConfigExtLen = 8;
constexpr size_t kOffConfig = 4;
constexpr size_t kOffExtWord = 8;

constexpr uint8_t kIsoMax = 3;
constexpr uint8_t kSendBitsMax = 7;

// Send options byte: bit 0 add CRC, bit 3 send flag, bits 4-6 bits to send,
// bit 7 send mode. Receive options byte: bit 0 check CRC, bit 3 receive flag.
constexpr uint8_t kCrcBit = 0x01;
constexpr unsigned kFlagShift = 3;
constexpr unsigned kSendBitsShift = 4;
constexpr unsigned kSendModeShift = 7;

uint8_t bit0(uint8_t v) { return v & 1; }

}  // namespace

// The status byte is the coupler's: the call succeeds whatever it says.
extern "C" CPL_EXPORT ResultCode CPL_API CPL_TransparentCommand(const uint8_t* bufIn, uint32_t lnIn, uint8_t* status,
                                                                uint32_t* lnOut, uint8_t* bufOut) {
    Command cmd{"CPL_TransparentCommand( )"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    cmd.purge();
    if (!bufIn || lnIn == 0 || lnIn > kBytesMax) return cmd.finish(RCPL_Fail);
    if (lnIn > kShortBytesMax) return cmd.finish(RCPL_Fail);
    std::string sent;
    if (cmd.tracing()) sent = trace::hex(bufIn, lnIn);
    cmd.trace("CPL_TransparentCommand(bufIn:%s,lnIn:%d)", sent.c_str(), static_cast<int>(lnIn));

    Frame f{kClassGeneric, kCmdTransparent};
    f << bytes(bufIn, lnIn);
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());
    size_t count = 0;
    if (!r.counted(kOffLength, kOffAnswer, count)) return cmd.finish(RCPL_DataWrong);

    if (status && lnOut && bufOut) {
        *status = r[kOffStatus];
        *lnOut = static_cast<uint32_t>(r.copy(kOffAnswer, count, bufOut, kAnswerCapacity));
        if (cmd.tracing())
            cmd.trace("CPL_TransparentCommand(bufIn:%s,lnIn:%d / status:%02X,bufOut:%s,lnOut:%d)", sent.c_str(),
                      static_cast<int>(lnIn), *status, trace::hex(bufOut, *lnOut).c_str(), static_cast<int>(*lnOut));
    }
    return cmd.finish(RCPL_Ok);
}

// The options are written back before the answer's length is judged, as
// callers have always found them; bytes that did not arrive read 0.
extern "C" CPL_EXPORT ResultCode CPL_API CPL_TransparentCommandConfig(uint8_t iso, uint8_t addCRC, uint8_t checkCRC,
                                                                      uint8_t field, uint8_t* configISO,
                                                                      uint8_t* configAddCRC, uint8_t* configCheckCRC,
                                                                      uint8_t* configField) {
    Command cmd{"CPL_TransparentCommandConfig( )"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!configISO || !configAddCRC || !configCheckCRC || !configField) return cmd.finish(RCPL_Fail);
    cmd.trace("CPL_TransparentCommandConfig(ISO:%d,addCRC:%d,checkCRC:%d,field:%d)", iso, addCRC, checkCRC, field);

    Frame f{kClassGeneric, kCmdTransparentConfig};
    f << iso << addCRC << checkCRC << field;
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());
    *configISO = r[kOffConfig];
    *configAddCRC = r[kOffConfig + 1];
    *configCheckCRC = r[kOffConfig + 2];
    *configField = r[kOffConfig + 3];
    if (r.len() != kConfigLen || !r.has(kOffConfig, 4)) return cmd.finish(RCPL_DataWrong);
    cmd.trace("CPL_TransparentCommandConfig(ISO:%d,addCRC:%d,checkCRC:%d,field:%d/configISO:%d,configAddCRC:%d,"
              "configCheckCRC:%d,configField:%d)",
              iso, addCRC, checkCRC, field, *configISO, *configAddCRC, *configCheckCRC, *configField);
    return cmd.finish(RCPL_Ok);
}

// The 16-bit word goes out high byte first and comes back low byte first.
extern "C" CPL_EXPORT ResultCode CPL_API CPL_TransparentCommandConfigExt(
    uint8_t iso, uint8_t addCRC, uint8_t checkCRC, uint8_t sendFlag, uint8_t receiveFlag, uint8_t sendBits,
    uint8_t sendMode, uint8_t field, uint16_t extWord, uint8_t* configISO, uint8_t* configAddCRC,
    uint8_t* configCheckCRC, uint8_t* configSendFlag, uint8_t* configReceiveFlag, uint8_t* configSendBits,
    uint8_t* configSendMode, uint8_t* configField, uint16_t* configExtWord) {
    Command cmd{"CPL_TransparentCommandConfigExt( )"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    cmd.purge();
    if (iso > kIsoMax || sendBits > kSendBitsMax) return cmd.finish(RCPL_Fail);
    if (!configISO || !configAddCRC || !configCheckCRC || !configSendFlag || !configReceiveFlag || !configSendBits ||
        !configSendMode || !configField || !configExtWord)
        return cmd.finish(RCPL_Fail);
    cmd.trace("CPL_TransparentCommandConfigExt(ISO:%d,addCRC:%d,checkCRC:%d,field:%d)", iso, addCRC, checkCRC, field);

    const uint8_t sendOptions = uint8_t(bit0(addCRC) | bit0(sendFlag) << kFlagShift | sendBits << kSendBitsShift |
                                        bit0(sendMode) << kSendModeShift);
    const uint8_t receiveOptions = uint8_t(bit0(checkCRC) | bit0(receiveFlag) << kFlagShift);
    Frame f{kClassGeneric, kCmdTransparentConfig};
    f << iso << sendOptions << receiveOptions << field << be16(extWord);
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());

    const uint8_t sent = r[kOffConfig + 1];
    const uint8_t received = r[kOffConfig + 2];
    *configISO = r[kOffConfig];
    *configAddCRC = sent & kCrcBit;
    *configSendFlag = (sent >> kFlagShift) & 1;
    *configSendBits = (sent >> kSendBitsShift) & kSendBitsMax;
    *configSendMode = sent >> kSendModeShift;
    *configCheckCRC = received & kCrcBit;
    *configReceiveFlag = (received >> kFlagShift) & 1;
    *configField = r[kOffConfig + 3];
    *configExtWord = r.le16At(kOffExtWord);
    if (r.len() != kConfigExtLen || !r.has(kOffConfig, 6)) return cmd.finish(RCPL_DataWrong);
    cmd.trace("CPL_TransparentCommandConfigExt(ISO:%d,addCRC:%d,checkCRC:%d,field:%d/configISO:%d,configAddCRC:%d,"
              "configCheckCRC:%d,configField:%d)",
              iso, addCRC, checkCRC, field, *configISO, *configAddCRC, *configCheckCRC, *configField);
    return cmd.finish(RCPL_Ok);
}
