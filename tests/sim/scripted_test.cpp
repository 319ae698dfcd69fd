// The scripted handler behind the protocol core: which rule answers, and what
// each fault does to the writes the coupler makes, for the command and for
// the repeat request after it.
#include <gtest/gtest.h>

#include <functional>

#include "host.h"
#include "sim/engine.h"
#include "sim/scripted.h"

using sim::Bytes;
using simtest::hex;
using simtest::to_hex;
using std::chrono::milliseconds;

namespace {

// Host bytes are fed straight to the protocol engine, which asks the scripted handler and returns
// the writes a coupler would make, each with its delay. No terminal is involved and nothing waits,
// so a delay of 500 ms is checked as a number. Rules are tried in the order they were added, and
// the engine keeps state from one feed to the next, which is why a repeat request can follow a
// command in a separate call.
const char* kVersion = "80 02 01 01 00 50 3F";
const char* kRepeat = "80 02 55 AA 00 85 94";

// Writes as "delay:bytes | delay:bytes".
std::string writes(const std::vector<sim::Write>& ws) {
    // Separate writes stay separate in the text, so a split reply reads differently from the same
    // bytes sent at once.
    std::string s;
    for (const auto& w : ws) {
        if (!s.empty()) s += " | ";
        s += std::to_string(w.delay.count()) + ":" + to_hex(w.bytes);
    }
    return s;
}

class ScriptTest : public ::testing::Test {
protected:
    std::string send(const char* in) { return writes(engine.feed(hex(in))); }
    // Drops the delays and joins the writes, for tests where the bytes alone matter.
    std::string reply(const char* in) {
        std::string s;
        for (const auto& w : engine.feed(hex(in))) {
            if (!s.empty()) s += ' ';
            s += to_hex(w.bytes);
        }
        return s;
    }

