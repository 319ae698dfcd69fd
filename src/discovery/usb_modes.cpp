// The coupler's USB personalities (keyboard-like HID or virtual COM port),
// its firmware-download mode, and its line speeds.
#include <cstring>

#include "link/command.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "link/session.h"
#include "link/trace.h"
#include "platform/platform.h"

namespace tavcpl {

namespace {

constexpr uint8_t kClassConfig = 0x00;
constexpr uint8_t kCmdDownloadStart = 0x01;
constexpr uint8_t kCmdDownloadStop = 0x02;
constexpr uint8_t kCmdLineSpeeds = 0x04;

constexpr uint8_t kEntryPersonality = 0x19;
constexpr uint8_t kPersonalityHid = 0x02;
// Sent as it is, whatever the CRC mode: the coupler leaves for its HID
// personality on it.
const uint8_t kSwitchToHid[] = {0x80, 0x02, 0x00, 0x0C, 0x00, 0xF4, 0xD5};
constexpr int32_t kSwitchTimeout = 1000;

constexpr uint32_t kSpeedBase = 1382400;
constexpr uint32_t kSpeedMin = 9600;
constexpr uint32_t kSpeedMax = 691200;

constexpr int32_t kStartTimeout = 10000;
constexpr int32_t kStopTimeout = 2000;
constexpr int32_t kVendorStopTimeout = 3000;
constexpr uint32_t kStartRemovalWait = 3000, kStartArrivalWait = 3000;
constexpr uint32_t kStopRemovalWait = 2000, kStopArrivalWait = 3000;

bool frame_level(LinkKind k) { return k == LinkStub || k == LinkPcscVendor || k == LinkPcscCcid; }

// A download reply read off a byte stream: the whole frame, its CRC good,
// and "byte 4" counted from the start byte, after the bus address. Byte 4
// is 0 when the coupler accepted.
bool accepted_on_line(CouplerSession& s, uint32_t timeout) {
    uint8_t rx[kFrameSize];
    FrameRead got = read_frame(s, timeout, rx);
    const size_t a = s.form().addressBytes();
    if (got.kind != FrameRead::Frame || got.length < a + 5) return false;
    if (!crc_ok(rx, got.length, got.header, a)) return false;
    return rx[a + 4] == 0;
}

// The lone 0x10 of a coupler back from download mode, behind its address
// on the bus.
bool restarted_on_line(CouplerSession& s, uint32_t timeout) {
    uint8_t b = 0;
    return read_lone_byte(s, timeout, b) && b == kRestartedByte;
}

// A reader or the stub carries the frame whole; its reply is checked by the
// engine, and byte 4 is the coupler's answer.
bool accepted_by_exchange(Command& cmd, const WireFrame& f, int32_t timeout) {
    Reply r = cmd.exchange(f, timeout);
    return r && r.size() >= 5 && r.raw()[4] == 0;
}

// The download commands go in CRC mode, which the coupler is in for them.
WireFrame download_command(CouplerSession& s, uint8_t command) {
    s.crcMode = 1;
    return build_short(s.form(), kClassConfig, command, nullptr, 0);
}

}  // namespace

}  // namespace tavcpl

using namespace tavcpl;

