// PC/SC on POSIX: pcsc-lite, whose DWORD and LONG are the platform's long.
#include <PCSC/reader.h>
#include <PCSC/winscard.h>

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

namespace tavcpl::platform {

namespace {

// pcsc-lite numbers its control codes 0x42000000 + n.
static_assert(SCARD_CTL_CODE(2050) == 0x42000802, "the vendor frame exchange");

SCARDCONTEXT context_of(PcscHandle h) { return static_cast<SCARDCONTEXT>(h); }
SCARDHANDLE card_of(PcscHandle h) { return static_cast<SCARDHANDLE>(h); }

// libccid's escape when a reader does not advertise one.
constexpr uint32_t kDefaultEscape = SCARD_CTL_CODE(1);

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
    LONG rc = SCardListReaders(context_of(context), nullptr, reinterpret_cast<LPSTR>(&list), &length);
    if (rc != SCARD_S_SUCCESS) return rc;
    // a multi-string: names ended by a zero, the list by an empty name
    for (const char* p = list; p && p < list + length && *p; p += std::strlen(p) + 1) names.emplace_back(p);
    return SCardFreeMemory(context_of(context), list);
}

long pcsc_connect_direct(PcscHandle context, const char* reader, PcscHandle& card) {
    SCARDHANDLE h = 0;
    DWORD protocol = 0;
    LONG rc = SCardConnect(context_of(context), reader, SCARD_SHARE_DIRECT, 0, &h, &protocol);
    card = rc == SCARD_S_SUCCESS ? static_cast<PcscHandle>(h) : 0;
    return rc;
}

void pcsc_disconnect(PcscHandle card) { SCardDisconnect(card_of(card), SCARD_LEAVE_CARD); }

long pcsc_control(PcscHandle card, uint32_t code, const uint8_t* in, size_t inLength, uint8_t* out,
                  size_t outSize, size_t& received) {
    DWORD got = 0;
    LONG rc = SCardControl(card_of(card), code, in, static_cast<DWORD>(inLength), out,
                           static_cast<DWORD>(outSize), &got);
    received = rc == SCARD_S_SUCCESS ? std::min<size_t>(got, outSize) : 0;
    return rc;
}

uint32_t pcsc_control_code(uint32_t n) { return SCARD_CTL_CODE(n); }

// The reader's features are tag, length and a big-endian control code.
uint32_t pcsc_escape_code(PcscHandle card) {
    uint8_t features[256];
    size_t n = 0;
    if (pcsc_control(card, CM_IOCTL_GET_FEATURE_REQUEST, nullptr, 0, features, sizeof features, n) !=
        SCARD_S_SUCCESS)
        return kDefaultEscape;
    for (size_t i = 0; i + 2 <= n; i += 2 + features[i + 1]) {
        const uint8_t tag = features[i];
        const uint8_t length = features[i + 1];
        if (i + 2 + length > n) break;
        if (tag == FEATURE_CCID_ESC_COMMAND && length == 4) {
            const uint8_t* v = features + i + 2;
            return uint32_t(v[0]) << 24 | uint32_t(v[1]) << 16 | uint32_t(v[2]) << 8 | v[3];
        }
    }
    return kDefaultEscape;
}

// pcsc-lite has no device manager to restart a reader through; pcscd keeps
// the reader, and the next direct connection finds it as it was.
bool pcsc_restart_vendor_readers() { return true; }

}  // namespace tavcpl::platform
