// SAM slots and the contact card slot: selecting a SAM, its answer to reset,
// APDUs to it or to the contact card, its link speed, and the SAM number the
// coupler keeps.
#include <string>

#include "cards/generic/generic.h"
#include "link/command.h"
#include "link/session.h"
#include "link/trace.h"

using namespace tavcpl;
using namespace tavcpl::generic;

namespace {

constexpr uint32_t kApduMax = 255;
// LEN 0xFF announces a long frame: LEN = n + 4 for the SAM APDU, n + 5 with
// a Case byte.
constexpr uint32_t kSamApduMax = 254 - 4;
constexpr uint32_t kCaseApduMax = 254 - 5;

constexpr size_t kCapacity = 255;
constexpr uint8_t kSelectorDefault = 0x00;

constexpr size_t kOffStatus = 4;
constexpr size_t kOffLength = 5;
constexpr size_t kOffData = 6;

// Reset status bits that mean the SAM failed; bits 0, 1 and 7 say other things.
constexpr uint8_t kResetErrorBits = 0x7C;
constexpr uint8_t kSelectLenMin = 3;
constexpr uint8_t kPpsLenMin = 4;

// The size byte of a SAM APDU: from the APDU length and its P3 byte.
constexpr size_t kApduHeader = 5;
constexpr size_t kOffP3 = 4;
constexpr uint8_t kSizeNoData = 6;

uint8_t size_byte(const uint8_t* apdu, size_t n) {
    if (n < kApduHeader) return kSizeNoData;
    const size_t p3 = apdu[kOffP3];
    if (n < p3 + kApduHeader) return kSizeNoData;
    if (n == p3 + kApduHeader) return static_cast<uint8_t>(n + 1);
    return static_cast<uint8_t>(p3 + kSizeNoData);
}

// The dump of an APDU whose length the caller may have got wrong: bytes
// beyond 255 are not the caller's APDU. A secret one shows its header alone.
std::string apdu_dump(const uint8_t* apdu, uint32_t length, bool secret) {
    if (length > kApduMax) return std::string();
    return secret ? masked_apdu(apdu, length) : trace::hex(apdu, length);
}

std::string answer_dump(const uint8_t* answer, size_t length, bool secret) {
    return secret ? masked_answer(answer, length) : trace::hex(answer, length);
}

// The answer of a reset or contact exchange: [5] counts one byte more than
// it delivers, so a count of 0 is malformed.
bool counted_less_one(const Reply& r, size_t& count) { return r.counted(kOffLength, kOffData, count, 1); }

bool counted(const Reply& r, size_t& count) { return r.counted(kOffLength, kOffData, count); }

// The tail of both SAM resets; name begins the result line.
ResultCode reset(Command& cmd, const Frame& f, uint8_t* atr, uint32_t* atrLength, const char* name) {
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());
    if (!r.has(kOffStatus)) return cmd.finish(RCPL_DataWrong);
    if (r[kOffStatus] & kResetErrorBits) return cmd.finish(RCPL_ErrorSAM);
    size_t count = 0;
    if (!counted_less_one(r, count)) return cmd.finish(RCPL_DataWrong);
    *atrLength = static_cast<uint32_t>(r.copy(kOffData, count, atr, kCapacity));
    if (cmd.tracing())
        cmd.trace("%s(%s , %d)", name, trace::hex(atr, *atrLength).c_str(), static_cast<int>(*atrLength));
    return cmd.finish(RCPL_Ok);
}

