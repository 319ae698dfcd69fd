// Coupler reset: the coupler is restarted by whatever means its link offers,
// then the session resynchronises with a version request.
#include <string>

#include "link/command.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "link/session.h"
#include "link/transport.h"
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

ResultCode version() { return CPL_VersionCPL(nullptr); }

ResultCode send(const WireFrame& f, int32_t timeout) {
    return link::exchange(f.bytes.data(), f.length, timeout, false).code();
}

// A plain serial port: the reset byte, then lone bytes until 0x10. Other
// lone bytes (line noise, a byte the coupler had queued) are skipped, but
// all within one wait: a device that keeps sending single bytes — a GPS, a
// modem chattering — must not hold the caller, or a coupler search, forever.
ResultCode reset_plain_port() {
    if (!link::write(&kResetByte, 1) && !link::write(&kResetByte, 1)) return RCPL_Fail;
    const uint32_t start = platform::tick_ms();
    for (;;) {
        const uint32_t spent = platform::tick_ms() - start;
        if (spent > kRestartWait) return RCPL_DataWrong;
        uint8_t b = 0;
        if (!read_lone_byte(kRestartWait - spent, b)) return RCPL_DataWrong;
        if (b == kRestartedByte) return version();
    }
}

// A USB virtual COM port whose coupler leaves the bus when it restarts.
ResultCode reset_cdc_port() {
    CouplerSession& s = session();
    if (s.softReset != 0) {
        (void)version();
        (void)send(build_short(kClassConfig, kCmdSoftReset, nullptr, 0), kSoftResetTimeout);
        return version();
    }
    if (!link::restart_cdc_port(&kResetByte, 1, kCdcRemovalWait, kCdcArrivalWait)) return RCPL_Fail;
    uint8_t b = 0;
    if (!read_lone_byte(kCdcRestartWait, b) || b != kRestartedByte) return RCPL_Fail;
    return version();
}

}  // namespace

}  // namespace tavcpl

using namespace tavcpl;

extern "C" CPL_EXPORT ResultCode CPL_API CPL_ResetCPL(void) {
    Command cmd{"CPL_ResetCPL"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    CouplerSession& s = session();
    switch (s.linkKind) {
    case LinkStub:
        // the reset command carries its CRC whatever the mode
        (void)send(build_short_with_crc(kClassCoupler, kCmdReset, nullptr, 0), kResetCommandTimeout);
        return cmd.finish(version());
    case LinkPcscVendor: {
        // The reset byte is no frame and its answer no reply: what the
        // reader's driver hands back is read as it came, not checked as a
        // reply to a frame, which would refuse anything longer than one byte.
        uint8_t answer[kFrameSize] = {};
        FrameReply got{answer, 0};
        const Transport* t = s.link.transport;
        const bool restarted = s.hasLink() && t && t->exchange &&
                               t->exchange(s.link, &kResetByte, 1, kVendorResetTimeout, address_bytes(), got) ==
                                   RCPL_Ok &&
                               got.length >= 1 && answer[0] == kRestartedByte;
        if (restarted) return cmd.finish(version());
        // the reader's driver may keep the coupler's 0x10 to itself
        return cmd.finish(RCPL_Ok);
    }
    case LinkPcscCcid: {
        (void)send(build_short_with_crc(kClassCoupler, kCmdReset, nullptr, 0), kResetCommandTimeout);
        link::close();
        platform::sleep_ms(kCcidRestartTime);
        const std::string name = s.portName;
        if (link::open(name.c_str())) return cmd.finish(version());
        // the reader did not come back: the session has no link left
        s.open = false;
        return cmd.finish(RCPL_OpenCOMError);
    }
    default: break;
    }

    // serial, FTDI and parallel links: the restarted coupler is in CRC mode
    link::purge();
    s.crcMode = 1;
    if (s.rs485Mode == 1) {
        // the coupler on the bus answers its address and the lone 0x10
        ResultCode rc = send(build_short(kClassCoupler, kCmdReset, nullptr, 0), kBusResetTimeout);
        return cmd.finish(rc == RCPL_Ok ? version() : RCPL_Fail);
    }
    if (link::on_cdc_port()) return cmd.finish(reset_cdc_port());
    return cmd.finish(reset_plain_port());
}
