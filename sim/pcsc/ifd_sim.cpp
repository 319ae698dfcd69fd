// libtavcpl-ifd.so: a PC/SC reader driver (an IFD handler for pcscd) whose
// reader is the simulated coupler, so that the PC/SC links meet the same
// coupler as the serial line does.
//
// The driver answers the two ways the library talks to a reader:
//  - the coupler's own driver's vendor controls (2050 to 2054): 2050 carries
//    a whole frame, answered with the coupler's whole reply; 2051, 2052 and
//    2054 are settings, taken and remembered;
//  - a CCID escape: 01 00 and 01 01 around a session, and 00 followed by
//    class, command and payload, answered with a byte of the reader's own
//    (the command byte) and the reply's data.
// The escape is advertised under FEATURE_CCID_ESC_COMMAND at
// SCARD_CTL_CODE(3500); libccid's SCARD_CTL_CODE(1) is taken as well. A
// device name containing "noescape" advertises no feature at all; one
// containing "longreset" hands the answer to the lone reset byte back with two
// status bytes of the driver's own behind it (10 90 00), as a driver may.
//
// pcscd hands every reader of one driver file the same LUN, so a reader of
// its own needs a copy of its own of this file (the tests make one per
// reader). Device names are "sim:N[:options]". When the environment variable
// TAVCPL_IFD_RECORD names a file, every control call is appended to it as a
// line "control LUN CODE IN-HEX" (codes and bytes in hex), for tests to read
// what the library asked for.
// the driver interface header declares its entry points for C only
extern "C" {
#include <PCSC/ifdhandler.h>
}
#include <PCSC/reader.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "../default_setup.h"
#include "../engine.h"

#define IFD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr DWORD kVendorBase = 2050;
constexpr DWORD kVendorExchange = SCARD_CTL_CODE(2050);
constexpr DWORD kVendorLast = SCARD_CTL_CODE(2054);
constexpr DWORD kEscape = SCARD_CTL_CODE(3500);
constexpr DWORD kCcidDefaultEscape = SCARD_CTL_CODE(1);
constexpr std::uint8_t kEscapeExchange = 0x00;
constexpr std::uint8_t kEscapeSession = 0x01;
constexpr std::uint8_t kResetByte = 0x01;

struct Reader {
    std::unique_ptr<sim::Coupler> coupler = sim::make_default_coupler();
    sim::Engine engine{*coupler};
    bool advertisesEscape = true;
    bool longReset = false;  // the reset byte's answer comes with 90 00 behind it
    std::uint32_t settings[5] = {};  // the last value of each vendor control
};

std::mutex g_mutex;

std::map<DWORD, std::unique_ptr<Reader>>& readers() {
    static std::map<DWORD, std::unique_ptr<Reader>> r;
    return r;
}

Reader* reader(DWORD lun) {
    auto it = readers().find(lun);
    return it == readers().end() ? nullptr : it->second.get();
}

void record(DWORD lun, DWORD code, const std::uint8_t* in, DWORD n) {
    const char* path = std::getenv("TAVCPL_IFD_RECORD");
    if (!path || !*path) return;
    std::FILE* f = std::fopen(path, "a");
    if (!f) return;
    std::fprintf(f, "control %lX %08lX ", static_cast<unsigned long>(lun), static_cast<unsigned long>(code));
    for (DWORD i = 0; in && i < n; ++i) std::fprintf(f, "%02X", in[i]);
    std::fprintf(f, "\n");
    std::fclose(f);
}

RESPONSECODE give(const sim::Bytes& bytes, PUCHAR out, DWORD outSize, LPDWORD returned) {
    if (bytes.size() > outSize) return IFD_ERROR_INSUFFICIENT_BUFFER;
    if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
    *returned = static_cast<DWORD>(bytes.size());
    return IFD_SUCCESS;
}

// The whole frame in, the coupler's whole reply out; a coupler that stays
// silent is a reply that never came.
RESPONSECODE vendor_exchange(Reader& r, const std::uint8_t* in, DWORD n, PUCHAR out, DWORD outSize,
                             LPDWORD returned) {
    sim::Bytes reply;
    for (const sim::Write& w : r.engine.feed(std::span<const std::uint8_t>(in, n)))
        reply.insert(reply.end(), w.bytes.begin(), w.bytes.end());
    if (reply.empty()) return IFD_RESPONSE_TIMEOUT;
    if (r.longReset && n == 1 && in[0] == kResetByte) reply.insert(reply.end(), {0x90, 0x00});
    return give(reply, out, outSize, returned);
}

RESPONSECODE escape(Reader& r, const std::uint8_t* in, DWORD n, PUCHAR out, DWORD outSize, LPDWORD returned) {
    if (n >= 1 && in[0] == kEscapeSession) {
        // 01 00 opens a session, 01 01 ends it: the coupler starts afresh
        r.engine.restart();
        return give({}, out, outSize, returned);
    }
    if (n < 3 || in[0] != kEscapeExchange) return IFD_COMMUNICATION_ERROR;
    sim::Command c;
    c.cls = in[1];
    c.cmd = in[2];
    c.payload.assign(in + 3, in + n);
    c.frame = {0x01, static_cast<std::uint8_t>(n + 1), c.cls, c.cmd};
    c.frame.insert(c.frame.end(), c.payload.begin(), c.payload.end());
    sim::Answer a = r.engine.dispatch(c);
    if (a.kind == sim::Answer::Kind::Silent) return IFD_RESPONSE_TIMEOUT;
    sim::Bytes answer{c.cmd};
    if (a.kind == sim::Answer::Kind::Data) answer.insert(answer.end(), a.bytes.begin(), a.bytes.end());
    return give(answer, out, outSize, returned);
}

