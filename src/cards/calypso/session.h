// The closing and the abort of a secure session, shared by every Calypso
// family: the current API and the legacy LQ62 and BRVK ones differ only in
// their class and texts.
#pragma once

#include <cstdint>

#include "cards/calypso/calypso.h"
#include "link/command.h"

namespace tavcpl::calypso {

// The class and texts of a session call without a payload. A body takes
// them as a template argument, so the compiler still checks each text
// against the arguments the body gives it.
struct CloseTexts {
    uint8_t cls;
    const char* call;    // nothing
    const char* result;  // status
};

template <const CloseTexts& T>
ResultCode close_session(uint8_t* closingData, uint32_t* closingLength, uint8_t* status) {
    Command cmd{"%s", T.call};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);

    Frame f{T.cls, kCmdCloseSession};
    if (ResultCode rc = exchange_closing(cmd, f, closingData, closingLength, status); rc != RCPL_Ok)
        return cmd.finish(rc);

    if (status) cmd.trace(T.result, status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

// Any answer is taken; status bytes it does not reach read as 0.
template <const CloseTexts& T>
ResultCode abort_session(uint8_t* status) {
    Command cmd{"%s", T.call};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);

    Frame f{T.cls, kCmdAbortSession};
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());

    copy_status(r, status);
    if (status) cmd.trace(T.result, status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

}  // namespace tavcpl::calypso
