// SAM slots and the contact slot: selection and the SAM type it records, the
// answer to reset, APDUs with their size byte, the status masks, PPS and the
// SAM number.
#include <gtest/gtest.h>

#include <cstring>

#include "fixtures.h"
#include "link/session.h"
#include "sim/cards/sam.h"

namespace {

constexpr uint8_t kGeneric = 0x01, kConfig = 0x00;
constexpr uint8_t kResetSam = 0x13, kSamApdu = 0x14, kSelectSam = 0x19, kPps = 0x27, kWriteSamNumber = 0x06;
// None of the scripted replies can produce this length, so finding it still in place after a call
// shows that the call did not write its length argument.
constexpr uint32_t kUntouched = 999;

struct Sam : CouplerTest {
    void SetUp() override {
        CouplerTest::SetUp();
        // 0xAA marks the bytes a call left alone; the tests of failed calls and of short
        // deliveries look for it.
        std::memset(out, 0xAA, sizeof out);
    }
    void TearDown() override {
        // SAM types live as long as the library: leave slots 1 and 2 untyped
        script.clear();
        // A test may leave a refusing or silent select rule behind, so the script is emptied
        // before this accepting rule goes in. Slot 2 is untyped first, which leaves slot 1
        // selected.
        script.on(kGeneric, kSelectSam).reply({0x00});
        CPL_SelectSAM(2, 0);
        CPL_SelectSAM(1, 0);
        CouplerTest::TearDown();
    }
    // Resets the selected SAM and returns the three payload bytes of the frame sent. The frame's
    // header takes four bytes (80, length, class, command), so the payload is bytes 4 to 6. A
    // shorter frame comes back whole, so that the caller's comparison fails and shows it.
    Bytes reset_payload() {
        clear_sent();
        uint32_t n = 0;
        EXPECT_EQ(CPL_ResetSAM(out, &n), RCPL_Ok);
        Bytes s = sent();
        return s.size() >= 7 ? Bytes(s.begin() + 4, s.begin() + 7) : s;
    }
    uint8_t out[256];
    uint32_t outLength = kUntouched;
};
using TracedSam = Traced<Sam>;

}  // namespace

TEST_F(TracedSam, ResetFlagsFollowTheTypeOfTheSelectedSam) {
    script.on(kGeneric, kSelectSam).reply({0x00});
    // Status 00, count 03, then the data. In a reset's answer the count is one more than the bytes
    // delivered: 3 gives the two bytes 3B 00, and the log line ends in 2.
    script.on(kGeneric, kResetSam).reply(hexbytes("00 03 3B 00"));
    ASSERT_EQ(CPL_SelectSAM(1, 0), RCPL_Ok);
    EXPECT_EQ(hexstring(reset_payload()), "00 01 00");
    EXPECT_EQ(last_line(), "CPL_ResetSAM(3B 00  , 2)");
    // Type 0 made the last two payload bytes 01 00; type 5 turns them into 00 01.
    ASSERT_EQ(CPL_SelectSAM(2, 5), RCPL_Ok);
    EXPECT_EQ(tavcpl::session().samSlot, 2);
    EXPECT_EQ(hexstring(reset_payload()), "00 00 01");
    ASSERT_EQ(CPL_SelectSAM(1, 0), RCPL_Ok);
    EXPECT_EQ(last_line(), "CPL_SelectSAM(01)");
    EXPECT_EQ(hexstring(reset_payload()), "00 01 00");
    // slot 2 keeps its type
    ASSERT_EQ(CPL_SelectSAM(2, 5), RCPL_Ok);
    EXPECT_EQ(hexstring(reset_payload()), "00 00 01");
}

