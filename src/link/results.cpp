// The result codes' names, and the exports that name what a coupler is:
// the result names and the port the calling thread's coupler opened.
#include "link/results.h"

#include <cstring>

#include "link/command.h"
#include "tavcpl.h"

namespace tavcpl::results {

namespace {

struct Named {
    uint32_t code;
    const char* name;
};

constexpr Named kNames[] = {
    {RCPL_Ok, "RCPL_Ok"},
    {RCPL_OpenCOMError, "RCPL_OpenCOMError"},
    {RCPL_NoAnswer, "RCPL_NoAnswer"},
    {RCPL_CheckSum, "RCPL_CheckSum"},
    {RCPL_Fail, "RCPL_Fail"},
    {RCPL_CardNotFound, "RCPL_CardNotFound"},
    {RCPL_Timeout, "RCPL_Timeout"},
    {RCPL_DataWrong, "RCPL_DataWrong"},
    {RCPL_Overflow, "RCPL_Overflow"},
    {RCPL_ErrorSAM, "RCPL_ErrorSAM"},
    {RCPL_CPLNotFound, "RCPL_CPLNotFound"},
    {RCPL_BadATR, "RCPL_BadATR"},
    {RCPL_TXError, "RCPL_TXError"},
    {RCPL_SAMNotSelected, "RCPL_SAMNotSelected"},
    {RCPL_UnknowClassCommand, "RCPL_UnknowClassCommand"},
    {RCPL_InvalidParameter, "RCPL_InvalidParameter"},
};

}  // namespace

const char* name(uint32_t code) {
    for (const Named& n : kNames)
        if (n.code == code) return n.name;
    return nullptr;
}

}  // namespace tavcpl::results

using namespace tavcpl;

extern "C" CPL_EXPORT const char* CPL_API tavcpl_result_name(uint32_t code) { return results::name(code); }

// Untraced: a host asks it as often as it likes, and it sends nothing.
extern "C" CPL_EXPORT ResultCode CPL_API tavcpl_port_name(char* name, uint32_t size) {
    Command cmd{Untraced{}};
    if (!name || size == 0) return cmd.finish(RCPL_Fail);
    name[0] = '\0';
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    const std::string& port = cmd.coupler().portName;
    if (port.size() >= size) return cmd.finish(RCPL_Overflow);
    std::memcpy(name, port.c_str(), port.size() + 1);
    return cmd.finish(RCPL_Ok);
}
