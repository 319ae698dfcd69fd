// The coupler's PC/SC readers: counted and named, for the host and for the
// coupler search. Neither call traces nor needs an open coupler.
#include <cstring>

#include "link/session.h"
#include "link/transport.h"

using namespace tavcpl;

extern "C" CPL_EXPORT ResultCode CPL_CDECL CPL_GetPCSCNumDevices(uint32_t* count) {
    SessionLock lock;
    // the count has nowhere to go: nothing is listed
    if (!count) return RCPL_Fail;
    ResultCode rc = link::list_pcsc_readers(session().link);
    if (rc == RCPL_Ok) *count = static_cast<uint32_t>(session().link.pcsc.readers.size());
    return rc;
}

extern "C" CPL_EXPORT ResultCode CPL_CDECL CPL_GetPCSCDeviceName(uint32_t index, char* name) {
    SessionLock lock;
    const std::vector<std::string>& readers = session().link.pcsc.readers;
    if (index == 0 || index > readers.size() || !name) return RCPL_Fail;
    const std::string& entry = readers[index - 1];
    std::memcpy(name, entry.c_str(), entry.size() + 1);
    return RCPL_Ok;
}