extern "C" CPL_EXPORT ResultCode CPL_API CPL_DownloadStartCPL(void) {
    Command cmd{"CPL_DownloadStartCPL"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    CouplerSession& s = cmd.coupler();
    const WireFrame f = download_command(s, kCmdDownloadStart);
    if (s.linkKind == LinkPcscCcid) return cmd.finish(RCPL_Fail);
    if (frame_level(s.linkKind))
        return cmd.finish(accepted_by_exchange(cmd, f, kStartTimeout) ? RCPL_Ok : RCPL_Fail);

    cmd.purge();
    if (link::on_cdc_port(s)) {
        // a coupler that does not come back does not fail the call
        if (link::restart_cdc_port(s, f.bytes.data(), f.length, kStartRemovalWait, kStartArrivalWait) &&
            !accepted_on_line(s, kStartTimeout))
            return cmd.finish(RCPL_Fail);
    } else {
        if (!link::write(s.link, f.bytes.data(), f.length) || !accepted_on_line(s, kStartTimeout))
            return cmd.finish(RCPL_Fail);
    }
    platform::sleep_ms(2);
    link::purge(s.link);
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API CPL_DownloadStopCPL(void) {
    Command cmd{"CPL_DownloadStopCPL"};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    CouplerSession& s = cmd.coupler();
    const WireFrame f = download_command(s, kCmdDownloadStop);
    if (frame_level(s.linkKind))
        return cmd.finish(accepted_by_exchange(cmd, f, kVendorStopTimeout) ? RCPL_Ok : RCPL_Fail);

    cmd.purge();
    if (link::on_cdc_port(s)) {
        if (!link::restart_cdc_port(s, f.bytes.data(), f.length, kStopRemovalWait, kStopArrivalWait))
            return cmd.finish(RCPL_Ok);
        return cmd.finish(restarted_on_line(s, kStopTimeout) ? RCPL_Ok : RCPL_Fail);
    }
    if (!link::write(s.link, f.bytes.data(), f.length) || !accepted_on_line(s, kStopTimeout))
        return cmd.finish(RCPL_Fail);
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API CPL_ChangeCPLSpeed(uint32_t rs232, uint32_t rs485, uint32_t ttl,
                                                            uint8_t* status) {
    Command cmd{"CPL_ChangeCPLSpeed(RS232 Speed : %d RS485 Speed : %d TTL Speed : %d)", static_cast<int>(rs232),
                static_cast<int>(rs485), static_cast<int>(ttl)};
    if (!cmd.isOpen()) return cmd.finish(RCPL_OpenCOMError);
    for (uint32_t speed : {rs232, rs485, ttl})
        if (speed < kSpeedMin || speed > kSpeedMax) return cmd.finish(RCPL_InvalidParameter);
    if (!status) return cmd.finish(RCPL_Fail);
    // one divisor byte each; the range keeps them from 144 down to 2
    Frame f{kClassConfig, kCmdLineSpeeds};
    f << static_cast<uint8_t>(kSpeedBase / rs232) << static_cast<uint8_t>(kSpeedBase / rs485)
      << static_cast<uint8_t>(kSpeedBase / ttl);
    Reply r = cmd.exchange(f);
    if (!r) return cmd.finish(r.code());
    if (r.len() < 3 || !r.has(4)) return cmd.finish(RCPL_DataWrong);
    *status = r[4];
    cmd.trace("CPL_ChangeCPLSpeed(Status: %s )", trace::hex(status, 1).c_str());
    return cmd.finish(RCPL_Ok);
}

extern "C" CPL_EXPORT ResultCode CPL_API CPL_SwitchToHID(void) {
    SessionLock lock;
    CouplerSession& s = lock.coupler();
    char version[256];
    ResultCode rc = coupler_version(s, version);
    if (rc != RCPL_Ok) return rc;
    uint8_t status = 0;
    // the personality is a configuration byte, written as the host would
    rc = CPL_WriteConfigEeprom(kEntryPersonality, kPersonalityHid, &status);
    if (rc != RCPL_Ok) return rc;
    if (status != 1) return RCPL_Ok;
    rc = exchange(s, WireFrame::of(kSwitchToHid, sizeof kSwitchToHid, s.form()), kSwitchTimeout, false, true).code();
    // the coupler may leave the bus before it answers
    if (rc != RCPL_Ok && rc != RCPL_TXError) return rc;
    (void)close_coupler(s);
    return RCPL_Ok;
}

extern "C" CPL_EXPORT int32_t CPL_API CPL_SwitchFromHIDToCDC(void) { return platform::hid_to_cdc_sequence(); }
