// The select and status body, shared by every Calypso family that sends a
// path: the current API and the legacy LQ62 and BRVK ones differ only in
// their class and texts.
#pragma once

#include <cstdint>
#include <string>

#include "cards/calypso/calypso.h"
#include "link/command.h"
#include "link/trace.h"

namespace tavcpl::calypso {

// Mode and length come before the path.
constexpr size_t kPathFrame = 2;

// The class and texts of the commands that share one body: a family that
// sends the same layout in its own class is one record more. A body takes
// them as a template argument, so the compiler still checks each text
// against the arguments the body gives it.
struct PathTexts {
    uint8_t cls;
    const char* call;      // mode
    const char* entry;     // mode, path dump, path length
    const char* withData;  // the same, the data dump and the status bytes; nullptr: the data is never shown
    const char* result;    // mode, path dump, path length and the status bytes
};

// Select and Status send a path and take back data and status.
template <const PathTexts& T>
ResultCode send_path(uint8_t command, uint8_t selectMode, const uint8_t* path, uint8_t pathLength, uint8_t* response,
                     uint8_t* status) {
    Command cmd{T.call, selectMode};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    if (!path || !fits(kPathFrame, pathLength)) return cmd.finish(RCPL_Fail);
    std::string pathDump;
    if (cmd.tracing()) pathDump = trace::hex(path, pathLength);
    cmd.trace(T.entry, selectMode, pathDump.c_str(), pathLength);

    Frame f{T.cls, command};
    f << selectMode << pathLength << bytes(path, pathLength);
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());
    if (!carries_status(r)) return cmd.finish(RCPL_DataWrong);

    copy_data(r, response);
    copy_status(r, status);
    if constexpr (T.withData != nullptr) {
        if (status && response) {
            if (cmd.tracing())
                cmd.trace(T.withData, selectMode, pathDump.c_str(), pathLength, data_dump(r).c_str(), status[0],
                          status[1], status[2]);
            return cmd.finish(RCPL_Ok);
        }
    }
    if (status) cmd.trace(T.result, selectMode, pathDump.c_str(), pathLength, status[0], status[1], status[2]);
    return cmd.finish(RCPL_Ok);
}

}  // namespace tavcpl::calypso
