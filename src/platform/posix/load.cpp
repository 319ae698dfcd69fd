// Load and unload of the shared object. POSIX has no thread notifications,
// so the settings a host changes survive its threads.
//
// The unload tells an explicit dlclose() from the process's exit: exit()
// runs the handlers registered with atexit() before the shared objects'
// destructors, dlclose() runs the destructor first. At exit the libraries
// the link loaded (stub, D2XX) may be finalised already and are not called.
#include <cstdlib>

#include "platform/platform.h"

namespace {

bool g_exiting = false;  // constant-initialised: safe before any constructor

void mark_exiting() { g_exiting = true; }

__attribute__((constructor)) void tavcpl_attach() {
    // nothing on POSIX can refuse the load; the result matters on Windows only
    (void)tavcpl::platform::library_attach();
    std::atexit(mark_exiting);
}

__attribute__((destructor)) void tavcpl_detach() {
    tavcpl::platform::library_detach(g_exiting);
}

}  // namespace