TEST_F(TracedSam, ARefusedSelectionStillMovesTheSlot) {
    // Each rule answers once, in this order: the first selection is accepted, the second refused.
    script.on(kGeneric, kSelectSam).reply({0x00}).times(1);
    script.on(kGeneric, kSelectSam).reply({0x01}).times(1);
    script.on(kGeneric, kResetSam).reply(hexbytes("00 01"));
    ASSERT_EQ(CPL_SelectSAM(1, 0), RCPL_Ok);
    const std::string before = log();
    EXPECT_EQ(CPL_SelectSAM(2, 5), RCPL_SAMNotSelected);
    EXPECT_EQ(tavcpl::session().samSlot, 2);
    // The search starts at the old end of the log, so only text added by the refused call can
    // match.
    EXPECT_EQ(log().find("CPL_SelectSAM(02", before.size()), std::string::npos) << "no line of its own";
    // The type was recorded along with the slot before the refusal was judged: type 5 already
    // decides these bytes.
    EXPECT_EQ(hexstring(reset_payload()), "00 00 01");

    // a short answer likewise leaves no line
    script.clear();
    script.on(kGeneric, kSelectSam).reply({});
    const std::string later = log();
    EXPECT_EQ(CPL_SelectSAM(3, 0), RCPL_DataWrong);
    EXPECT_EQ(log().find("CPL_SelectSAM(03", later.size()), std::string::npos);

    // and a failed exchange moves it too
    script.clear();
    script.on(kGeneric, kSelectSam).no_answer();
    ASSERT_EQ(CPL_SetTimings(50, 3000, 0), RCPL_Ok);
    EXPECT_EQ(CPL_SelectSAM(4, 0), RCPL_Timeout);
    EXPECT_EQ(tavcpl::session().samSlot, 4);
}

// The status is judged through the mask 7C. 83 & 7C = 00 passes, since bits 0, 1 and 7 do not
// count; 04 & 7C = 04 fails.
TEST_F(Sam, ResetStatusBitsTwoToSixMeanTheSamFailed) {
    struct Case {
        uint8_t status;
        ResultCode result;
    } cases[] = {
        {0x00, RCPL_Ok},       {0x83, RCPL_Ok},       {0x80, RCPL_Ok},       {0x04, RCPL_ErrorSAM},
        {0x08, RCPL_ErrorSAM}, {0x10, RCPL_ErrorSAM}, {0x20, RCPL_ErrorSAM}, {0x40, RCPL_ErrorSAM},
        {0x7C, RCPL_ErrorSAM},
    };
    for (const Case& c : cases) {
        script.clear();
        script.on(kGeneric, kResetSam).reply({c.status, 0x03, 0x3B, 0x16});
        outLength = kUntouched;
        // An earlier passing case leaves 3B 16 here, which would hide whether a failing case wrote
        // anything.
        std::memset(out, 0xAA, sizeof out);
        EXPECT_EQ(CPL_ResetSAM(out, &outLength), c.result) << int(c.status);
        EXPECT_EQ(outLength, c.result == RCPL_Ok ? 2u : kUntouched) << int(c.status);
        outLength = kUntouched;
        // The extended form takes the length before the buffer, the other way round from
        // CPL_ResetSAM. The buffer is not refilled between the two calls, so AA AA below means
        // that neither wrote to it.
        EXPECT_EQ(CPL_ResetSAMExt(0x02, 0x01, 0x00, &outLength, out), c.result) << int(c.status);
        EXPECT_EQ(hexstring(Bytes(out, out + 2)), c.result == RCPL_Ok ? "3B 16" : "AA AA") << int(c.status);
    }
    // The extended form sends the caller's three bytes as they are, whatever type the session has
    // recorded.
    EXPECT_EQ(script.commands().back().payload, hexbytes("02 01 00"));
}

