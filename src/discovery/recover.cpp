// Following a USB coupler through a re-enumeration: it leaves the bus after
// a reset or a change of personality and comes back as a new device.
#include <algorithm>
#include <string>

#include "link/session.h"
#include "link/trace.h"
#include "link/transport.h"
#include "platform/platform.h"

namespace tavcpl {

namespace {

// Device notifications are let in every 10 ms at most.
constexpr uint32_t kSlice = 10;

// True when the event came within the wait.
bool wait_for(platform::DeviceWatch* watch, platform::DeviceEvent event, uint32_t wait) {
    const uint32_t start = platform::tick_ms();
    for (;;) {
        const uint32_t spent = platform::tick_ms() - start;
        if (spent > wait) return false;
        if (platform::device_watch_wait(watch, event, std::min(kSlice, wait - spent)))
            return platform::tick_ms() - start <= wait;
    }
}

}  // namespace

}  // namespace tavcpl

using namespace tavcpl;

extern "C" CPL_EXPORT int32_t CPL_API RecoverCDCPort(const char* port, uint32_t removalWait, uint32_t arrivalWait) {
    SessionLock lock;
    if (!port) return 0;
    const std::string name = port;  // the caller's text may be the session's own
    // listening starts before the close, so that a device already leaving is seen
    platform::DeviceWatch* watch = platform::device_watch_open();
    CPL_Close();
    if (!watch) return 0;
    // a coupler that never leaves, or never comes back, is looked for anyway
    if (wait_for(watch, platform::DeviceEvent::Removal, removalWait))
        (void)wait_for(watch, platform::DeviceEvent::Arrival, arrivalWait);
    int32_t result = 0;
    CouplerSession& s = session();
    if (link::open(name.c_str())) {
        s.portName = name;
        s.resetLinkState();
        s.open = true;
        result = 1;
    }
    platform::device_watch_close(watch);
    return result;
}
