// The coupler's EMVCo contactless terminal: one operation with its
// parameters, or one user-interface code. The firmware does the terminal's
// work; the library passes codes and parameters through and hands back the
// coupler's status and answer.
#include <string>

#include "cards/tickets/tickets.h"
#include "link/command.h"
#include "link/trace.h"

namespace tavcpl::tickets {
namespace {

constexpr uint8_t kClassGeneric = 0x01;  // the terminal lives among the coupler's own functions
constexpr uint8_t kCmdUserInterface = 0x40;
constexpr uint8_t kCmdContactless = 0x41;

constexpr size_t kParameterBlock = 8;
constexpr size_t kAnswerRoom = 255;

// Reply layout: the status, then (contactless) the answer length and the answer.
constexpr size_t kStatusAt = 4;
constexpr size_t kLengthAt = 5;
constexpr size_t kAnswerAt = 6;
constexpr uint8_t kMinLen = 3;
constexpr uint8_t kAccepted = 0x00;

// How many bytes of the parameter block an operation sends: the first for
// operations 2 to 5, six for operation 6, none for the others.
size_t parameter_count(uint8_t operation) {
    if (operation >= 0x02 && operation <= 0x05) return 1;
    if (operation == 0x06) return 6;
    return 0;
}

}  // namespace
}  // namespace tavcpl::tickets

using namespace tavcpl;
using namespace tavcpl::tickets;

// The answer is checked whatever the outputs: a reply without its status, or
// shorter than the answer length it gives, is malformed. With any output
// pointer null nothing is written.
extern "C" CPL_EXPORT ResultCode CPL_API EMVCo_Contactless(uint8_t EmvOperation, const uint8_t* EmvParameters,
                                                           uint8_t* status, uint8_t* answerLength,
                                                           uint8_t* answer) {
    Command cmd{"EMVCo_Contactless( )"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    const size_t sent = parameter_count(EmvOperation);
    if (sent && !EmvParameters) return cmd.finish(RCPL_Fail);
    if (cmd.tracing())
        cmd.trace("EMVCo_Contactless(%02X, %s, ...)", EmvOperation,
                  dump_if(cmd, EmvParameters, kParameterBlock).c_str());

    Frame f{kClassGeneric, kCmdContactless};
    f << EmvOperation << bytes(EmvParameters, sent);
    const Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());
    size_t n = 0;
    if (r.len() < kMinLen || !r.has(kStatusAt) || !r.counted(kLengthAt, kAnswerAt, n))
        return cmd.finish(RCPL_DataWrong);

    if (status && answerLength && answer) {
        *status = r[kStatusAt];
        *answerLength = static_cast<uint8_t>(n);
        r.copy(kAnswerAt, n, answer, kAnswerRoom);
        if (cmd.tracing())
            cmd.trace("EMVCo_Contactless(%02X, %02X, ..., %02X, %02X, %s)", EmvOperation,
                      byte_or_zero(EmvParameters, 0), *status, *answerLength, trace::hex(answer, n).c_str());
    }
    return cmd.finish(RCPL_Ok);
}

// A status other than 0 is the coupler's refusal of the code: RCPL_Fail.
extern "C" CPL_EXPORT ResultCode CPL_API EMVCo_UserInterface(uint8_t UiCode, uint8_t* status) {
    Command cmd{"EMVCo_UserInterface( )"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    cmd.trace("EMVCo_UserInterface(%02X, ...)", UiCode);

    Frame f{kClassGeneric, kCmdUserInterface};
    f << UiCode;
    const Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());
    if (r.len() < kMinLen || !r.has(kStatusAt)) return cmd.finish(RCPL_DataWrong);

    const uint8_t st = r[kStatusAt];
    if (status) {
        *status = st;
        cmd.trace("EMVCo_UserInterface(%02X, %02X)", UiCode, st);
    }
    return cmd.finish(st == kAccepted ? RCPL_Ok : RCPL_Fail);
}
