// Process attach and detach of the DLL. Thread notifications are switched
// off, so the settings a host changes survive the threads it starts and ends.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/platform.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        DisableThreadLibraryCalls(instance);
        // FALSE makes the loader refuse the DLL: an unsupported system
        return tavcpl::platform::library_attach() ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
        // reserved is non-null when the process is ending: the other DLLs
        // (stub, D2XX) may be unloaded already and are not called
        tavcpl::platform::library_detach(reserved != nullptr);
        break;
    default:
        break;
    }
    return TRUE;
}
