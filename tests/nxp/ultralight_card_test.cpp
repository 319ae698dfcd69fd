// Ultralight tags end to end: the library's commands through the pseudo-
// terminal to the simulated coupler, its NXP SAM and a virtual tag.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "sim/cards/nxp_sam.h"
#include "sim/cards/ultralight.h"

namespace {

namespace st = sim::ultralight_status;
using Tag = sim::UltralightTag;

// The PasswordAuthentication test gives the tag these same four bytes through set_password, so the
// two must change together. VersionAndPages uses them only as page data.
const uint8_t kPassword[4] = {0x5E, 0x17, 0xA2, 0x90};

// A derived fixture picks the tag by calling with_tag before ModelTest::SetUp, so the SAM and the
// card are already in the model when the base set-up runs.
struct UltralightTest : ModelTest {
    void with_tag(Tag::Kind kind) {
        sam = sim::make_sample_nxp_sam();
        sim::install_ultralight(model, sam);
        // The static_cast is unchecked and holds because make_ultralight_tag has just made the
        // card. The pointer does not own the tag; it lets a test set or read the tag's state
        // directly, past the library.
        tag = &static_cast<Tag&>(model.add_card(sim::make_ultralight_tag(kind)));
    }
    std::shared_ptr<sim::NxpSam> sam;
    Tag* tag = nullptr;
    // Starting at 0xEE rather than zero keeps an output the library never wrote from passing as a
    // real 0x00, such as the flag expected after a cut increment.
    uint8_t status = 0xEE, length = 0xEE, card = 0xEE, flag = 0xEE;
    uint16_t samStatus = 0xEEEE;
    uint32_t counter = 0;
    uint8_t data[256] = {}, pack[2] = {}, password[4] = {};
};

struct Ev1Tag : UltralightTest {
    void SetUp() override {
        with_tag(Tag::Kind::EV1);
        ModelTest::SetUp();
    }
};

TEST_F(Ev1Tag, CounterIncrementedAndReadBack) {
    // The start value forces a carry between bytes: 0x0100FF + 0x000102 = 0x010201. The result is
    // checked first in the tag itself, then through the library.
    tag->set_counter(0, 0x0100FF);
    ASSERT_EQ(MFULEV1_IncrementCounter(0, 0x000102, &status), RCPL_Ok);
    EXPECT_EQ(status, st::kOk);
    EXPECT_EQ(tag->counter(0), 0x010201u);
    ASSERT_EQ(MFULEV1_ReadCounter(0, &status, &counter), RCPL_Ok);
    EXPECT_EQ(status, st::kOk);
    EXPECT_EQ(counter, 0x010201u);
    ASSERT_EQ(MFULEV1_CheckTearingEvent(0, &status, &flag), RCPL_Ok);
    EXPECT_EQ(flag, Tag::kTearingValid);
}

// The top byte of the amount never reaches the tag; a counter never wraps.
TEST_F(Ev1Tag, CounterTakesTwentyFourBitsAndRefusesToWrap) {
    ASSERT_EQ(MFULEV1_IncrementCounter(1, 0xAB000005, &status), RCPL_Ok);
    EXPECT_EQ(tag->counter(1), 5u);
    // 0xFFFFFE + 2 would be 0x1000000, one past 24 bits. The tag refuses and keeps its old value;
    // the call still returns RCPL_Ok, because a tag's refusal is reported in the status and not in
    // the return code.
    tag->set_counter(2, 0xFFFFFE);
    ASSERT_EQ(MFULEV1_IncrementCounter(2, 2, &status), RCPL_Ok);
    EXPECT_EQ(status, st::kNak);
    EXPECT_EQ(tag->counter(2), 0xFFFFFEu);
    ASSERT_EQ(MFULEV1_ReadCounter(3, &status, &counter), RCPL_Ok);
    EXPECT_EQ(status, st::kNak) << "an EV1 has three counters";
}

TEST_F(Ev1Tag, TearingFlagShowsACutIncrement) {
    // tear marks counter 1 as cut short, so its flag reads 0x00 where an intact counter gives
    // kTearingValid.
    tag->tear(1);
    ASSERT_EQ(MFULEV1_CheckTearingEvent(1, &status, &flag), RCPL_Ok);
    EXPECT_EQ(flag, 0x00);
}

TEST_F(Ev1Tag, PasswordAuthenticationReturnsThePackAndOpensTheProtectedPages) {
    tag->set_password({0x5E, 0x17, 0xA2, 0x90}, {0xC3, 0x3C});
    // Protection starts at page 8 and covers reading too, which is why the read below is refused
    // before any password has been given.
    tag->protect_from(8, true);
    ASSERT_EQ(MFUL_Read(8, 0, &status, &length, data), RCPL_Ok);
    EXPECT_EQ(status, st::kAuthRequired);

    const uint8_t wrong[4] = {0x00, 0x00, 0x00, 0x00};
    // A wrong password is a completed exchange with a failed status. It does not block the right
    // one that follows.
    ASSERT_EQ(MFULEV1_PasswordAuthenticate(wrong, &status, pack), RCPL_Ok);
    EXPECT_EQ(status, st::kAuthFailed);

    ASSERT_EQ(MFULEV1_PasswordAuthenticate(kPassword, &status, pack), RCPL_Ok);
    EXPECT_EQ(status, st::kOk);
    EXPECT_EQ(hexstring(Bytes(pack, pack + 2)), "C3 3C");
    const uint8_t page[4] = {0xCA, 0xFE, 0xF0, 0x0D};
    // This write needs the authentication just made. The length of 0 shows that a write brings no
    // data back.
    ASSERT_EQ(MFUL_Write(8, 4, page, &status, &length, data), RCPL_Ok);
    EXPECT_EQ(status, st::kOk);
    EXPECT_EQ(length, 0);
    // With 0 as its second argument the read returns 16 bytes, four pages of four, beginning with
    // the page just written.
    ASSERT_EQ(MFUL_Read(8, 0, &status, &length, data), RCPL_Ok);
    EXPECT_EQ(status, st::kOk);
    ASSERT_EQ(length, 16);
    EXPECT_EQ(hexstring(Bytes(data, data + 4)), "CA FE F0 0D");
}

// The SAM derives the tag's password from its serial number; a tag set up
// with it then opens with it.
TEST_F(Ev1Tag, DiversifiedPasswordOpensTheTagItWasMadeFor) {
    const Bytes serial = tag->serial();
    uint16_t created = 0;
    ASSERT_EQ(MFULEV1_CreateDiversifiedPasswordandPACK(2, 0, static_cast<uint8_t>(serial.size()), serial.data(),
                                                       &created, password, pack),
              RCPL_Ok);
    EXPECT_EQ(created, sim::nxp_sam_status::kOk);
    Bytes pwd, pk;
    // The expected password is derived again from the SAM's own key for entry 2 and the same
    // serial number, then compared with what came back over the line.
    sim::NxpSam::derive(sam->entry(2)->key, serial, pwd, pk);
    EXPECT_EQ(Bytes(password, password + 4), pwd);
    // The tag is set up with the bytes the library delivered, so the authentication below succeeds
    // only if they survived the whole trip.
    tag->set_password({password[0], password[1], password[2], password[3]}, {pack[0], pack[1]});
    uint8_t back[2] = {};
    ASSERT_EQ(MFULEV1_PasswordAuthenticate(password, &status, back), RCPL_Ok);
    EXPECT_EQ(status, st::kOk);
    EXPECT_EQ(Bytes(back, back + 2), Bytes(pack, pack + 2));

    // an entry the SAM does not hold
    ASSERT_EQ(MFULEV1_CreateDiversifiedPasswordandPACK(9, 0, 0, nullptr, &created, password, pack), RCPL_Ok);
    // The missing entry shows up in the SAM status alone; the call itself succeeds.
    EXPECT_EQ(created, sim::nxp_sam_status::kNoEntry);
}

TEST_F(Ev1Tag, VersionAndPages) {
    ASSERT_EQ(MFULEV1_GetVersion(&status, &length, data), RCPL_Ok);
    ASSERT_EQ(length, 8);
    EXPECT_EQ(hexstring(Bytes(data, data + 8)), "00 04 03 01 01 00 0B 03");
    ASSERT_EQ(MFUL_Identify(0x26, &status), RCPL_Ok);
    EXPECT_EQ(status, st::kOk);
    ASSERT_EQ(MFUL_Read(0, 0, &status, &length, data), RCPL_Ok);
    EXPECT_EQ(hexstring(Bytes(data, data + 3)), "04 E1 5C") << "the serial number opens page 0";
    // a longer read: pages 4 to 11
    ASSERT_EQ(MFUL_Read(4, 11, &status, &length, data), RCPL_Ok);
    // Both ends count: eight pages of four bytes make 32.
    EXPECT_EQ(length, 32);
    // the serial number pages are never written
    ASSERT_EQ(MFUL_Write(1, 4, kPassword, &status, &length, data), RCPL_Ok);
    EXPECT_EQ(status, st::kNak);
}

struct UltralightCTag : UltralightTest {
    void SetUp() override {
        with_tag(Tag::Kind::UltralightC);
        ModelTest::SetUp();
    }
};

// Entry 3 of the SAM holds the tag's factory key; entry 2 another key.
TEST_F(UltralightCTag, SamAuthenticatesAndWritesTheKey) {
    // No authentication has taken place yet, so the tag refuses the key. The same call succeeds
    // further down, once entry 3 has opened the tag.
    ASSERT_EQ(MFULC_WriteKeyFromSAM(2, 0, 0, nullptr, &card, &samStatus), RCPL_Ok);
    EXPECT_EQ(card, st::kAuthRequired);
    ASSERT_EQ(MFULC_Authenticate(2, 0, 0, nullptr, &card, &samStatus), RCPL_Ok);
    EXPECT_EQ(card, st::kAuthFailed);
    EXPECT_EQ(samStatus, sim::nxp_sam_status::kAuthFailed);
    ASSERT_EQ(MFULC_Authenticate(3, 0, 0, nullptr, &card, &samStatus), RCPL_Ok);
    EXPECT_EQ(card, st::kOk);
    EXPECT_EQ(samStatus, 0x9000);
    ASSERT_EQ(MFULC_WriteKeyFromSAM(2, 0, 0, nullptr, &card, &samStatus), RCPL_Ok);
    EXPECT_EQ(card, st::kOk);
    // Compares the key now stored in the tag with entry 2, since a good status alone would not
    // prove which key was written.
    EXPECT_EQ(tag->key(), sam->entry(2)->key);
    // EV1 commands find no EV1 tag
    ASSERT_EQ(MFULEV1_ReadCounter(0, &status, &counter), RCPL_Ok);
    EXPECT_EQ(status, st::kNoTag);
}

}  // namespace
