// The protocol core, fed bytes directly: which frames it recognises, what it
// answers, in which form, and what it keeps for a repeat request.
#include <gtest/gtest.h>

#include "host.h"
#include "sim/crc.h"
#include "sim/engine.h"
#include "sim/scripted.h"

using sim::Bytes;
using simtest::hex;
using simtest::to_hex;

namespace {

class EngineTest : public ::testing::Test {
protected:
    EngineTest() { engine.set_version("A"); }

    // Everything the coupler writes in answer to `in`, joined.
    Bytes answer(const Bytes& in, sim::Clock::time_point at = sim::Clock::now()) {
        Bytes out;
        for (const auto& w : engine.feed(in, at)) out.insert(out.end(), w.bytes.begin(), w.bytes.end());
        return out;
    }
    std::string answer(const char* in) { return to_hex(answer(hex(in))); }

    sim::ScriptedHandler script;
    sim::Engine engine{script};
};

const char* kVersion = "80 02 01 01 00 50 3F";
const char* kVersionPlain = "80 03 01 01 FF";
const char* kRepeat = "80 02 55 AA 00 85 94";
const char* kRepeatPlain = "80 02 55 AA";
const char* kVersionReplyA = "01 03 01 01 41 00 B1 F7";  // version text "A"
const char* kVersionReplyAPlain = "01 03 01 01 41";

struct FormCase {
    const char* name;
    bool crc;
    std::optional<std::uint8_t> address;
    sim::ReplyForm form;
    const char* in;
    const char* out;
};

// Antenna off (01 0E, payload 00) answered with the data 90 00, in every
// command and reply form.
const FormCase kForms[] = {
    {"short, CRC", true, {}, sim::ReplyForm::Auto, "80 03 01 0E 00 00 41 E3",
     "01 04 01 0E 90 00 00 76 2F"},
    {"short, plain", false, {}, sim::ReplyForm::Auto, "80 03 01 0E 00", "01 04 01 0E 90 00"},
    {"long command, CRC", true, {}, sim::ReplyForm::Auto, "C0 03 00 01 0E 00 00 B6 CD",
     "01 04 01 0E 90 00 00 76 2F"},
    {"long command, plain", false, {}, sim::ReplyForm::Auto, "C0 03 00 01 0E 00", "01 04 01 0E 90 00"},
    {"RS-485 address 5", true, 5, sim::ReplyForm::Auto, "05 80 03 01 0E 00 00 1D 68",
     "05 01 04 01 0E 90 00 00 14 B7"},
    {"plain frames carry no address", false, 5, sim::ReplyForm::Auto, "80 03 01 0E 00",
     "01 04 01 0E 90 00"},
    {"long reply, CRC", true, {}, sim::ReplyForm::Long, "80 03 01 0E 00 00 41 E3",
     "41 04 00 01 0E 90 00 00 34 24"},
    {"long reply keeps its trailer in plain mode", false, {}, sim::ReplyForm::Long, "80 03 01 0E 00",
     "41 04 00 01 0E 90 00 00 34 24"},
};

TEST_F(EngineTest, AnswersEveryFrameForm) {
    for (const auto& c : kForms) {
        script.clear();
        script.on(0x01, 0x0E).reply({0x90, 0x00}).form(c.form);
        engine.set_crc_mode(c.crc);
        engine.set_rs485_address(c.address);
        EXPECT_EQ(answer(c.in), c.out) << c.name;
        ASSERT_EQ(script.commands().size(), 1u) << c.name;
        EXPECT_EQ(script.commands()[0].payload, Bytes{0x00}) << c.name;
    }
}

TEST_F(EngineTest, HandsOverClassCommandPayloadAndFrame) {
    answer(hex("80 04 01 18 01 2C 00 B3 E7"));
    ASSERT_EQ(script.commands().size(), 1u);
    const sim::Command c = script.commands()[0];
    EXPECT_EQ(c.cls, 0x01);
    EXPECT_EQ(c.cmd, 0x18);
    EXPECT_EQ(c.payload, hex("01 2C"));
    EXPECT_EQ(c.frame, hex("80 04 01 18 01 2C 00 B3 E7"));
    EXPECT_TRUE(c.crc_form);
}

// 80 FF E: the count is 256 + E and takes in E, class, command and payload.
TEST_F(EngineTest, ReadsTheExtendedLengthCommandToItsEnd) {
    engine.set_crc_mode(false);
    Bytes payload(300);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i);
    Bytes frame = {0x80, 0xFF, 300 + 3 - 256, 0x01, 0x22};
    frame.insert(frame.end(), payload.begin(), payload.end());
    frame.insert(frame.end(), {0x80, 0x03, 0x01, 0x01, 0xFF});  // and a frame right behind it
    EXPECT_EQ(to_hex(answer(frame)), "80 " + std::string(kVersionReplyAPlain));
    ASSERT_EQ(script.commands().size(), 2u);
    EXPECT_EQ(script.commands()[0].payload, payload);
}

