/*
 * A Windows host of the device calls: the reset, the search, the re-plug
 * recovery, the port and device queries and the HID-to-CDC key presses,
 * through the DLL loaded at run time, against the simulated coupler on PORT
 * (a port the search remembers in the registry, not a USB device).
 *
 * usage: devices PORT
 * Prints one line per check; exits 0 when every check held.
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "tavcpl.h"

typedef ResultCode(CPL_API* OpenFn)(const char* port);
typedef ResultCode(CPL_API* VoidFn)(void);
typedef ResultCode(CPL_API* VersionFn)(char* version);
typedef int32_t(CPL_API* RecoverFn)(const char* port, uint32_t removal, uint32_t arrival);
typedef int32_t(CPL_API* CdcFn)(const char* port);
typedef int32_t(CPL_API* PresentFn)(const char* port, int32_t flag);
typedef uint8_t(CPL_API* ConnectedFn)(const char* first, const char* second);
typedef int32_t(CPL_API* HidFn)(void);
typedef ResultCode(CPL_CDECL* CountFn)(uint32_t* count);

static int bad = 0;

static void check(const char* what, int ok) {
    printf("%s: %s\n", what, ok ? "ok" : "FAILED");
    if (!ok) bad = 1;
}

static FARPROC entry(HMODULE dll, const char* name) {
    FARPROC f = GetProcAddress(dll, name);
    if (!f) {
        fprintf(stderr, "devices: %s is not exported\n", name);
        ExitProcess(1);
    }
    return f;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: devices PORT\n");
        return 2;
    }
    HMODULE dll = LoadLibraryA("tavcpl.dll");
    if (!dll) {
        fprintf(stderr, "devices: tavcpl.dll does not load (error %lu)\n", (unsigned long)GetLastError());
        return 1;
    }
    OpenFn open = (OpenFn)(void*)entry(dll, "CPL_Open");
    VoidFn close = (VoidFn)(void*)entry(dll, "CPL_Close");
    VoidFn reset = (VoidFn)(void*)entry(dll, "CPL_ResetCPL");
    VoidFn search = (VoidFn)(void*)entry(dll, "CPL_SearchCPL");
    VersionFn version = (VersionFn)(void*)entry(dll, "CPL_VersionCPL");
    RecoverFn recover = (RecoverFn)(void*)entry(dll, "RecoverCDCPort");
    CdcFn isCdc = (CdcFn)(void*)entry(dll, "PortIsCDC");
    PresentFn present = (PresentFn)(void*)entry(dll, "PortNameIsPresent");
    ConnectedFn connected = (ConnectedFn)(void*)entry(dll, "CPL_IsDeviceConnected");
    HidFn hidToCdc = (HidFn)(void*)entry(dll, "CPL_SwitchFromHIDToCDC");
    CountFn usbCount = (CountFn)(void*)entry(dll, "CPL_GetUSBNumDevices");
    const char* port = argv[1];
    char cdcName[64];
    snprintf(cdcName, sizeof cdcName, "\\\\.\\%s", port);
    char text[CPL_VERSION_SIZE] = {0};

    check("open", open(port) == RCPL_Ok);
    check("a port that is no USB device is not the coupler's virtual COM port", isCdc(cdcName) == 0);
    check("no USB port of that name", present(port, 0) == 0);
    check("reset: the lone reset byte, then the version", reset() == RCPL_Ok);

    /* no device leaves: the removal wait, no arrival wait, then the reopen */
    DWORD start = GetTickCount();
    int32_t reopened = recover(port, 200, 3000);
    DWORD spent = GetTickCount() - start;
    check("RecoverCDCPort reopens the port", reopened == 1);
    check("RecoverCDCPort waits the removal wait only", spent >= 190 && spent < 2500);
    check("the coupler answers after the recovery", version(text) == RCPL_Ok && strlen(text) > 0);

    check("no device has this instance id", connected("no-device-has-this-id", "either") == 0);
    uint32_t count = 0;
    check("no D2XX driver: the FTDI count fails", usbCount(&count) == RCPL_Fail);

    /* the remembered port answers first */
    check("search", search() == RCPL_Ok);
    check("the coupler answers after the search", version(text) == RCPL_Ok);

    start = GetTickCount();
    int32_t pressed = hidToCdc();
    spent = GetTickCount() - start;
    check("four Scroll Lock presses", pressed != 0 && spent >= 420 && spent < 2000);

    close();
    fflush(stdout);
    FreeLibrary(dll);
    return bad;
}
