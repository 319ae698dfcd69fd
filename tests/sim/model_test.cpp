// The behavioural coupler: card hunt and ISO exchange answered from a field
// of virtual cards, as the host library would meet them.
#include <gtest/gtest.h>

#include "host.h"
#include "sim/cards/iso14443.h"
#include "sim/crc.h"
#include "sim/default_setup.h"
#include "sim/engine.h"
#include "sim/model/coupler.h"

using sim::Bytes;
using simtest::hex;
using simtest::to_hex;

namespace {

// Search payloads: the five-setting layout with ISOA 1 (the same bytes as the
// ten-setting layout with MIFARE 1), with ISOB 1, and the ten-setting layout
// with ISOA 1 in the high nibble of byte 3.
const char* kHuntIsoA = "00 00 00 01 00 01 00 00";
const char* kHuntIsoB = "00 00 01 00 00 01 00 00";
const char* kHuntExtIsoA = "00 00 00 10 00 01 00 00";
const char* kHuntNothing = "00 00 00 00 00 01 00 00";

class ModelTest : public ::testing::Test {
protected:
    sim::Answer ask(std::uint8_t cmd, const char* payload, std::optional<std::uint8_t> address = {}) {
        sim::Command c;
        c.cls = 0x01;
        c.cmd = cmd;
        c.payload = hex(payload);
        c.address = address;
        return engine.dispatch(c);
    }
    // The reply data, or "silent"/"default".
    std::string data(std::uint8_t cmd, const char* payload, std::optional<std::uint8_t> address = {}) {
        sim::Answer a = ask(cmd, payload, address);
        if (a.kind == sim::Answer::Kind::Silent) return "silent";
        if (a.kind == sim::Answer::Kind::Default) return "default";
        return to_hex(a.bytes);
    }
    std::string iso(const char* apdu_with_lengths) { return data(0x12, apdu_with_lengths); }

