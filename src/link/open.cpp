// Opening and closing the coupler, its version, and the session's speed,
// timings, CRC mode and RS-485 address.
#include <cstdio>
#include <cstring>
#include <string>

#include "link/command.h"
#include "link/exchange.h"
#include "link/session.h"
#include "link/trace.h"
#include "platform/platform.h"
#include "tavcpl_version.h"

namespace tavcpl {

namespace {

constexpr size_t kPortNameSize = 260;
constexpr size_t kVersionTextMax = CPL_VERSION_SIZE - 1;
constexpr uint8_t kClassCoupler = 0x01;
constexpr uint8_t kCmdVersion = 0x01;
// The payload byte that tells the coupler to drop the frame CRC.
constexpr uint8_t kVersionPlainMode = 0xFF;
constexpr int32_t kVersionTimeout = 1000;
constexpr const char kBanner[] = TAVCPL_BANNER;
static_assert(sizeof kBanner <= CPL_BANNER_SIZE, "the banner buffer holds 41 bytes");

// The version request in the form of the session's CRC mode.
Frame version_request(const CouplerSession& s) {
    Frame f{kClassCoupler, kCmdVersion};
    if (s.crcMode == 0) f << kVersionPlainMode;
    return f;
}

// The text from offset 4 to the end of the data or a first zero byte.
std::string version_text(const Reply& r) {
    std::string text;
    // the text starts after the command byte: at 4, or at 5 in the long forms
    for (size_t i = r.dataStart(); r.has(i) && text.size() < kVersionTextMax; ++i) {
        if (r[i] == 0) break;
        text += static_cast<char>(r[i]);
    }
    return text;
}

void store_text(char* out, const std::string& text) {
    std::memcpy(out, text.c_str(), text.size() + 1);
}

}  // namespace

ResultCode open_coupler(CouplerSession& s, const char* port) {
    if (!port) {
        Command cmd{s, "CPL_Open( )"};
        if (s.open) (void)close_coupler(s);
        return cmd.finish(RCPL_OpenCOMError);
    }
    std::string name = platform::port_open_name(port);
    if (name.size() > kPortNameSize - 1) name.resize(kPortNameSize - 1);

    Command cmd{s, "CPL_Open( )"};
    if (s.open) (void)close_coupler(s);
    cmd.trace("CPL_Open(%s)", port);
    if (!link::open(s, name.c_str())) {
        // the one failure a host can act on: another program has the coupler
        if (s.link.busy) cmd.trace("CPL_Open(%s) : port busy, held by another process", port);
        return cmd.finish(RCPL_OpenCOMError);
    }
    s.portName = name;
    s.resetLinkState();
    s.open = true;
    return cmd.finish(RCPL_Ok);
}

namespace {

// The version request and its text, with the result line "NAME( text )".
ResultCode ask_version(Command& cmd, const char* name, char* version) {
    Reply r = cmd.exchange(version_request(cmd.coupler()), kVersionTimeout);
    if (!r) return cmd.finish(r.code());
    if (version) {
        std::string text = version_text(r);
        store_text(version, text);
        cmd.trace("%s( %s )", name, text.c_str());
    }
    return cmd.finish(RCPL_Ok);
}

}  // namespace

ResultCode coupler_version(CouplerSession& s, char* version) {
    Command cmd{s, "CPL_VersionCPL"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    return ask_version(cmd, "CPL_VersionCPL", version);
}

}  // namespace tavcpl

using namespace tavcpl;

extern "C" CPL_EXPORT ResultCode CPL_API CPL_Close(void) {
    SessionLock lock;
    return close_coupler(lock.coupler());
}

extern "C" CPL_EXPORT ResultCode CPL_API CPL_Open(const char* port) {
    SessionLock lock;
    return open_coupler(lock.coupler(), port);
}

extern "C" CPL_EXPORT ResultCode CPL_API CPL_VersionCPL(char* version) {
    SessionLock lock;
    return coupler_version(lock.coupler(), version);
}

extern "C" CPL_EXPORT ResultCode CPL_API CPL_DesactiveCRC(uint8_t mode, char* version) {
    Command cmd{"CPL_DesactiveCRC"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    cmd.purge();
    cmd.coupler().crcMode = mode == 0xFF ? 0 : 1;
    return ask_version(cmd, "CPL_DesactiveCRC", version);
}

extern "C" CPL_EXPORT uint32_t CPL_API CPL_VersionDLL(char* text) {
    SessionLock lock;
    if (text) std::memcpy(text, kBanner, sizeof kBanner);
    return CPL_VERSION_DLL;
}

extern "C" CPL_EXPORT ResultCode CPL_API CPL_ChangeDLLSpeed(uint32_t baud) {
    Command cmd{"CPL_ChangeDLLSpeed( %d )", static_cast<int>(baud)};
    if (baud < 9600 || baud > 691200) return cmd.finish(RCPL_InvalidParameter);
    cmd.purge();
    // the open link keeps its speed; the next open uses the new one
    cmd.coupler().baudRate = baud;
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API CPL_SetTimings(int32_t commandTimeout, int32_t searchTimeout, int32_t third) {
    Command cmd{"CPL_SetTimings( %d,%d,%d )", commandTimeout, searchTimeout, third};
    cmd.purge();
    cmd.coupler().commandTimeout = commandTimeout;
    cmd.coupler().searchTimeout = searchTimeout;
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API CPL_ChangeRS485Address(uint32_t address) {
    const uint8_t low = static_cast<uint8_t>(address);
    Command cmd{"CPL_ChangeRS485Address(Address : %02X)", low};
    CouplerSession& s = cmd.coupler();
    if (low > 15) {
        cmd.trace("Failed : Address not changed (mode RS232) ");
        s.rs485Mode = 0;
        s.rs485Address = 0;
        return cmd.finish(RCPL_InvalidParameter);
    }
    // nothing is sent: the address goes ahead of the next CRC-mode frame
    s.rs485Address = low;
    s.rs485Mode = 1;
    return cmd.finish(RCPL_Ok);
}