// Both SAM APDU commands: the same checks around the dump of the APDU, the
// same reply, and texts that begin with name. shortMax is the longest APDU
// the command's short frame takes; payload writes the command's own fields.
template <class Payload>
ResultCode sam_apdu(const char* name, const uint8_t* apdu, uint32_t length, uint32_t shortMax, uint8_t* answer,
                    uint32_t* answerLength, Payload payload) {
    Command cmd{"%s( )", name};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!apdu) return cmd.finish(RCPL_Fail);
    // key loads and PIN APDUs show their header alone, here and on the
    // exchange line
    const bool secret = length <= kApduMax && sam_apdu_secret(apdu, length);
    cmd.conceal(secret);
    // The line of the call, with the APDU: made only when the call ends
    // without the line of its answer, which replaces it.
    auto finish_call = [&](ResultCode code) {
        if (cmd.tracing())
            cmd.trace("%s(%s , %d ,...,...)", name, apdu_dump(apdu, length, secret).c_str(), static_cast<int>(length));
        return cmd.finish(code);
    };
    if (length == 0 || length > kApduMax) return finish_call(RCPL_Fail);
    if (length > shortMax) return finish_call(RCPL_Fail);
    Frame f{kClassGeneric, kCmdIsoSam};
    payload(f);

    Reply r = cmd.exchange(f);
    if (!r) return finish_call(r.code());
    if (!r.has(kOffStatus)) return finish_call(RCPL_DataWrong);
    if (r[kOffStatus] != 0) return finish_call(RCPL_ErrorSAM);
    size_t count = 0;
    if (!counted(r, count)) return finish_call(RCPL_DataWrong);
    if (!answer || !answerLength) return finish_call(RCPL_Ok);
    *answerLength = static_cast<uint32_t>(r.copy(kOffData, count, answer, kCapacity));
    if (cmd.tracing())
        cmd.trace("%s(%s , %d , %s , %d)", name, apdu_dump(apdu, length, secret).c_str(), static_cast<int>(length),
                  answer_dump(answer, *answerLength, secret).c_str(), static_cast<int>(*answerLength));
    return cmd.finish(RCPL_Ok);
}

}  // namespace

// The SAM number and type are recorded when the frame is built, whatever the
// coupler then answers. A short answer or a refusal leaves no trace line.
extern "C" CPL_EXPORT ResultCode CPL_API CPL_SelectSAM(uint8_t samNumber, uint8_t samType) {
    Command cmd{"CPL_SelectSAM(%02X, %02X)", samNumber, samType};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    cmd.coupler().samSlot = samNumber;
    cmd.coupler().samType[samNumber] = samType;
    Frame f{kClassGeneric, kCmdSelectSam};
    f << samNumber << samType;
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());
    if (r.len() < kSelectLenMin || !r.has(kOffStatus)) return RCPL_DataWrong;
    if (r[kOffStatus] != 0) return RCPL_SAMNotSelected;
    cmd.trace("CPL_SelectSAM(%02X)", samNumber);
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API CPL_ResetSAM(uint8_t* atr, uint32_t* atrLength) {
    Command cmd{"CPL_ResetSAM( )"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!atr || !atrLength) return cmd.finish(RCPL_Fail);
    const CouplerSession& s = cmd.coupler();
    const bool typed = s.samType[s.samSlot] != 0;
    Frame f{kClassGeneric, kCmdResetSam};
    f << kSelectorDefault << uint8_t(typed ? 0x00 : 0x01) << uint8_t(typed ? 0x01 : 0x00);
    return reset(cmd, f, atr, atrLength, "CPL_ResetSAM");
}

extern "C" CPL_EXPORT ResultCode CPL_API CPL_ResetSAMExt(uint8_t selector, uint8_t flag1, uint8_t flag2,
                                                         uint32_t* atrLength, uint8_t* atr) {
    Command cmd{"CPL_ResetSAMExt(%02X, %02X, %02X)", selector, flag1, flag2};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!atr || !atrLength) return cmd.finish(RCPL_Fail);
    Frame f{kClassGeneric, kCmdResetSam};
    f << selector << flag1 << flag2;
    return reset(cmd, f, atr, atrLength, "CPL_ResetSAMExt");
}

extern "C" CPL_EXPORT ResultCode CPL_API CPL_ISOCommandSAM(const uint8_t* apdu, uint32_t length, uint8_t* answer,
                                                           uint32_t* answerLength) {
    return sam_apdu("CPL_ISOCommandSAM", apdu, length, kSamApduMax, answer, answerLength, [&](Frame& f) {
        // the frame carries exactly the APDU, whatever the size byte says
        f << kSelectorDefault << size_byte(apdu, length) << bytes(apdu, length);
    });
}