TEST_F(EngineTest, LongRepliesTakeTheFormTheLineAllows) {
    Bytes data(300, 0x5A);
    script.on(0x01, 0x22).reply(data);

    // Point to point: start byte 0x41 and a 16-bit count of class, command and data.
    Bytes r = answer(hex("80 02 01 22 00 0B 36"));
    ASSERT_EQ(r.size(), 1 + 2 + 302 + 3u);
    EXPECT_EQ(to_hex(Bytes(r.begin(), r.begin() + 5)), "41 2E 01 01 22");
    EXPECT_EQ(sim::crc16(r), sim::kCrcResidue);

    // On a bus the host refuses 0x41, so LEN 0xFF with E = 303 - 256.
    engine.set_rs485_address(5);
    r = answer(hex("05 80 02 01 22 00 74 1A"));
    ASSERT_EQ(r.size(), 1 + 3 + 302 + 3u);
    EXPECT_EQ(to_hex(Bytes(r.begin(), r.begin() + 6)), "05 01 FF 2F 01 22");
    EXPECT_EQ(sim::crc16(r), sim::kCrcResidue);
}

TEST_F(EngineTest, VersionRequestSwitchesCrcModeAndAnswersInTheNewOne) {
    EXPECT_EQ(answer(kVersionPlain), kVersionReplyAPlain);
    EXPECT_FALSE(engine.crc_mode());
    EXPECT_EQ(answer(kVersionPlain), kVersionReplyAPlain) << "stays off";

    // The CRC form read by a coupler in plain mode: its trailer must not be
    // taken for the start of something else.
    EXPECT_EQ(answer(kVersion), kVersionReplyA);
    EXPECT_TRUE(engine.crc_mode());
    EXPECT_EQ(answer(kVersion), kVersionReplyA);

    // Payload 00 in CRC form keeps it on; FF in CRC form turns it off.
    EXPECT_EQ(answer("80 03 01 01 00 00 86 A9"), kVersionReplyA);
    EXPECT_EQ(answer("80 03 01 01 FF 00 46 56"), kVersionReplyAPlain);
    EXPECT_FALSE(engine.crc_mode());
    EXPECT_EQ(answer(kVersionPlain), kVersionReplyAPlain) << "the CRC trailer was not read as a frame";
}

TEST_F(EngineTest, RepeatRequestGivesTheLastReplyAgain) {
    EXPECT_EQ(answer(kRepeat), "") << "nothing kept yet";

    std::string first = answer(kVersion);
    EXPECT_EQ(answer(kRepeat), first);
    EXPECT_EQ(answer(kRepeat), first);
    EXPECT_EQ(to_hex(engine.last_reply()), first);

    EXPECT_EQ(answer("80 02 07 07 00 59 BD"), "80") << "unknown class and command";
    EXPECT_EQ(answer(kRepeat), "80");

    EXPECT_EQ(answer(kVersionPlain), kVersionReplyAPlain);
    EXPECT_EQ(answer(kRepeatPlain), kVersionReplyAPlain);
    EXPECT_EQ(script.commands().size(), 3u) << "repeat requests are the core's own";
}

TEST_F(EngineTest, BadCrcIsIgnoredAndForgetsTheLastReply) {
    answer(kVersion);
    EXPECT_EQ(answer("80 02 01 01 00 50 3E"), "") << "CRC off by one bit";
    EXPECT_EQ(answer(kRepeat), "") << "no reply to an older command";
    EXPECT_EQ(answer(kVersion), kVersionReplyA) << "in step again";

    EXPECT_EQ(answer("80 02 01 01 01 D9 2E"), "") << "trailer byte not 00, CRC right";
    EXPECT_EQ(answer(kVersion), kVersionReplyA);
}

