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

// libccid's escape when a reader does not advertise one.
constexpr uint32_t kDefaultEscape = SCARD_CTL_CODE(1);

}  // namespace

#include "platform/scard_calls.inc"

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