extern "C" CPL_EXPORT ResultCode CPL_API CPL_ISOCommandSAMExt(uint8_t selector, uint32_t length, const uint8_t* apdu,
                                                              uint8_t apduCase, uint32_t* answerLength,
                                                              uint8_t* answer) {
    return sam_apdu("CPL_ISOCommandSAMExt", apdu, length, kCaseApduMax, answer, answerLength,
                    [&](Frame& f) { f << selector << uint8_t(length + 1) << bytes(apdu, length) << apduCase; });
}

extern "C" CPL_EXPORT ResultCode CPL_API CPL_ISOCommandContact(const uint8_t* bufIn, uint32_t lnIn, uint8_t apduCase,
                                                               uint8_t* bufOut, uint32_t* lnOut) {
    Command cmd{"CPL_ISOCommandContact( )"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    cmd.purge();
    if (!bufIn || !lnOut || lnIn == 0 || lnIn > kApduMax) return cmd.finish(RCPL_Fail);
    if (lnIn > kCaseApduMax) return cmd.finish(RCPL_Fail);
    // a PIN APDU to the contact card shows its header alone
    const bool secret = card_apdu_secret(bufIn, lnIn);
    cmd.conceal(secret);
    std::string sent;
    if (cmd.tracing()) sent = apdu_dump(bufIn, lnIn, secret);
    cmd.trace("CPL_ISOCommandContact(BufIn:%s - LnIn:%d - Case:%d)", sent.c_str(), static_cast<int>(lnIn), apduCase);

    Frame f{kClassGeneric, kCmdIsoSam};
    f << kSelectorDefault << uint8_t(lnIn + 1) << bytes(bufIn, lnIn) << apduCase;
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());
    if (!r.has(kOffStatus)) return cmd.finish(RCPL_DataWrong);
    if (r[kOffStatus] != 0) return cmd.finish(RCPL_Fail);
    size_t count = 0;
    if (!counted_less_one(r, count)) return cmd.finish(RCPL_DataWrong);
    *lnOut = static_cast<uint32_t>(count);
    std::string received;
    if (bufOut) {
        r.copy(kOffData, count, bufOut, kCapacity);
        if (cmd.tracing()) received = answer_dump(bufOut, count, secret);
    }
    cmd.trace("CPL_ISOCommandContact(BufIn:%s - LnIn:%d - Case:%d / BufOut:%s - LnOut:%d)", sent.c_str(),
              static_cast<int>(lnIn), apduCase, received.c_str(), static_cast<int>(*lnOut));
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API CPL_SetSAMBaudratePPS(uint8_t pps1, uint8_t pps2, uint16_t* status) {
    Command cmd{"CPL_SetSAMBaudratePPS( )"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    cmd.trace("CPL_SetSAMBaudratePPS(%02X, %02X, ...)", pps1, pps2);
    Frame f{kClassGeneric, kCmdSamPps};
    f << pps1 << pps2;
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());
    // the 16-bit status, high byte first, must have arrived whole
    if (r.len() < kPpsLenMin || !r.has(kOffStatus, 2)) return cmd.finish(RCPL_DataWrong);
    const uint16_t value = r.be16At(kOffStatus);
    if (status) {
        *status = value;
        cmd.trace("CPL_SetSAMBaudratePPS(%02X, %02X, %04X)", pps1, pps2, value);
    }
    return cmd.finish(value ? RCPL_Fail : RCPL_Ok);
}

// The coupler's status byte is handed over, not judged.
extern "C" CPL_EXPORT ResultCode CPL_API CPL_WriteSAMNumber(uint8_t samNumber, uint8_t* status) {
    Command cmd{"CPL_WriteSAMNumber( )"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!status) return cmd.finish(RCPL_Fail);
    cmd.trace("CPL_WriteSAMNumber(N_SAM:%d)", samNumber);
    Frame f{kClassConfig, kCmdWriteSamNumber};
    f << samNumber;
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());
    if (!r.has(kOffStatus)) return cmd.finish(RCPL_DataWrong);
    *status = r[kOffStatus];
    cmd.trace("CPL_WriteSAMNumber(N_SAM:%d / status:%d)", samNumber, *status);
    return cmd.finish(RCPL_Ok);
}
