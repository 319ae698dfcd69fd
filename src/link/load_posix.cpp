// Process attach and detach of the shared object. POSIX has no thread
// notifications, so the settings a host changes survive its threads.
#include "link/session.h"

namespace {

__attribute__((constructor)) void tavcpl_attach() {
    // nothing on POSIX can refuse the load; the result matters on Windows only
    (void)tavcpl::process_attach();
}

__attribute__((destructor)) void tavcpl_detach() { tavcpl::process_detach(); }

}  // namespace
