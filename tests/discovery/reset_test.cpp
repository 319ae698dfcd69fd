// CPL_ResetCPL on the serial link: a plain port, a bus, and a USB virtual COM
// port whose coupler leaves the bus and comes back when it restarts.
#include <gtest/gtest.h>

#include <chrono>

#include "link/session.h"
#include "played_devices.h"
#include "simcoupler.h"
#include "testenv.h"

using namespace std::chrono_literals;

namespace {

const Bytes kVersionRequest = hexbytes("80 02 01 01 00 50 3F");

// A plain serial port: no USB device behind it.
struct PlainReset : Traced<CouplerTest> {
    played::Devices devices;
};

}  // namespace

TEST_F(PlainReset, SkipsOtherLoneBytesUntilTheRestartThenAsksTheVersion) {
    script.on_reset_byte().reply_raw({0x05, 0x10});
    EXPECT_EQ(CPL_ResetCPL(), RCPL_Ok);
    EXPECT_EQ(sent(), cat({0x01}, kVersionRequest));
    // the reset's own line comes last, after the nested version request's
    EXPECT_EQ(last_line(), "CPL_ResetCPL");
    EXPECT_EQ(last_result(), "RCPL_Ok");
    EXPECT_NE(log().find("CPL_VersionCPL"), std::string::npos);
}

TEST_F(PlainReset, LeavesCrcModeOnAsTheRestartedCouplerIs) {
    char text[CPL_VERSION_SIZE];
    ASSERT_EQ(CPL_DesactiveCRC(0xFF, text), RCPL_Ok);
    ASSERT_EQ(tavcpl::session().crcMode, 0);
    clear_sent();
    EXPECT_EQ(CPL_ResetCPL(), RCPL_Ok);
    EXPECT_EQ(tavcpl::session().crcMode, 1);
    EXPECT_EQ(sent(), cat({0x01}, kVersionRequest));  // the version request in CRC form
    EXPECT_EQ(CPL_VersionCPL(text), RCPL_Ok);
}

TEST_F(PlainReset, AFrameInPlaceOfTheLoneByteIsNoCoupler) {
    script.on_reset_byte().reply_raw(reply_frame(0x01, 0x00, {0x00}));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CPL_ResetCPL(), RCPL_DataWrong);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);  // no wait for a 0x10 that will not come
    EXPECT_EQ(sent(), Bytes{0x01});
}

// A device that chatters lone bytes but never restarts cannot hold the
// caller past the one wait for the 0x10.
TEST_F(PlainReset, LoneBytesThatNeverEndInTheRestartGiveUpAfterTheWait) {
    script.on_reset_byte().reply_raw({0x05});
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CPL_ResetCPL(), RCPL_DataWrong);
    auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_GE(spent, 2900ms);
    EXPECT_LT(spent, 4500ms);
}

TEST(ResetClosed, NoCouplerOpenIsRefused) {
    tavcpl::apply_defaults();
    EXPECT_EQ(CPL_ResetCPL(), RCPL_OpenCOMError);
}

// On a bus the reset is a command to the coupler's address; the coupler's
// lone 0x10 comes behind its address.
TEST_F(PlainReset, OnTheBusTheResetIsACommandAnsweredBehindTheAddress) {
    engine().set_rs485_address(5);
    ASSERT_EQ(CPL_ChangeRS485Address(5), RCPL_Ok);
    clear_sent();
    EXPECT_EQ(CPL_ResetCPL(), RCPL_Ok);
    const Bytes got = sent();
    ASSERT_GE(got.size(), 8u);
    // 05 80 02 01 00 00 CRC: the address, then the reset command in CRC form
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 6), hexbytes("05 80 02 01 00 00"));
}

TEST_F(PlainReset, AUsbPortOfAnotherVendorIsResetAsAPlainPort) {
    // a USB port of another vendor is a plain port: the lone reset byte
    devices.set_ports({played::usb_port(pty->path(), 0x1234)});
    EXPECT_EQ(CPL_ResetCPL(), RCPL_Ok);
    EXPECT_EQ(sent(), cat({0x01}, kVersionRequest));
}

namespace {

// A coupler on its USB virtual COM port: the reset makes it leave the bus;
// once back it sends its 0x10 on the new port.
class UsbCoupler : public sim::Handler {
public:
    sim::Answer handle(const sim::Command& c) override {
        if (c.cls == 0x00 && c.cmd == 0x01 && onDownloadStart) {
            onDownloadStart();
            return sim::Answer::none();
        }
        if (c.cls == 0x00 && c.cmd == 0x02 && onDownloadStop) {
            onDownloadStop();
            return sim::Answer::none();
        }
        return {};
    }
    sim::Answer reset_byte() override {
        ++resets;
        if (onReset) onReset();
        return sim::Answer::none();  // the 0x10 goes with the old port
    }
    void attach(sim::Outbox o) override { outbox = std::move(o); }