TEST_F(Sam, SamApduSizeByteComesFromTheApdu) {
    // For a SAM APDU the count is exact, unlike in a reset's answer: 02 stands for the two bytes
    // 90 00.
    script.on(kGeneric, kSamApdu).reply(hexbytes("00 02 90 00"));
    struct Case {
        const char* name;
        const char* apdu;
        // One more than the APDU's length up to the end of its data, and at least 6. With Lc 2
        // that is 5 + 2 + 1 = 8, with or without a trailing Le. An APDU too short for its P3 falls
        // back to 6, yet all its bytes are sent.
        uint8_t size;
    } cases[] = {
        {"case 1", "00 A4 04 00", 6},
        {"case 2", "00 B0 00 00 10", 6},
        {"case 3, Lc 2", "00 A4 04 00 02 3F 00", 8},
        {"case 4, Lc 2", "00 A4 04 00 02 3F 00 00", 8},
        {"P3 0, nothing more", "00 B0 00 00 00", 6},
        {"shorter than P3 says", "00 D6 00 00 08 01 02", 6},
    };
    for (const Case& c : cases) {
        const Bytes apdu = hexbytes(c.apdu);
        clear_sent();
        outLength = kUntouched;
        // A failure has to stop the test here: outLength would still be 999, and the check below
        // would read past the 256 bytes of out.
        ASSERT_EQ(CPL_ISOCommandSAM(apdu.data(), static_cast<uint32_t>(apdu.size()), out, &outLength), RCPL_Ok)
            << c.name;
        EXPECT_EQ(hexstring(sent()), hexstring(crc_frame(kGeneric, kSamApdu, cat({0x00, c.size}, apdu)))) << c.name;
        EXPECT_EQ(hexstring(Bytes(out, out + outLength)), "90 00") << c.name;
    }

    // the extended form: the caller's selector, n + 1, the APDU, Case
    clear_sent();
    const Bytes apdu = hexbytes("80 CA 00 00 04");
    ASSERT_EQ(CPL_ISOCommandSAMExt(0x03, 5, apdu.data(), 2, &outLength, out), RCPL_Ok);
    EXPECT_EQ(hexstring(sent()), hexstring(crc_frame(kGeneric, kSamApdu, hexbytes("03 06 80 CA 00 00 04 02"))));
    EXPECT_EQ(outLength, 2u);
}

TEST_F(Sam, ANonZeroSamStatusIsErrorSamTheContactSlotsIsFail) {
    // One rule serves all three calls, because SAM and contact slot share the command 0x14. The
    // reply carries data too, which must not reach the caller when the status is 01.
    script.on(kGeneric, kSamApdu).reply(hexbytes("01 02 90 00"));
    const Bytes apdu = hexbytes("00 84 00 00 08");
    EXPECT_EQ(CPL_ISOCommandSAM(apdu.data(), 5, out, &outLength), RCPL_ErrorSAM);
    EXPECT_EQ(CPL_ISOCommandSAMExt(0, 5, apdu.data(), 2, &outLength, out), RCPL_ErrorSAM);
    EXPECT_EQ(CPL_ISOCommandContact(apdu.data(), 5, 2, out, &outLength), RCPL_Fail);
    EXPECT_EQ(outLength, kUntouched);
    EXPECT_EQ(out[0], 0xAA);
}

TEST_F(TracedSam, ContactSlotDeliversOneByteLessThanCounted) {
    // The count is 3 but only two bytes follow; the contact slot takes one off, so 90 00 arrives
    // with length 2 and the third byte of out stays AA.
    script.on(kGeneric, kSamApdu).reply(hexbytes("00 03 90 00"));
    const Bytes apdu = hexbytes("00 A4 04 00 00");
    ASSERT_EQ(CPL_ISOCommandContact(apdu.data(), 5, 2, out, &outLength), RCPL_Ok);
    EXPECT_EQ(hexstring(sent()), hexstring(crc_frame(kGeneric, kSamApdu, hexbytes("00 06 00 A4 04 00 00 02"))));
    EXPECT_EQ(outLength, 2u);
    EXPECT_EQ(hexstring(Bytes(out, out + 3)), "90 00 AA");
    EXPECT_EQ(last_line(),
              "CPL_ISOCommandContact(BufIn:00 A4 04 00 00  - LnIn:5 - Case:2 / BufOut:90 00  - LnOut:2)");

    // without BufOut the count still comes back
    outLength = kUntouched;
    ASSERT_EQ(CPL_ISOCommandContact(apdu.data(), 5, 2, nullptr, &outLength), RCPL_Ok);
    EXPECT_EQ(outLength, 2u);
    EXPECT_EQ(last_line(), "CPL_ISOCommandContact(BufIn:00 A4 04 00 00  - LnIn:5 - Case:2 / BufOut: - LnOut:2)");
}

