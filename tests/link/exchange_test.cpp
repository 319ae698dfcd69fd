// The exchange engine over a real pseudo-terminal to the simulated coupler:
// what goes out, what comes back, the one repeat request, and how a broken
// reply or a vanished device ends the call.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "link/frame.h"
#include "link/session.h"
#include "simcoupler.h"

using namespace std::chrono_literals;
using tavcpl::session;

namespace {

const Bytes kVersionCrc = hexbytes("80 02 01 01 00 50 3F");
const Bytes kVersionPlain = hexbytes("80 03 01 01 FF");
const Bytes kRepeatCrc = hexbytes("80 02 55 AA 00 85 94");

struct Exchange : CouplerTest {
    ResultCode send(const Bytes& frame, int32_t timeout = 1000) {
        replyLength = 0;
        return CPL_SendReceive(timeout, frame.data(), static_cast<uint32_t>(frame.size()), reply, &replyLength);
    }
    Bytes answer() const { return Bytes(reply, reply + replyLength); }
    // Milliseconds a call takes.
    template <class F>
    long timed(F f) {
        auto start = std::chrono::steady_clock::now();
        f();
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    }

    uint8_t reply[CPL_FRAME_SIZE] = {};
    uint32_t replyLength = 0;
};

Bytes with(Bytes a, const Bytes& b) {
    for (uint8_t x : b) a.push_back(x);
    return a;
}

}  // namespace

TEST_F(Exchange, ReplyLengthCountsTheTrailer) {
    script.on(0x01, 0x01).reply({'A'});
    ASSERT_EQ(send(kVersionCrc), RCPL_Ok);
    EXPECT_EQ(replyLength, 8u);
    EXPECT_EQ(Bytes(reply, reply + 6), hexbytes("01 03 01 01 41 00"));

    // the plain version request switches both sides out of CRC mode
    ASSERT_EQ(send(kVersionPlain), RCPL_Ok);
    EXPECT_EQ(session().crcMode, 0);
    EXPECT_EQ(answer(), hexbytes("01 03 01 01 41"));
    EXPECT_EQ(sent(), with(kVersionCrc, kVersionPlain));
}

TEST_F(Exchange, CrcModeFollowsBothFormsOfTheVersionRequest) {
    ASSERT_EQ(send(kVersionPlain), RCPL_Ok);
    EXPECT_EQ(session().crcMode, 0);
    ASSERT_EQ(send(kVersionCrc), RCPL_Ok);
    EXPECT_EQ(session().crcMode, 1);
    EXPECT_TRUE(engine().crc_mode());
}

TEST_F(Exchange, SilenceGetsOneRepeatRequestThenTimeout) {
    script.on(0x01, 0x01).no_answer();
    ResultCode rc = 0;
    long ms = timed([&] { rc = send(kVersionCrc, 200); });
    EXPECT_EQ(rc, RCPL_Timeout);
    EXPECT_EQ(sent(), with(kVersionCrc, kRepeatCrc));
    EXPECT_GE(ms, 400);
    EXPECT_LT(ms, 1500);
}

TEST_F(Exchange, NoRetryOnHostTimeoutGivesUpAfterTheFirstWait) {
    session().noRetryOnHostTimeout = 1;
    script.on(0x01, 0x01).no_answer();
    ResultCode rc = 0;
    long ms = timed([&] { rc = send(kVersionCrc, 200); });
    EXPECT_EQ(rc, RCPL_Timeout);
    EXPECT_EQ(sent(), kVersionCrc);
    EXPECT_LT(ms, 390);
}

TEST_F(Exchange, CorruptedReplyIsRepeatedAndAccepted) {
    script.on(0x01, 0x01).reply({'V', '1'}).corrupt_byte(4).times(1);
    ASSERT_EQ(send(kVersionCrc), RCPL_Ok);
    EXPECT_EQ(sent(), with(kVersionCrc, kRepeatCrc));
    EXPECT_EQ(Bytes(reply, reply + 6), hexbytes("01 04 01 01 56 31"));
}

