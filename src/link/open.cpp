// Opening and closing the coupler, its version, and the session's speed,
// timings, CRC mode and RS-485 address.
#include <cstdio>
#include <cstring>
#include <string>

#include "link/command.h"
#include "link/session.h"
#include "link/trace.h"
#include "link/transport.h"

namespace tavcpl {

namespace {

constexpr size_t kPortNameSize = 260;
constexpr size_t kVersionTextMax = CPL_VERSION_SIZE - 1;
constexpr uint8_t kClassCoupler = 0x01;
constexpr uint8_t kCmdVersion = 0x01;
// The payload byte that tells the coupler to drop the frame CRC.
constexpr uint8_t kVersionPlainMode = 0xFF;
constexpr int32_t kVersionTimeout = 1000;
constexpr const char kBanner[] = "tavcpl 1.0.0 contactless coupler library";
static_assert(sizeof kBanner <= CPL_BANNER_SIZE, "the banner buffer holds 41 bytes");

// The version request in the form of the session's CRC mode.
Frame version_request() {
    Frame f{kClassCoupler, kCmdVersion};
    if (session().crcMode == 0) f << kVersionPlainMode;
    return f;
}

// The text from offset 4 to the end of the data or a first zero byte.
std::string version_text(const Reply& r) {
    std::string text;
    for (size_t i = 4; r.has(i) && text.size() < kVersionTextMax; ++i) {
        if (r[i] == 0) break;
        text += static_cast<char>(r[i]);
    }
    return text;
}

void store_text(char* out, const std::string& text) {
    std::memcpy(out, text.c_str(), text.size() + 1);
}

bool contains(const char* name, const char* part) { return std::strstr(name, part) != nullptr; }

}  // namespace

}  // namespace tavcpl

using namespace tavcpl;

extern "C" CPL_EXPORT ResultCode CPL_API CPL_Close(void) {
    SessionLock lock;
    link::close();
    session().open = false;
    session().resetLinkState();
    return trace::log_text("CPL_Close( )", RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API CPL_Open(const char* port) {
    SessionLock lock;
    CouplerSession& s = session();
    if (!port) {
        Command cmd{"CPL_Open( )"};
        if (s.open) CPL_Close();
        return cmd.finish(RCPL_OpenCOMError);
    }
    std::string name = port;
#if defined(_WIN32)
    // the device namespace reaches COM10 and above
    if (contains(port, "COM") || contains(port, "LPT")) name = "\\\\.\\" + name;
#else
    (void)contains;
#endif
    if (name.size() > kPortNameSize - 1) name.resize(kPortNameSize - 1);

    Command cmd{"CPL_Open( )"};
    if (s.open) CPL_Close();
    cmd.trace("CPL_Open(%s)", port);
    if (!link::open(name.c_str())) {
        // the one failure a host can act on: another program has the coupler
        if (s.link.busy) cmd.trace("CPL_Open(%s) : port busy, held by another process", port);
        return cmd.finish(RCPL_OpenCOMError);
    }
    s.portName = name;
    s.resetLinkState();
    s.open = true;
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API CPL_VersionCPL(char* version) {
    Command cmd{"CPL_VersionCPL"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    Reply r = cmd.exchange(version_request(), kVersionTimeout);
    if (!r) return cmd.finish(r.code());
    if (version) {
        std::string text = version_text(r);
        store_text(version, text);
        cmd.trace("CPL_VersionCPL( %s )", text.c_str());
    }
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API CPL_DesactiveCRC(uint8_t mode, char* version) {
    Command cmd{"CPL_DesactiveCRC"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    link::purge();
    session().crcMode = mode == 0xFF ? 0 : 1;
    Reply r = cmd.exchange(version_request(), kVersionTimeout);
    if (!r) return cmd.finish(r.code());
    if (version) {
        std::string text = version_text(r);
        store_text(version, text);
        cmd.trace("CPL_DesactiveCRC( %s )", text.c_str());
    }
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT uint32_t CPL_API CPL_VersionDLL(char* text) {
    SessionLock lock;
    if (text) std::memcpy(text, kBanner, sizeof kBanner);
    return CPL_VERSION_DLL;
}

extern "C" CPL_EXPORT ResultCode CPL_API CPL_ChangeDLLSpeed(uint32_t baud) {
    Command cmd{"CPL_ChangeDLLSpeed( %d )", static_cast<int>(baud)};
    if (baud < 9600 || baud > 691200) return cmd.finish(RCPL_InvalidParameter);
    link::purge();
    // the open link keeps its speed; the next open uses the new one
    session().baudRate = baud;
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API CPL_SetTimings(int32_t commandTimeout, int32_t searchTimeout, int32_t third) {
    Command cmd{"CPL_SetTimings( %d,%d,%d )", commandTimeout, searchTimeout, third};
    link::purge();
    session().commandTimeout = commandTimeout;
    session().searchTimeout = searchTimeout;
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API CPL_ChangeRS485Address(uint32_t address) {
    const uint8_t low = static_cast<uint8_t>(address);
    Command cmd{"CPL_ChangeRS485Address(Address : %02X)", low};
    CouplerSession& s = session();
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
