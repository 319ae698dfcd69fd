// PC/SC on a POSIX build made without pcsc-lite: there is no resource
// manager, as on a system whose PC/SC service is not running.
#include "platform/platform.h"

namespace tavcpl::platform {

namespace {
constexpr long kNoService = 0x8010001D;  // SCARD_E_NO_SERVICE
}

long pcsc_establish(PcscHandle& context) {
    context = 0;
    return kNoService;
}
void pcsc_release(PcscHandle) {}
long pcsc_list_readers(PcscHandle, std::vector<std::string>& names) {
    names.clear();
    return kNoService;
}
long pcsc_connect_direct(PcscHandle, const char*, PcscHandle& card) {
    card = 0;
    return kNoService;
}
void pcsc_disconnect(PcscHandle) {}
long pcsc_control(PcscHandle, uint32_t, const uint8_t*, size_t, uint8_t*, size_t, size_t& received) {
    received = 0;
    return kNoService;
}
uint32_t pcsc_control_code(uint32_t n) { return 0x42000000u + n; }
uint32_t pcsc_escape_code(PcscHandle) { return pcsc_control_code(1); }
bool pcsc_restart_vendor_readers() { return true; }

}  // namespace tavcpl::platform