    sim::ScriptedHandler script;
    sim::Engine engine{script};
};

// A row's fault is laid over a rule that already replies "A". The two strings are in the form
// writes() produces, and an empty one means no write at all.
struct FaultCase {
    const char* name;
    std::function<void(sim::Rule&)> fault;
    const char* to_command;
    const char* to_repeat;
};

// The version request answered with the text "A": 01 03 01 01 41 00 B1 F7.
const FaultCase kFaults[] = {
    {"clean", [](sim::Rule&) {}, "0:01 03 01 01 41 00 B1 F7", "0:01 03 01 01 41 00 B1 F7"},
    {"no answer", [](sim::Rule& r) { r.no_answer(); }, "", ""},
    {"stall after 2", [](sim::Rule& r) { r.stall_after(2); }, "0:01 03", "0:01 03 01 01 41 00 B1 F7"},
    {"corrupt byte 4", [](sim::Rule& r) { r.corrupt_byte(4); }, "0:01 03 01 01 BE 00 B1 F7",
     "0:01 03 01 01 41 00 B1 F7"},
    {"corrupt, repeat too", [](sim::Rule& r) { r.corrupt_byte(4).faults_on_repeat(); },
     "0:01 03 01 01 BE 00 B1 F7", "0:01 03 01 01 BE 00 B1 F7"},
    {"wrong echo", [](sim::Rule& r) { r.wrong_echo(); }, "0:01 03 01 02 41 00 D5 18",
     "0:01 03 01 02 41 00 D5 18"},
    {"split 3, 4, rest", [](sim::Rule& r) { r.split({3, 4}, milliseconds(20)); },
     "0:01 03 01 | 20:01 41 00 B1 | 20:F7", "0:01 03 01 01 41 00 B1 F7"},
    {"only on repeat", [](sim::Rule& r) { r.only_on_repeat(); }, "", "0:01 03 01 01 41 00 B1 F7"},
    {"slow reply", [](sim::Rule& r) { r.delay(milliseconds(500)); }, "500:01 03 01 01 41 00 B1 F7",
     "0:01 03 01 01 41 00 B1 F7"},
    {"raw header announcing 65535", [](sim::Rule& r) { r.reply_raw({0x41, 0xFF, 0xFF}); }, "0:41 FF FF",
     "0:41 FF FF"},
};

TEST_F(ScriptTest, EachFaultShapesTheWritesAndTheRepeat) {
    for (const auto& c : kFaults) {
        script.clear();
        c.fault(script.on(0x01, 0x01).reply({'A'}));
        EXPECT_EQ(send(kVersion), c.to_command) << c.name;
        // The engine is shared by all rows, so the "no answer" row also shows that the reply kept
        // from the "clean" row is not sent again.
        EXPECT_EQ(send(kRepeat), c.to_repeat) << c.name;
    }
}

TEST_F(ScriptTest, FaultsWithoutAReplySpoilTheCoreAnswer) {
    engine.set_version("A");
    // This rule has no reply of its own, so the engine forms its usual answer from the version
    // text and the fault then turns 41 into BE.
    script.on(0x01, 0x01).corrupt_byte(4);
    EXPECT_EQ(reply(kVersion), "01 03 01 01 BE 00 B1 F7");
    script.clear();
    script.on(0x07, 0x07).wrong_echo();
    EXPECT_EQ(reply("80 02 07 07 00 59 BD"), "80") << "a single byte has nothing to echo";
}

TEST_F(ScriptTest, RulesMatchByPayloadPrefixOrWholeFrameInOrder) {
    script.on(0x01, 0x12, {0x06}).reply({0x01, 0x00});
    script.on_frame(hex("80 03 01 04 01 00 E3 89")).reply_raw({0x99});
    // This rule also fits the frame scripted just above, but being later it gets what that one
    // does not match. Its empty reply still makes a frame, with length 02 for class and command.
    script.on(0x01, 0x04).reply({});
    EXPECT_EQ(reply("80 03 01 12 06 00 A7 97"), "01 04 01 12 01 00 00 46 A8");
    EXPECT_EQ(reply("80 03 01 04 01 00 E3 89"), "99") << "the earlier rule wins";
    EXPECT_EQ(reply("80 02 01 04 00 E8 41"), "01 02 01 04 00 F9 C0");
}

TEST_F(ScriptTest, TimesLetsTheNextRuleAnswer) {
    // Were the engine to answer in place of the second rule, the data byte would be 41 rather than
    // 42.
    engine.set_version("A");
    // The reference is used after another rule is added, so rules must stay where they are as the
    // script grows.
    auto& once = script.on(0x01, 0x01).no_answer().times(1);
    script.on(0x01, 0x01).reply({'B'});
    EXPECT_EQ(reply(kVersion), "");
    EXPECT_EQ(reply(kVersion), "01 03 01 01 42 00 D9 DD");
    EXPECT_EQ(once.used(), 1);
}

TEST_F(ScriptTest, SingleBytesAndTheRepeatRequestCanBeScripted) {
    script.on_reset_byte().reply_raw({0x05, 0x10});
    script.on_stop_byte().reply_status(0x06);
    EXPECT_EQ(reply("01"), "05 10");
    EXPECT_EQ(reply("02"), "06");
    // The reset byte counts as a restart and the stop byte does not.
    EXPECT_EQ(script.restarts(), 1);

    // A repeat answered with something else than what was kept: here a good
    // reply after a spoilt one that was not kept at all.
    script.on(0x01, 0x01).no_answer();
    script.on_repeat().reply({'A'});
    EXPECT_EQ(reply(kVersion), "");
    EXPECT_EQ(reply(kRepeat), "01 03 01 01 41 00 B1 F7") << "framed as the answer to 01 01";
}

TEST_F(ScriptTest, RecordsEveryByteAndEveryCommand) {
    // One feed holds a noise byte, a version request, a repeat and a second version request whose
    // last CRC byte is 3E instead of 3F.
    engine.feed(hex("33 80 02 01 01 00 50 3F 80 02 55 AA 00 85 94 80 02 01 01 00 50 3E"));
    EXPECT_EQ(to_hex(script.received()),
              "33 80 02 01 01 00 50 3F 80 02 55 AA 00 85 94 80 02 01 01 00 50 3E");
    ASSERT_EQ(script.commands().size(), 1u) << "noise, repeat and bad CRC are not commands";
    EXPECT_EQ(to_hex(script.commands()[0].frame), kVersion);
}

}  // namespace