RESPONSECODE features(const Reader& r, PUCHAR out, DWORD outSize, LPDWORD returned) {
    if (!r.advertisesEscape) return give({}, out, outSize, returned);
    const sim::Bytes tlv = {FEATURE_CCID_ESC_COMMAND, 4,
                            static_cast<std::uint8_t>(kEscape >> 24), static_cast<std::uint8_t>(kEscape >> 16),
                            static_cast<std::uint8_t>(kEscape >> 8), static_cast<std::uint8_t>(kEscape)};
    return give(tlv, out, outSize, returned);
}

}  // namespace

IFD_EXPORT RESPONSECODE IFDHCreateChannelByName(DWORD Lun, LPSTR DeviceName) {
    std::lock_guard l(g_mutex);
    const std::string name = DeviceName ? DeviceName : "";
    if (name.rfind("sim:", 0) != 0) return IFD_NO_SUCH_DEVICE;
    auto r = std::make_unique<Reader>();
    r->advertisesEscape = name.find("noescape") == std::string::npos;
    r->longReset = name.find("longreset") != std::string::npos;
    readers()[Lun] = std::move(r);
    return IFD_SUCCESS;
}

IFD_EXPORT RESPONSECODE IFDHCreateChannel(DWORD Lun, DWORD /*Channel*/) {
    std::lock_guard l(g_mutex);
    readers()[Lun] = std::make_unique<Reader>();
    return IFD_SUCCESS;
}

IFD_EXPORT RESPONSECODE IFDHCloseChannel(DWORD Lun) {
    std::lock_guard l(g_mutex);
    readers().erase(Lun);
    return IFD_SUCCESS;
}

IFD_EXPORT RESPONSECODE IFDHGetCapabilities(DWORD Lun, DWORD Tag, PDWORD Length, PUCHAR Value) {
    std::lock_guard l(g_mutex);
    if (!reader(Lun) || !Length || !Value) return IFD_COMMUNICATION_ERROR;
    switch (Tag) {
    case TAG_IFD_SLOTS_NUMBER:
    case TAG_IFD_SIMULTANEOUS_ACCESS:
        if (*Length < 1) return IFD_ERROR_INSUFFICIENT_BUFFER;
        *Length = 1;
        Value[0] = 1;
        return IFD_SUCCESS;
    case TAG_IFD_THREAD_SAFE:
    case TAG_IFD_SLOT_THREAD_SAFE:
        if (*Length < 1) return IFD_ERROR_INSUFFICIENT_BUFFER;
        *Length = 1;
        Value[0] = 0;
        return IFD_SUCCESS;
    default:
        return IFD_ERROR_TAG;
    }
}

IFD_EXPORT RESPONSECODE IFDHSetCapabilities(DWORD, DWORD, DWORD, PUCHAR) { return IFD_NOT_SUPPORTED; }

IFD_EXPORT RESPONSECODE IFDHSetProtocolParameters(DWORD, DWORD, UCHAR, UCHAR, UCHAR, UCHAR) {
    return IFD_PROTOCOL_NOT_SUPPORTED;
}

// The coupler is reached directly; there is no card behind the reader for
// PC/SC to power or talk to.
IFD_EXPORT RESPONSECODE IFDHPowerICC(DWORD, DWORD, PUCHAR, PDWORD AtrLength) {
    if (AtrLength) *AtrLength = 0;
    return IFD_ERROR_POWER_ACTION;
}

IFD_EXPORT RESPONSECODE IFDHTransmitToICC(DWORD, SCARD_IO_HEADER, PUCHAR, DWORD, PUCHAR, PDWORD RxLength,
                                          PSCARD_IO_HEADER) {
    if (RxLength) *RxLength = 0;
    return IFD_COMMUNICATION_ERROR;
}

IFD_EXPORT RESPONSECODE IFDHICCPresence(DWORD) { return IFD_ICC_NOT_PRESENT; }

IFD_EXPORT RESPONSECODE IFDHControl(DWORD Lun, DWORD dwControlCode, PUCHAR TxBuffer, DWORD TxLength,
                                    PUCHAR RxBuffer, DWORD RxLength, LPDWORD pdwBytesReturned) {
    std::lock_guard l(g_mutex);
    Reader* r = reader(Lun);
    if (!r || !pdwBytesReturned) return IFD_COMMUNICATION_ERROR;
    *pdwBytesReturned = 0;
    record(Lun, dwControlCode, TxBuffer, TxLength);
    if (dwControlCode == CM_IOCTL_GET_FEATURE_REQUEST) return features(*r, RxBuffer, RxLength, pdwBytesReturned);
    if (dwControlCode == kEscape || dwControlCode == kCcidDefaultEscape)
        return escape(*r, TxBuffer, TxLength, RxBuffer, RxLength, pdwBytesReturned);
    if (dwControlCode == kVendorExchange)
        return vendor_exchange(*r, TxBuffer, TxLength, RxBuffer, RxLength, pdwBytesReturned);
    if (dwControlCode > kVendorExchange && dwControlCode <= kVendorLast) {
        if (TxLength < 4) return IFD_COMMUNICATION_ERROR;
        r->settings[dwControlCode - SCARD_CTL_CODE(kVendorBase)] = TxBuffer[0] | TxBuffer[1] << 8 |
                                                                   TxBuffer[2] << 16 |
                                                                   static_cast<std::uint32_t>(TxBuffer[3]) << 24;
        return IFD_SUCCESS;
    }
    return IFD_NOT_SUPPORTED;
}