TEST_F(TracedSam, PpsStatusIsSixteenBitsHighByteFirst) {
    uint16_t status = 0xAAAA;
    script.on(kGeneric, kPps).reply(hexbytes("00 00")).times(1);
    ASSERT_EQ(CPL_SetSAMBaudratePPS(0x11, 0x96, &status), RCPL_Ok);
    EXPECT_EQ(sent(), crc_frame(kGeneric, kPps, hexbytes("11 96")));
    EXPECT_EQ(status, 0x0000);
    EXPECT_EQ(last_line(), "CPL_SetSAMBaudratePPS(11, 96, 0000)");

    // A refusal still fills in the status, so the caller can see why the call returned RCPL_Fail.
    script.on(kGeneric, kPps).reply(hexbytes("00 01")).times(1);
    EXPECT_EQ(CPL_SetSAMBaudratePPS(0x11, 0x96, &status), RCPL_Fail);
    EXPECT_EQ(status, 0x0001);

    // The low byte is 00 here, so the call fails only if the high byte is judged as well.
    script.on(kGeneric, kPps).reply(hexbytes("01 00")).times(1);
    EXPECT_EQ(CPL_SetSAMBaudratePPS(0x11, 0x96, nullptr), RCPL_Fail) << "judged without a status pointer too";
    EXPECT_EQ(last_line(), "CPL_SetSAMBaudratePPS(11, 96, ...)");
}

TEST_F(TracedSam, SamNumberStatusIsHandedOverNotJudged) {
    uint8_t status = 0;
    // 0x55 is no success code, yet the call returns RCPL_Ok; the log shows the byte in decimal,
    // 85.
    script.on(kConfig, kWriteSamNumber).reply({0x55});
    ASSERT_EQ(CPL_WriteSAMNumber(3, &status), RCPL_Ok);
    EXPECT_EQ(sent(), crc_frame(kConfig, kWriteSamNumber, {0x03}));
    EXPECT_EQ(status, 0x55);
    EXPECT_EQ(last_line(), "CPL_WriteSAMNumber(N_SAM:3 / status:85)");
}

TEST_F(ModelTest, VirtualSamAndContactCardAnswer) {
    model.insert_sam(1, sim::make_sam());
    model.insert_contact(sim::make_contact_card(hexbytes("3B 02 14 50")));
    uint8_t out[255] = {};
    uint32_t n = 0;
    ASSERT_EQ(CPL_SelectSAM(1, 0), RCPL_Ok);
    EXPECT_EQ(CPL_SelectSAM(2, 0), RCPL_SAMNotSelected) << "empty slot";
    // The refused selection above moved the session to slot 2, so slot 1 must be selected again
    // before the reset.
    ASSERT_EQ(CPL_SelectSAM(1, 0), RCPL_Ok);

    ASSERT_EQ(CPL_ResetSAM(out, &n), RCPL_Ok);
    EXPECT_EQ(Bytes(out, out + n), sim::default_sam_atr());

    const Bytes challenge = hexbytes("00 84 00 00 08");
    ASSERT_EQ(CPL_ISOCommandSAM(challenge.data(), 5, out, &n), RCPL_Ok);
    // Le 08 asks for eight bytes; the two status bytes follow them, so n is 10.
    EXPECT_EQ(hexstring(Bytes(out, out + n)), "A1 A2 A3 A4 A5 A6 A7 A8 90 00");

    const Bytes select = hexbytes("00 A4 04 00 00");
    ASSERT_EQ(CPL_ISOCommandContact(select.data(), 5, 1, out, &n), RCPL_Ok);
    EXPECT_EQ(hexstring(Bytes(out, out + n)), "90 00");

    uint16_t pps = 0xFFFF;
    ASSERT_EQ(CPL_SetSAMBaudratePPS(0x11, 0x13, &pps), RCPL_Ok);
    EXPECT_EQ(pps, 0);
    // A null SAM empties the slot; the session still has it selected, and the reset reports the
    // SAM's failure.
    model.insert_sam(1, nullptr);
    EXPECT_EQ(CPL_ResetSAM(out, &n), RCPL_ErrorSAM) << "slot emptied";
}