TEST_F(Exchange, AnswerOnlyToTheRepeatRequest) {
    script.on(0x01, 0x01).reply({'R'}).only_on_repeat();
    ASSERT_EQ(send(kVersionCrc, 150), RCPL_Ok);
    EXPECT_EQ(sent(), with(kVersionCrc, kRepeatCrc));
    EXPECT_EQ(reply[4], 'R');
}

TEST_F(Exchange, WrongEchoIsNotRetried) {
    script.on(0x01, 0x01).reply({'A'}).wrong_echo();
    EXPECT_EQ(send(kVersionCrc), RCPL_DataWrong);
    EXPECT_EQ(sent(), kVersionCrc);
}

struct SingleByteCase {
    const char* name;
    bool crc;
    Bytes wire;
    ResultCode want;
    uint32_t wantLength;
};

// gtest shows a case by its name, not as a dump of the object's bytes
void PrintTo(const SingleByteCase& c, std::ostream* os) { *os << c.name; }

class SingleBytes : public Exchange, public testing::WithParamInterface<SingleByteCase> {};

TEST_P(SingleBytes, Answered) {
    const SingleByteCase& c = GetParam();
    if (!c.crc) {
        ASSERT_EQ(send(kVersionPlain), RCPL_Ok);
    }
    script.on(0x01, 0x12).reply_raw(c.wire);
    Bytes frame = c.crc ? crc_frame(0x01, 0x12, {0x00}) : hexbytes("80 03 01 12 00");
    EXPECT_EQ(send(frame), c.want);
    if (c.want == RCPL_Ok) {
        EXPECT_EQ(replyLength, c.wantLength);
        EXPECT_EQ(reply[0], c.wire[0]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, SingleBytes,
    testing::Values(SingleByteCase{"Unknown0x80", true, {0x80}, RCPL_UnknowClassCommand, 0},
                    SingleByteCase{"Restarted0x10", true, {0x10}, RCPL_Ok, 1},
                    SingleByteCase{"LenZeroPlain", false, {0x01, 0x00}, RCPL_Ok, 1}),
    [](const testing::TestParamInfo<SingleByteCase>& i) { return std::string(i.param.name); });

TEST_F(Exchange, StallAfterStartAndLenIsGivenUpAfter100ms) {
    session().noRetryOnHostTimeout = 1;
    script.on(0x01, 0x01).reply({'A', 'B', 'C'}).stall_after(2);
    ResultCode rc = 0;
    long ms = timed([&] { rc = send(kVersionCrc, 3000); });
    EXPECT_EQ(rc, RCPL_Timeout);
    EXPECT_GE(ms, 95);
    EXPECT_LT(ms, 1000);  // not the 3000 ms of the call
}

TEST_F(Exchange, SplitReplyIsReassembled) {
    script.on(0x01, 0x01).reply({'A', 'B', 'C', 'D'}).split({1, 3}, 20ms);
    ASSERT_EQ(send(kVersionCrc), RCPL_Ok);
    EXPECT_EQ(replyLength, 11u);
}

TEST_F(Exchange, Rs485AddressIsSentAndStripped) {
    engine().set_rs485_address(5);
    ASSERT_EQ(CPL_ChangeRS485Address(5), RCPL_Ok);
    script.on(0x01, 0x01).reply({'Z'});
    const tavcpl::WireFrame f = tavcpl::build_short(session().form(), 0x01, 0x01, nullptr, 0);
    Bytes frame(f.bytes.data(), f.bytes.data() + f.length);
    EXPECT_EQ(frame, hexbytes("05 80 02 01 01 00 2F 13"));
    ASSERT_EQ(send(frame), RCPL_Ok);
    EXPECT_EQ(replyLength, 8u);  // the nine bytes received, less the address
    EXPECT_EQ(Bytes(reply, reply + 6), hexbytes("01 03 01 01 5A 00"));
}

TEST_F(Exchange, ReplyAnnouncingMoreThanTheBufferNeitherOverrunsNorHangs) {
    Bytes wire = hexbytes("41 FF FF 01 01");
    wire.resize(700, 0xEE);
    script.on(0x01, 0x01).reply_raw(wire);
    ResultCode rc = 0;
    long ms = timed([&] { rc = send(kVersionCrc, 2000); });
    EXPECT_EQ(rc, RCPL_Overflow);
    EXPECT_LT(ms, 1000);
    EXPECT_EQ(replyLength, 0u);
}

TEST_F(Exchange, UnplugMidExchangeEndsTheCallAtOnce) {
    script.on(0x01, 0x01).no_answer();
    std::thread unplug([&] {
        std::this_thread::sleep_for(150ms);
        pty->unplug();
    });
    ResultCode rc = 0;
    long ms = timed([&] { rc = send(kVersionCrc, 5000); });
    unplug.join();
    EXPECT_NE(rc, RCPL_Ok);
    EXPECT_LT(ms, 1500);

    pty->replug();
    script.clear();
    ASSERT_EQ(CPL_Open(pty->path().c_str()), RCPL_Ok);
    char version[CPL_VERSION_SIZE];
    EXPECT_EQ(CPL_VersionCPL(version), RCPL_Ok);
}

TEST_F(Exchange, RefusesWhatCannotBeSent) {
    EXPECT_EQ(CPL_SendReceive(100, nullptr, 7, reply, &replyLength), RCPL_Fail);
    EXPECT_EQ(CPL_SendReceive(100, kVersionCrc.data(), 7, nullptr, &replyLength), RCPL_Fail);
    EXPECT_EQ(CPL_SendReceive(100, kVersionCrc.data(), 7, reply, nullptr), RCPL_Fail);
    EXPECT_TRUE(sent().empty());
}

TEST_F(Exchange, RawWriteAndFrameRead) {
    script.on(0x01, 0x01).reply({'Q'});
    EXPECT_EQ(CPL_SendCOM(kVersionCrc.data(), 7), 1);
    uint8_t buffer[CPL_FRAME_SIZE];
    EXPECT_EQ(CPL_ReceiveCOM(1000, CPL_FRAME_SIZE, buffer), 8);
    EXPECT_EQ(buffer[4], 'Q');
    EXPECT_EQ(CPL_ReceiveCOM(100, CPL_FRAME_SIZE, buffer), -1);
    EXPECT_EQ(CPL_ReceiveCOM(100, CPL_FRAME_SIZE + 1, buffer), 0);
}

// The version request switches CRC mode in whatever form the host sends it:
// behind a bus address, and in the long frame.
TEST_F(Exchange, CrcModeWatchReadsTheFrameWhereverItsFieldsSit) {
    struct Case {
        const char* name;
        bool bus;
        Bytes body;  // before the address and the CRC the library adds
    } cases[] = {
        {"short, bus address 5", true, hexbytes("80 03 01 01 FF 00")},
        {"long form", false, hexbytes("C0 03 00 01 01 FF 00")},
    };
    for (const Case& c : cases) {
        tavcpl::apply_defaults();
        engine().restart();
        if (c.bus) {
            engine().set_rs485_address(5);
            ASSERT_EQ(CPL_ChangeRS485Address(5), RCPL_Ok);
        }
        uint8_t frame[16] = {};
        std::copy(c.body.begin(), c.body.end(), frame);
        uint32_t length = static_cast<uint32_t>(c.body.size());
        ASSERT_EQ(CPL_AddCRC(frame, &length), RCPL_Ok);
        (void)send(Bytes(frame, frame + length), 100);  // the answer does not matter here
        EXPECT_EQ(session().crcMode, 0) << c.name;
        if (c.bus) engine().set_rs485_address(0);
    }
    tavcpl::apply_defaults();
}

// A lone byte is an answer only to the calls that wait for one: a version
// request that gets 0x10 (a restart) or any other byte got no version.
TEST_F(Exchange, ALoneByteIsNoVersion) {
    for (uint8_t lone : {0x10, 0x5A}) {
        script.clear();
        script.on(0x01, 0x01).reply_status(lone);
        char text[CPL_VERSION_SIZE] = "untouched";
        EXPECT_EQ(CPL_VersionCPL(text), RCPL_DataWrong) << int(lone);
        EXPECT_STREQ(text, "untouched") << int(lone);
        // the exchange itself still hands the byte over
        ASSERT_EQ(send(kVersionCrc), RCPL_Ok) << int(lone);
        EXPECT_EQ(answer(), Bytes{lone});
    }
}
