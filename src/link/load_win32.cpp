// Process attach and detach of the DLL. Thread notifications are switched
// off, so the settings a host changes survive the threads it starts and ends.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "link/session.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        DisableThreadLibraryCalls(instance);
        // FALSE makes the loader refuse the DLL: an unsupported system
        return tavcpl::process_attach() ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
        // reserved is non-null when the process is ending: the other DLLs
        // (stub, D2XX) may be unloaded already and are not called
        tavcpl::process_detach(reserved != nullptr);
        tavcpl::release_state();
        break;
    default:
        break;
    }
    return TRUE;
}