TEST_F(EngineTest, UnknownClassAndCommandGetTheSingleByte80) {
    EXPECT_EQ(answer("80 02 07 07 00 59 BD"), "80");
    engine.set_crc_mode(false);
    EXPECT_EQ(answer("80 02 07 07"), "80");
    engine.set_crc_mode(true);
    engine.set_rs485_address(5);
    EXPECT_EQ(answer("05 80 02 07 07 00 26 91"), "05 80");
}

TEST_F(EngineTest, OnABusOnlyItsOwnAddressIsAnswered) {
    engine.set_rs485_address(5);
    EXPECT_EQ(answer("05 80 02 01 01 00 2F 13"), "05 01 03 01 01 41 00 ED 7C");
    EXPECT_EQ(answer("06 80 02 01 01 00 52 1F"), "") << "another coupler's";
    EXPECT_EQ(answer(kRepeat), "") << "unaddressed";
    EXPECT_EQ(answer("05 80 02 55 AA 00 FA B8"), "05 01 03 01 01 41 00 ED 7C")
        << "the foreign frame did not touch the kept reply";

    // A frame for 6 whose payload holds 05 80 must be read to its end, not
    // taken for the start of a frame for 5.
    EXPECT_EQ(answer("06 80 04 01 05 05 80 00 11 D8 05 80 02 01 01 00 2F 13"),
              "05 01 03 01 01 41 00 ED 7C");
    EXPECT_EQ(script.commands().size(), 2u) << "frames for others never reach the handler";

    EXPECT_EQ(answer("01"), "") << "no single-byte requests on a bus";
    EXPECT_EQ(script.restarts(), 0);
}

// A bus coupler left in plain mode reads the addressed CRC-form request
// without its address, turns CRC on, and must then not take the request's
// CRC bytes (19 80) for an address and a start byte.
TEST_F(EngineTest, CrcOnRequestInPlainModeLeavesNoTrailerBehind) {
    engine.set_crc_mode(false);
    engine.set_rs485_address(0x60);
    const char* request = "60 80 02 01 01 00 19 80";
    const char* reply = "60 01 03 01 01 41 00 CB 28";
    EXPECT_EQ(answer(request), reply);
    EXPECT_EQ(answer(request), reply);
}

TEST_F(EngineTest, PlainCrcOffRequestReachesABusCoupler) {
    engine.set_rs485_address(5);
    EXPECT_EQ(answer(kVersionPlain), kVersionReplyAPlain);
    EXPECT_FALSE(engine.crc_mode());
}

TEST_F(EngineTest, SingleRequestBytes) {
    engine.set_crc_mode(false);
    EXPECT_EQ(answer("01"), "10") << "reset request";
    EXPECT_TRUE(engine.crc_mode()) << "a restarted coupler is in CRC mode";
    EXPECT_EQ(answer(kRepeat), "") << "and keeps no reply";
    EXPECT_EQ(script.restarts(), 1);

    EXPECT_EQ(answer("02"), "04") << "stop search";
    EXPECT_EQ(answer("55 00 FF"), "") << "line noise";
    EXPECT_EQ(answer(kVersion), kVersionReplyA);
}

TEST_F(EngineTest, ResetCommandsRestartTheCoupler) {
    engine.set_crc_mode(false);
    EXPECT_EQ(answer("80 02 01 00"), "10");
    EXPECT_TRUE(engine.crc_mode());
    EXPECT_EQ(script.restarts(), 1);

    answer(kVersion);
    EXPECT_EQ(answer("80 02 01 00 00 88 26"), "10");
    EXPECT_EQ(answer(kRepeat), "");
    EXPECT_EQ(answer("80 02 00 0B 00 FC 98"), "01 02 00 0B 00 ED 19") << "soft reset";
    EXPECT_EQ(script.restarts(), 3);
}

TEST_F(EngineTest, AFrameBrokenOffIsDroppedAfterTheGap) {
    auto t0 = sim::Clock::now();
    using std::chrono::milliseconds;
    EXPECT_EQ(to_hex(answer(hex("80 02 01"), t0)), "");
    EXPECT_EQ(to_hex(answer(hex("01 00 50 3F"), t0 + milliseconds(20))), kVersionReplyA)
        << "a short pause inside a frame is fine";

    EXPECT_EQ(to_hex(answer(hex("80 02 01"), t0 + milliseconds(100))), "");
    EXPECT_EQ(to_hex(answer(hex(kVersion), t0 + milliseconds(400))), kVersionReplyA);
}

}  // namespace
