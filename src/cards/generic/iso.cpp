// APDUs to the contactless card the hunt activated: in a short frame of up
// to 250 bytes, or in the long frame with a 16-bit length.
#include "cards/generic/generic.h"
#include "link/command.h"
#include "link/trace.h"

using namespace tavcpl;
using namespace tavcpl::generic;

namespace {

constexpr uint32_t kApduMax = 255;
// LEN is n + 4, and LEN 0xFF announces a long frame.
constexpr uint32_t kShortApduMax = 254 - 4;
// Payload of the long frame: the 16-bit length, then the APDU.
constexpr size_t kLongApduMax = kLongPayloadMax - 2;

constexpr size_t kAnswerCapacity = 255;

// Short answer: status, answer length, answer.
constexpr size_t kOffStatus = 4;
constexpr size_t kOffLength = 5;
constexpr size_t kOffAnswer = 6;
// Long answer: class and command at 3 and 4, status, 16-bit length low
// byte first, answer.
constexpr size_t kOffLongStatus = 5;
constexpr size_t kOffLongLength = 6;
constexpr size_t kOffLongAnswer = 8;

constexpr uint8_t kExchangeOk = 0x01;

// What the coupler's exchange status byte makes of the call.
ResultCode exchange_result(uint8_t status) {
    switch (status) {
    case 0x00: return RCPL_Timeout;
    case kExchangeOk: return RCPL_Ok;
    case 0xFB: return RCPL_CheckSum;
    case 0xFC: return RCPL_Timeout;
    case 0xFD: return RCPL_Overflow;
    case 0xFE:
    case 0xFF: return RCPL_DataWrong;
    default: return RCPL_Fail;
    }
}

}  // namespace

extern "C" CPL_EXPORT ResultCode CPL_API CPL_ISOCommand(const uint8_t* apdu, uint32_t length, uint8_t* answer,
                                                        uint32_t* answerLength) {
    Command cmd{"CPL_ISOCommand( )"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    cmd.purge();
    if (!apdu || length == 0 || length > kApduMax) return cmd.finish(RCPL_Fail);
    if (length > kShortApduMax) return cmd.finish(RCPL_Fail);
    // a PIN or key APDU shows its header alone, here and on the exchange line
    const bool secret = card_apdu_secret(apdu, length);
    cmd.conceal(secret);
    auto apdu_text = [&] { return secret ? masked_apdu(apdu, length) : trace::hex(apdu, length); };
    // The line of the call, with the APDU: made only when the call ends
    // without the line of its answer, which replaces it.
    auto finish_call = [&](ResultCode code) {
        if (cmd.tracing())
            cmd.trace("CPL_ISOCommand(%s , %d ,...,...)", apdu_text().c_str(), static_cast<int>(length));
        return cmd.finish(code);
    };

    Frame f{kClassGeneric, kCmdIso};
    // both length bytes count the APDU and one more
    f << uint8_t(length + 1) << uint8_t(length + 1) << bytes(apdu, length);
    Reply r = cmd.exchange(f);
    if (!r) return finish_call(r.code());
    if (!r.has(kOffStatus)) return finish_call(RCPL_DataWrong);
    const ResultCode result = exchange_result(r[kOffStatus]);
    if (result != RCPL_Ok) return finish_call(result);
    size_t count = 0;
    if (!r.counted(kOffLength, kOffAnswer, count)) return finish_call(RCPL_DataWrong);

    if (!answer || !answerLength) return finish_call(RCPL_Ok);
    *answerLength = static_cast<uint32_t>(r.copy(kOffAnswer, count, answer, kAnswerCapacity));
    if (cmd.tracing())
        cmd.trace("CPL_ISOCommand(%s , %d , %s , %d)", apdu_text().c_str(), static_cast<int>(length),
                  (secret ? masked_answer(answer, *answerLength) : trace::hex(answer, *answerLength)).c_str(),
                  static_cast<int>(*answerLength));
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API CPL_ISOCommandExt(uint8_t lengthLow, uint8_t lengthHigh, const uint8_t* apdu,
                                                           uint8_t* status, uint8_t* answerLengthLow,
                                                           uint8_t* answerLengthHigh, uint8_t* answer) {
    Command cmd{"CPL_ISOCommandExt( )"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    cmd.purge();
    const size_t length = size_t(lengthHigh) << 8 | lengthLow;
    if (!apdu || length == 0) return cmd.finish(RCPL_Fail);
    // the whole frame, address and CRC included, must fit the command buffer
    if (length > kLongApduMax) return cmd.finish(RCPL_Fail);
    const bool secret = card_apdu_secret(apdu, length);
    cmd.conceal(secret);
    // The line of the call, with the APDU: made only when the call ends
    // without the line of its answer, which replaces it.
    auto finish_call = [&](ResultCode code) {
        if (cmd.tracing())
            cmd.trace("CPL_ISOCommandExt(%s , %02X ,%02X,...)",
                      (secret ? masked_apdu(apdu, length) : trace::hex(apdu, length)).c_str(), lengthLow, lengthHigh);
        return cmd.finish(code);
    };

    Frame f{kClassGeneric, kCmdIsoLong};
    f.longForm();
    f << le16(static_cast<uint32_t>(length)) << bytes(apdu, length);
    Reply r = cmd.exchange(f);
    if (!r) return finish_call(r.code());
    if (!r.has(kOffLongStatus)) return finish_call(RCPL_DataWrong);
    const ResultCode result = exchange_result(r[kOffLongStatus]);
    if (result != RCPL_Ok) return finish_call(result);
    const size_t count = r.le16At(kOffLongLength);
    if (!r.has(kOffLongLength, 2) || !r.has(kOffLongAnswer, count)) return finish_call(RCPL_DataWrong);

    if (!status || !answerLengthLow || !answerLengthHigh || !answer) return finish_call(RCPL_Ok);
    *status = kExchangeOk;
    *answerLengthLow = r[kOffLongLength];
    *answerLengthHigh = r[kOffLongLength + 1];
    r.copy(kOffLongAnswer, count, answer, count);
    if (cmd.tracing())
        cmd.trace("CPL_ISOCommandExt(%s , %d)",
                  (secret ? masked_answer(answer, count) : trace::hex(answer, count)).c_str(), static_cast<int>(count));
    return cmd.finish(RCPL_Ok);
}
