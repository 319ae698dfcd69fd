// Coupler reset: the coupler is restarted by whatever means its link offers,
// then the session resynchronises with a version request.
#include <string>

#include "link/command.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "link/session.h"
#include "platform/platform.h"

namespace tavcpl {

namespace {

constexpr uint8_t kResetByte = 0x01;
constexpr uint8_t kClassCoupler = 0x01;
constexpr uint8_t kCmdReset = 0x00;
constexpr uint8_t kClassConfig = 0x00;
constexpr uint8_t kCmdSoftReset = 0x0B;

constexpr int32_t kResetCommandTimeout = 1000;
constexpr int32_t kVendorResetTimeout = 3000;
constexpr uint32_t kCcidRestartTime = 3500;   // the reader's own re-enumeration
constexpr int32_t kBusResetTimeout = 5000;
constexpr uint32_t kRestartWait = 3000;       // plain port: the 0x10 after the reset byte
constexpr int32_t kSoftResetTimeout = 2000;
constexpr uint32_t kCdcRemovalWait = 2000;
constexpr uint32_t kCdcArrivalWait = 3000;
constexpr uint32_t kCdcRestartWait = 5000;

ResultCode version(CouplerSession& s) { return coupler_version(s, nullptr); }

// A coupler that confirmed its restart owes no answer to anything sent before.
ResultCode restarted(CouplerSession& s) {
    s.owedAnswers = 0;
    return version(s);
}

ResultCode send(Command& cmd, const WireFrame& f, int32_t timeout) { return cmd.exchange(f, timeout).code(); }

WireFrame reset_command(const CouplerSession& s) {
    return build_short(s.form(), kClassCoupler, kCmdReset, nullptr, 0);
}

// The reset command of the stub and the CCID reader carries its CRC
// whatever the mode.
WireFrame reset_command_with_crc(const CouplerSession& s) {
    return build_short_with_crc(s.form(), kClassCoupler, kCmdReset, nullptr, 0);
}

// A plain serial port: the reset byte, then lone bytes until 0x10. Other
// lone bytes (line noise, a byte the coupler had queued) are skipped, but
// all within one wait: a device that keeps sending single bytes — a GPS, a
// modem chattering — must not hold the caller, or a coupler search, forever.
ResultCode reset_plain_port(CouplerSession& s) {
    if (!link::write(s.link, &kResetByte, 1) && !link::write(s.link, &kResetByte, 1)) return RCPL_Fail;
    const uint32_t start = platform::tick_ms();
    for (;;) {
        const uint32_t spent = platform::tick_ms() - start;
        if (spent > kRestartWait) return RCPL_DataWrong;
        uint8_t b = 0;
        if (!read_lone_byte(s, kRestartWait - spent, b)) return RCPL_DataWrong;
        if (b == kRestartedByte) return restarted(s);
    }
}

// A USB virtual COM port whose coupler leaves the bus when it restarts.
ResultCode reset_cdc_port(Command& cmd) {
    CouplerSession& s = cmd.coupler();
    if (s.softReset != 0) {
        (void)version(s);
        (void)send(cmd, build_short(s.form(), kClassConfig, kCmdSoftReset, nullptr, 0), kSoftResetTimeout);
        return version(s);
    }
    if (!link::restart_cdc_port(s, &kResetByte, 1, kCdcRemovalWait, kCdcArrivalWait)) return RCPL_Fail;
    uint8_t b = 0;
    if (!read_lone_byte(s, kCdcRestartWait, b) || b != kRestartedByte) return RCPL_Fail;
    return restarted(s);
}

}  // namespace


ResultCode reset_coupler(CouplerSession& s) {
    Command cmd{s, "CPL_ResetCPL"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    switch (s.linkKind) {
    case LinkStub:
        (void)send(cmd, reset_command_with_crc(s), kResetCommandTimeout);
        return cmd.finish(version(s));
    case LinkPcscVendor: {
        // the reader hands back what the coupler answered, its restart byte
        // first, whatever follows it
        Reply r = exchange_as_delivered(s, WireFrame::of(&kResetByte, 1, s.form()), kVendorResetTimeout);
        if (r && r.size() >= 1 && r.raw()[0] == kRestartedByte) return cmd.finish(version(s));
        // the reader's driver may keep the coupler's 0x10 to itself
        return cmd.finish(RCPL_Ok);
    }
    case LinkPcscCcid: {
        (void)send(cmd, reset_command_with_crc(s), kResetCommandTimeout);
        link::close(s.link);
        platform::sleep_ms(kCcidRestartTime);
        const std::string name = s.portName;
        if (link::open(s, name.c_str())) return cmd.finish(version(s));
        // the reader did not come back: the session has no link left
        s.open = false;
        return cmd.finish(RCPL_OpenCOMError);
    }
    default: break;
    }

    // serial, FTDI and parallel links: the restarted coupler is in CRC mode
    cmd.purge();
    s.crcMode = 1;
    if (s.rs485Mode == 1) {
        // the coupler on the bus answers its address and the lone 0x10
        ResultCode rc = send(cmd, reset_command(s), kBusResetTimeout);
        return cmd.finish(rc == RCPL_Ok ? version(s) : RCPL_Fail);
    }
    if (link::on_cdc_port(s)) return cmd.finish(reset_cdc_port(cmd));
    return cmd.finish(reset_plain_port(s));
}

}  // namespace tavcpl

using namespace tavcpl;

extern "C" CPL_EXPORT ResultCode CPL_API CPL_ResetCPL(void) {
    SessionLock lock;
    return reset_coupler(lock.coupler());
}