    std::function<void()> onReset, onDownloadStart, onDownloadStop;
    sim::Outbox outbox;
    int resets = 0;
};

struct CdcPort : testing::Test {
    void SetUp() override {
        tavcpl::apply_defaults();
        link = testenv::dir() + "/ttyACM-coupler";
        sim::PtyOptions o;
        o.link = link;
        pty = std::make_unique<sim::PtyCoupler>(coupler, o);
        devices.set_ports({played::usb_port(link, played::kCouplerVendor, played::kCouplerProduct, "0001")});
        replug = std::make_unique<played::Replugger>(*pty, devices);
        ASSERT_EQ(CPL_Open(link.c_str()), RCPL_Ok);
        ASSERT_EQ(PortIsCDC(("\\\\.\\" + link).c_str()), 1);
    }
    void TearDown() override {
        replug->join();
        CPL_Close();
        replug.reset();
        pty.reset();
        tavcpl::apply_defaults();
    }
    // The coupler leaves, comes back 100 ms later and sends what it has to say.
    std::function<void()> leave_then_post(sim::Answer answer, uint8_t cls = 0, uint8_t cmd = 0) {
        return [this, answer, cls, cmd] {
            replug->cycle(100ms, [this, answer, cls, cmd] { coupler.outbox(cls, cmd, answer); });
        };
    }

    played::Devices devices;
    UsbCoupler coupler;
    std::string link;
    std::unique_ptr<sim::PtyCoupler> pty;
    std::unique_ptr<played::Replugger> replug;
};

sim::Answer lone(uint8_t b) { return sim::Answer::status(b); }

}  // namespace

TEST_F(CdcPort, TheResetIsFollowedThroughTheCouplersUnplugAndReplug) {
    coupler.onReset = leave_then_post(lone(0x10));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CPL_ResetCPL(), RCPL_Ok);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);  // the events end the waits
    EXPECT_EQ(coupler.resets, 1);
    EXPECT_EQ(devices.watches_opened(), 1);
    EXPECT_TRUE(pty->plugged());  // a new pseudo-terminal behind the same name
    char text[CPL_VERSION_SIZE];
    EXPECT_EQ(CPL_VersionCPL(text), RCPL_Ok);
    EXPECT_STREQ(text, "SIM COUPLER V1.00");
}

TEST_F(CdcPort, ACouplerThatComesBackSilentFailsTheReset) {
    coupler.onReset = [this] { replug->cycle(50ms); };
    EXPECT_EQ(CPL_ResetCPL(), RCPL_Fail);
}

TEST_F(CdcPort, WithSoftResetTheCouplerIsRestartedByCommandAndStaysOnTheBus) {
    CPL_Close();
    testenv::load_with("", "[Configuration]\nSoftReset=1\n");
    ASSERT_EQ(CPL_Open(link.c_str()), RCPL_Ok);
    pty->clear_received();
    EXPECT_EQ(CPL_ResetCPL(), RCPL_Ok);
    EXPECT_EQ(pty->received(), cat(cat(kVersionRequest, crc_frame(0x00, 0x0B)), kVersionRequest));
    EXPECT_EQ(coupler.resets, 0);
    EXPECT_EQ(devices.watches_opened(), 0);
    testenv::load_with("");
}

TEST_F(CdcPort, DownloadStartAndStopFollowTheCouplerOffTheBusAndBack) {
    coupler.onDownloadStart = leave_then_post(sim::Answer::data({0x00}), 0x00, 0x01);
    coupler.onDownloadStop = leave_then_post(lone(0x10));
    EXPECT_EQ(CPL_DownloadStartCPL(), RCPL_Ok);
    EXPECT_EQ(devices.watches_opened(), 1);
    replug->join();
    EXPECT_EQ(CPL_DownloadStopCPL(), RCPL_Ok);
    EXPECT_EQ(devices.watches_opened(), 2);
    EXPECT_EQ(tavcpl::session().crcMode, 1);
    EXPECT_EQ(CPL_VersionCPL(nullptr), RCPL_Ok);
}

TEST_F(CdcPort, DownloadStartRefusedByTheCouplerBackOnTheBusFails) {
    coupler.onDownloadStart = leave_then_post(sim::Answer::data({0x01}), 0x00, 0x01);
    EXPECT_EQ(CPL_DownloadStartCPL(), RCPL_Fail);
}

// A coupler that does not come back within the waits does not fail the
// download calls: the port may come back later.
TEST_F(CdcPort, ACouplerThatStaysAwayDoesNotFailDownloadStop) {
    coupler.onDownloadStop = [this] { replug->leave(); };
    EXPECT_EQ(CPL_DownloadStopCPL(), RCPL_Ok);
    EXPECT_EQ(CPL_VersionCPL(nullptr), RCPL_OpenCOMError);
}
