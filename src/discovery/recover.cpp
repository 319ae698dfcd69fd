// Following a USB coupler through a re-enumeration: it leaves the bus after
// a reset or a change of personality and comes back as a new device. The
// follow itself belongs to the link, which a reset also uses.
#include <string>

#include "link/exchange.h"
#include "link/session.h"

using namespace tavcpl;

extern "C" CPL_EXPORT int32_t CPL_API RecoverCDCPort(const char* port, uint32_t removalWait, uint32_t arrivalWait) {
    SessionLock lock;
    if (!port) return 0;
    const std::string name = port;  // the caller's text may be the session's own
    return link::follow_replug(lock.coupler(), name, removalWait, arrivalWait) ? 1 : 0;
}
