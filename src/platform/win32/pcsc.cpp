// PC/SC on Windows: WinSCard, and the device manager for the restart of the
// vendor readers.
#define WIN32_LEAN_AND_MEAN
// reader names are narrow strings: the calls are the "A" ones
#undef UNICODE
#undef _UNICODE
#include <windows.h>
#include <winscard.h>
#include <setupapi.h>

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

namespace tavcpl::platform {

namespace {

// Windows numbers its control codes 0x310000 + 4n.
static_assert(SCARD_CTL_CODE(2050) == 0x312008, "the vendor frame exchange");
static_assert(SCARD_CTL_CODE(3500) == 0x3136B0, "the CCID escape");

// The readers the coupler's own driver installs describe themselves as
// "TAV … (PC/SC)".
bool is_vendor_reader(const char* description) {
    static const char kHead[] = "TAV";
    static const char kTail[] = "(PC/SC)";
    const size_t n = std::strlen(description);
    return n > 12 && std::strncmp(description, kHead, sizeof kHead - 1) == 0 &&
           std::strcmp(description + n - (sizeof kTail - 1), kTail) == 0;
}

}  // namespace

#include "platform/scard_calls.inc"

uint32_t pcsc_escape_code(PcscHandle) { return SCARD_CTL_CODE(3500); }

// Every present device of every class; each vendor reader gets a property
// change, which makes the device manager stop and start it.
bool pcsc_restart_vendor_readers() {
    HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        char description[256] = {};
        if (!SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_DEVICEDESC, nullptr,
                                               reinterpret_cast<PBYTE>(description), sizeof description - 1,
                                               nullptr))
            continue;
        if (!is_vendor_reader(description)) continue;
        SP_PROPCHANGE_PARAMS change{};
        change.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
        change.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
        change.StateChange = DICS_PROPCHANGE;
        change.Scope = DICS_FLAG_CONFIGSPECIFIC;
        change.HwProfile = 0;
        if (!SetupDiSetClassInstallParamsA(set, &device, &change.ClassInstallHeader, sizeof change) ||
            !SetupDiChangeState(set, &device)) {
            ok = false;
            break;
        }
    }
    SetupDiDestroyDeviceInfoList(set);
    return ok;
}

}  // namespace tavcpl::platform
