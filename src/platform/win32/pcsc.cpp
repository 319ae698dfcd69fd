// PC/SC on Windows: WinSCard, and the device manager for the restart of the
// vendor readers.
#define WIN32_LEAN_AND_MEAN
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

SCARDCONTEXT context_of(PcscHandle h) { return static_cast<SCARDCONTEXT>(h); }
SCARDHANDLE card_of(PcscHandle h) { return static_cast<SCARDHANDLE>(h); }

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

long pcsc_establish(PcscHandle& context) {
    SCARDCONTEXT c = 0;
    LONG rc = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &c);
    context = rc == SCARD_S_SUCCESS ? static_cast<PcscHandle>(c) : 0;
    return rc;
}

void pcsc_release(PcscHandle context) { SCardReleaseContext(context_of(context)); }

long pcsc_list_readers(PcscHandle context, std::vector<std::string>& names) {
    names.clear();
    LPSTR list = nullptr;
    DWORD length = SCARD_AUTOALLOCATE;
    LONG rc = SCardListReadersA(context_of(context), nullptr, reinterpret_cast<LPSTR>(&list), &length);
    if (rc != SCARD_S_SUCCESS) return rc;
    for (const char* p = list; p && p < list + length && *p; p += std::strlen(p) + 1) names.emplace_back(p);
    return SCardFreeMemory(context_of(context), list);
}

long pcsc_connect_direct(PcscHandle context, const char* reader, PcscHandle& card) {
    SCARDHANDLE h = 0;
    DWORD protocol = 0;
    LONG rc = SCardConnectA(context_of(context), reader, SCARD_SHARE_DIRECT, 0, &h, &protocol);
    card = rc == SCARD_S_SUCCESS ? static_cast<PcscHandle>(h) : 0;
    return rc;
}

void pcsc_disconnect(PcscHandle card) { SCardDisconnect(card_of(card), SCARD_LEAVE_CARD); }

long pcsc_control(PcscHandle card, uint32_t code, const uint8_t* in, size_t inLength, uint8_t* out,
                  size_t outSize, size_t& received) {
    DWORD got = 0;
    LONG rc = SCardControl(card_of(card), code, in, static_cast<DWORD>(inLength), out, static_cast<DWORD>(outSize),
                           &got);
    received = rc == SCARD_S_SUCCESS ? std::min<size_t>(got, outSize) : 0;
    return rc;
}

uint32_t pcsc_control_code(uint32_t n) { return SCARD_CTL_CODE(n); }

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
