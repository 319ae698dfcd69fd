// The coupler's PC/SC readers: counted and named, for the host and for the
// coupler search. Neither call traces nor needs an open coupler.
#include <cstring>

#include "link/exchange.h"
#include "link/session.h"

using namespace tavcpl;

extern "C" CPL_EXPORT ResultCode CPL_CDECL CPL_GetPCSCNumDevices(uint32_t* count) {
    // the count is the call's one output: nothing is listed without it
    if (!count) return RCPL_Fail;
    SessionLock lock;
    Link& l = lock.coupler().link;
    ResultCode rc = link::list_pcsc_readers(l);
    if (rc == RCPL_Ok) *count = static_cast<uint32_t>(link::pcsc_readers(l).size());
    return rc;
}

extern "C" CPL_EXPORT ResultCode CPL_CDECL CPL_GetPCSCDeviceName(uint32_t index, char* name) {
    SessionLock lock;
    const std::vector<std::string>& readers = link::pcsc_readers(lock.coupler().link);
    if (index == 0 || index > readers.size() || !name) return RCPL_Fail;
    const std::string& entry = readers[index - 1];
    std::memcpy(name, entry.c_str(), entry.size() + 1);
    return RCPL_Ok;
}