    sim::Coupler coupler;
    sim::Engine engine{coupler};
};

TEST_F(ModelTest, HuntReportsTypeAndAtrOfTheCardItFinds) {
    EXPECT_EQ(data(0x03, kHuntIsoA), "01 6F 00") << "empty field";

    coupler.add_card(sim::make_iso_b_card({0x5A, 0x11, 0x22, 0x33}));
    coupler.add_card(sim::make_iso_a_card());
    struct Case {
        const char* hunt;
        const char* answer;
    } cases[] = {
        {kHuntIsoA, "01 04 05 3B 80 80 01 01"},
        {kHuntExtIsoA, "01 04 05 3B 80 80 01 01"},
        // Type B: identifier and two protocol bytes come before the ATR.
        {kHuntIsoB, "01 03 0B 5A 11 22 33 00 81 3B 80 80 01 01"},
        {kHuntNothing, "01 6F 00"},
    };
    for (const auto& c : cases) EXPECT_EQ(data(0x03, c.hunt), c.answer) << c.hunt;
}

TEST_F(ModelTest, IsoExchangeTalksToTheCardTheHuntActivated) {
    coupler.add_card(sim::make_iso_a_card());
    EXPECT_EQ(iso("06 06 00 A4 04 00 00"), "FC 00") << "no hunt yet: card mute";

    data(0x03, kHuntIsoA);
    EXPECT_EQ(iso("06 06 00 A4 04 00 00"), "01 02 90 00");
    EXPECT_EQ(iso("06 06 00 84 00 00 08"), "01 0A 11 22 33 44 55 66 77 88 90 00");
    EXPECT_EQ(iso("05 05 00 B0 00 00"), "01 02 6D 00") << "instruction the card lacks";
    EXPECT_EQ(iso("06 05 00 A4 04 00 00"), "FE 00") << "length bytes disagree";

    data(0x04, "01");  // card end
    EXPECT_EQ(iso("06 06 00 A4 04 00 00"), "FC 00");
    data(0x03, kHuntIsoA);
    data(0x0E, "00");  // antenna off
    EXPECT_EQ(iso("06 06 00 A4 04 00 00"), "FC 00");
}

TEST_F(ModelTest, LongIsoExchangeAnswersInALongFrame) {
    coupler.add_card(sim::make_iso_a_card());
    data(0x03, kHuntIsoA);
    sim::Answer a = ask(0x22, "05 00 00 84 00 00 08");
    EXPECT_EQ(a.form, sim::ReplyForm::Long);
    EXPECT_EQ(to_hex(a.bytes), "01 0A 00 11 22 33 44 55 66 77 88 90 00");

    // Through the core: 41, count 0F 00, class, command, data, 00 and CRC.
    Bytes r;
    for (auto& w : engine.feed(hex("C0 09 00 01 22 05 00 00 84 00 00 08 00 A1 5B"))) r = w.bytes;
    ASSERT_EQ(r.size(), 0x0Fu + 6);
    EXPECT_EQ(to_hex(Bytes(r.begin(), r.begin() + 8)), "41 0F 00 01 22 01 0A 00");
    EXPECT_EQ(sim::crc16(r), sim::kCrcResidue);
}

TEST_F(ModelTest, StartedSearchReportsACardLaterOnItsOwn) {
    std::vector<sim::Write> posted;
    engine.on_posted([&] {
        auto w = engine.take_posted();
        posted.insert(posted.end(), w.begin(), w.end());
    });

    // ISOB 1 and nothing else, in the five-byte start layout: no card yet.
    EXPECT_EQ(data(0x03, "00 00 01 00 00"), "silent");
    coupler.add_card(sim::make_iso_a_card());
    EXPECT_TRUE(posted.empty()) << "a type A card does not answer a type B search";

    coupler.add_card(sim::make_iso_b_card());
    ASSERT_EQ(posted.size(), 1u);
    // 01 LEN=11+5 01 03, status, type, length 6+5, two reserved bytes, the
    // flags 80 and 40, two reserved bytes, then the ATR.
    EXPECT_EQ(to_hex(Bytes(posted[0].bytes.begin(), posted[0].bytes.end() - 3)),
              "01 10 01 03 01 03 0B 00 00 80 40 00 00 3B 80 80 01 01");

    // A card already there is reported after a short search, not at once.
    sim::Answer a = ask(0x03, "00 00 01 00 00");
    EXPECT_EQ(a.kind, sim::Answer::Kind::Data);
    EXPECT_GT(a.delivery.delay.count(), 0);
}

TEST_F(ModelTest, StopByteEndsTheSearch) {
    std::vector<sim::Write> posted;
    engine.on_posted([&] { posted = engine.take_posted(); });
    data(0x03, "00 00 01 00 00");
    Bytes stopped;
    for (auto& w : engine.feed(hex("02"))) stopped = w.bytes;
    EXPECT_EQ(to_hex(stopped), "04");
    coupler.add_card(sim::make_iso_b_card());
    EXPECT_TRUE(posted.empty());
}

TEST_F(ModelTest, OnABusTheHostAsksForTheSearchResult) {
    EXPECT_EQ(data(0x03, "00 00 01 00 00", 5), "") << "started";
    EXPECT_EQ(data(0x02, "00", 5), "01 7F") << "still searching";
    coupler.add_card(sim::make_iso_b_card());
    EXPECT_EQ(data(0x02, "00", 5), "01 03 05 3B 80 80 01 01");
    EXPECT_EQ(iso("06 06 00 A4 04 00 00"), "01 02 90 00") << "the card found is active";
    EXPECT_EQ(data(0x02, "01", 5), "") << "stop";
}

TEST_F(ModelTest, TransparentOptionsComeBackAsHeld) {
    EXPECT_EQ(data(0x20, "01 01 00 01"), "01 01 00 01");
    // The 16-bit value goes in high byte first and comes back low byte first.
    EXPECT_EQ(data(0x20, "01 F9 09 01 12 34"), "01 F9 09 01 34 12");
}

TEST_F(ModelTest, RestartClearsTheField) {
    coupler.add_card(sim::make_iso_a_card());
    data(0x03, kHuntIsoA);
    engine.feed(hex("01"));
    EXPECT_EQ(iso("06 06 00 A4 04 00 00"), "FC 00");
}

TEST_F(ModelTest, CardFamiliesAddTheirOwnCommands) {
    coupler.on(0x05, 0x06, [](const sim::Command& c, sim::CouplerState& s) {
        return sim::Answer::data({static_cast<std::uint8_t>(s.field.size()), c.payload.at(0)});
    });
    coupler.add_card(sim::make_iso_a_card());
    sim::Command c;
    c.cls = 0x05;
    c.cmd = 0x06;
    c.payload = {0x42};
    EXPECT_EQ(to_hex(engine.dispatch(c).bytes), "01 42");
    c.cmd = 0x07;
    EXPECT_EQ(to_hex(engine.dispatch(c).bytes), "80") << "still unknown";
}

TEST(DefaultCoupler, HasOneIsoACardInTheField) {
    auto coupler = sim::make_default_coupler();
    sim::Engine engine(*coupler);
    sim::Command c;
    c.cls = 0x01;
    c.cmd = 0x03;
    c.payload = hex(kHuntIsoA);
    EXPECT_EQ(to_hex(engine.dispatch(c).bytes), "01 04 05 3B 80 80 01 01");
}

}  // namespace
