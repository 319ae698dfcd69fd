// APDUs to the contactless card in short and long frames, the exchange
// status, the transparent mode and its options, CID, DIV and polling.
#include <gtest/gtest.h>

#include <cstring>

#include "fixtures.h"
#include "sim/crc.h"

namespace {

// Checks both directions of each call: the bytes it puts on the link and what it makes of the
// coupler's reply. Most tests script a reply under a class and command byte, make the call, then
// compare sent() with a frame that crc_frame builds from the same pair. The IsoModel tests run
// against a simulated card instead, so the answer depends on a card having been found first.
// Outputs start out holding marker values, which shows whether a call wrote to them. The traced
// variants also compare the last log line.
constexpr uint8_t kGeneric = 0x01;
constexpr uint8_t kIso = 0x12, kIsoLong = 0x22, kTransparentConfig = 0x20, kTransparent = 0x21;
constexpr uint8_t kSelectCid = 0x15, kSelectDiv = 0x16, kPolling = 0x17;
// Larger than any length scripted for the Iso fixtures here, so an output still holding 999 was
// not written.
constexpr uint32_t kUntouched = 999;

// Scripted fixture whose outputs all hold markers before the test body runs. A test that makes
// several calls must set the markers again itself, because a successful call overwrites them.
struct Iso : CouplerTest {
    void SetUp() override {
        CouplerTest::SetUp();
        std::memset(answer, 0xAA, sizeof answer);
    }
    uint8_t answer[CPL_FRAME_SIZE];
    uint32_t answerLength = kUntouched;
    uint8_t status = 0xAA, lengthLow = 0xAA, lengthHigh = 0xAA;
};
using TracedIso = Traced<Iso>;

// Fixture with a simulated card already found and activated, so that a test body can send APDUs at
// once.
struct IsoModel : ModelTest {
    void SetUp() override {
        ModelTest::SetUp();
        // The cast relies on make_iso_a_card building a sim::IsoCard. The pointer is kept so that
        // tests can set the card's answers and read the APDUs that reached it.
        card = &static_cast<sim::IsoCard&>(model.add_card(sim::make_iso_a_card()));
        uint8_t com = 0;
        uint32_t atrLength = 0;
        uint8_t atr[255];
        // The search has to succeed before any APDU can get an answer; the ASSERT ends the setup
        // if it does not.
        ASSERT_EQ(CPL_SearchCard({0, 0, 1, 0, 0}, 0, 0, &com, &atrLength, atr), RCPL_Ok);
        ASSERT_EQ(com, 0x04);
        // Drops the frames of the search, so sent() holds only what the test itself causes.
        clear_sent();
    }
    sim::IsoCard* card = nullptr;
};

}  // namespace

TEST_F(Iso, ApduGoesBehindTwoLengthBytes) {
    script.on(kGeneric, kIso).reply(hexbytes("01 02 90 00"));
    const Bytes apdu = hexbytes("00 A4 04 00 00");
    ASSERT_EQ(CPL_ISOCommand(apdu.data(), 5, answer, &answerLength), RCPL_Ok);
    // Both leading bytes are the APDU length plus one: 5 + 1 = 06, sent twice.
    EXPECT_EQ(hexstring(sent()), hexstring(crc_frame(kGeneric, kIso, hexbytes("06 06 00 A4 04 00 00"))));
    // LEN counts class, command, the two length bytes and the APDU: 1 + 1 + 2 + 5 = 9.
    EXPECT_EQ(sent()[1], 0x09) << "LEN";
    // The reply 01 02 90 00 splits into the exchange status 01, the count 02 and two answer bytes;
    // only the answer bytes are handed over.
    EXPECT_EQ(hexstring(Bytes(answer, answer + answerLength)), "90 00");
}

// Runs each status through the short and the long call, which must map it to the same result. Only
// 0x01 is a success; with any other status in the table the outputs keep their markers, even
// though the reply carries a well-formed answer.
TEST_F(Iso, ExchangeStatusDecidesTheResult) {
    struct Case {
        uint8_t status;
        ResultCode result;
    } cases[] = {
        {0x00, RCPL_Timeout},  {0x01, RCPL_Ok},       {0x02, RCPL_Fail},     {0x7F, RCPL_Fail},
        {0xFA, RCPL_Fail},     {0xFB, RCPL_CheckSum}, {0xFC, RCPL_Timeout},  {0xFD, RCPL_Overflow},
        {0xFE, RCPL_DataWrong}, {0xFF, RCPL_DataWrong},
    };
    const Bytes apdu = hexbytes("00 B0 00 00 02");
    for (const Case& c : cases) {
        script.clear();
        script.on(kGeneric, kIso).reply({c.status, 0x02, 0x90, 0x00});
        // The long reply has a two-byte count, low byte first: 02 00 is 2.
        script.on(kGeneric, kIsoLong).reply({c.status, 0x02, 0x00, 0x90, 0x00}).form(sim::ReplyForm::Long);
        const bool ok = c.result == RCPL_Ok;

        // The 0x01 case writes the outputs, so without fresh markers the cases after it would look
        // as if they had written them too.
        answerLength = kUntouched;
        std::memset(answer, 0xAA, sizeof answer);
        // The status is streamed as int because a uint8_t would print as a character.
        EXPECT_EQ(CPL_ISOCommand(apdu.data(), 5, answer, &answerLength), c.result) << int(c.status);
        EXPECT_EQ(answerLength, ok ? 2u : kUntouched) << int(c.status);
        EXPECT_EQ(answer[0], ok ? 0x90 : 0xAA) << int(c.status);

        status = lengthLow = lengthHigh = 0xAA;
        std::memset(answer, 0xAA, sizeof answer);
        // The long call takes the APDU length as two bytes, low then high: 5, 0 is 5.
        EXPECT_EQ(CPL_ISOCommandExt(5, 0, apdu.data(), &status, &lengthLow, &lengthHigh, answer), c.result)
            << "long " << int(c.status);
        EXPECT_EQ(status, ok ? 0x01 : 0xAA) << int(c.status);
        EXPECT_EQ(lengthLow, ok ? 0x02 : 0xAA) << int(c.status);
        EXPECT_EQ(answer[0], ok ? 0x90 : 0xAA) << int(c.status);
    }
}

TEST_F(TracedIso, ResultLineShowsApduAndAnswer) {
    script.on(kGeneric, kIso).reply(hexbytes("01 02 90 00"));
    const Bytes apdu = hexbytes("00 A4 04 00 00");
    ASSERT_EQ(CPL_ISOCommand(apdu.data(), 5, answer, &answerLength), RCPL_Ok);
    EXPECT_EQ(last_line(), "CPL_ISOCommand(00 A4 04 00 00  , 5 , 90 00  , 2)");

    // null outputs are no error: the detail line stays
    ASSERT_EQ(CPL_ISOCommand(apdu.data(), 5, nullptr, &answerLength), RCPL_Ok);
    // With no answer buffer the trace prints dots for the answer and for its length, although a
    // length pointer was given.
    EXPECT_EQ(last_line(), "CPL_ISOCommand(00 A4 04 00 00  , 5 ,...,...)");

    script.on(kGeneric, kIsoLong).reply(hexbytes("01 02 00 90 00")).form(sim::ReplyForm::Long);
    ASSERT_EQ(CPL_ISOCommandExt(5, 0, apdu.data(), &status, &lengthLow, &lengthHigh, answer), RCPL_Ok);
    EXPECT_EQ(last_line(), "CPL_ISOCommandExt(90 00  , 2)");
}

TEST_F(IsoModel, ExtendedFrameCarriesASixteenBitLengthInBothModes) {
    // 7 + 293 = 300 bytes, which is 0x012C: the call receives it as 0x2C and 0x01.
    const Bytes apdu = cat(hexbytes("80 DA 00 00 FF 01 27"), counting(293, 0x10));  // 300 bytes
    ASSERT_EQ(apdu.size(), 300u);
    const Bytes longAnswer = cat(counting(398, 0x40), hexbytes("90 00"));  // more than a short frame holds
    // The two leading bytes are enough to pick this answer for the whole 300-byte APDU.
    card->on_apdu(hexbytes("80 DA"), longAnswer);
    // The length in bytes 1 and 2 is 0x0130 = 304, low byte first: class, command, two length
    // bytes and 300 APDU bytes. The last two bytes repeat the APDU length alone, 0x012C.
    const Bytes head = hexbytes("C0 30 01 01 22 2C 01");

    // The order matters: the CRC is switched off in the second round and nothing in this test
    // switches it on again.
    for (bool crc : {true, false}) {
        if (!crc) {
            ASSERT_EQ(CPL_DesactiveCRC(0xFF, nullptr), RCPL_Ok);
        }
        clear_sent();
        uint8_t status = 0, low = 0, high = 0;
        uint8_t answer[CPL_FRAME_SIZE] = {};
        ASSERT_EQ(CPL_ISOCommandExt(0x2C, 0x01, apdu.data(), &status, &low, &high, answer), RCPL_Ok) << crc;
        const Bytes frame = sent();
        // 7 head bytes and 300 APDU bytes make 307. In CRC mode a zero byte and the two CRC bytes
        // follow, which makes 310.
        ASSERT_EQ(frame.size(), crc ? 310u : 307u) << crc;
        EXPECT_EQ(hexstring(Bytes(frame.begin(), frame.begin() + 7)), hexstring(head)) << crc;
        EXPECT_EQ(Bytes(frame.begin() + 7, frame.begin() + 307), apdu) << crc;
        if (crc) {
            EXPECT_EQ(frame[307], 0x00);
            // A CRC taken over a frame including its own CRC bytes gives a fixed residue when the
            // frame is intact.
            EXPECT_EQ(sim::crc16(frame), sim::kCrcResidue);
        }
        EXPECT_EQ(card->apdus().back(), apdu);
        EXPECT_EQ(status, 0x01);
        // 398 + 2 = 400 answer bytes, or 0x0190, come back as low 0x90 and high 0x01.
        EXPECT_EQ(low, 0x90);
        EXPECT_EQ(high, 0x01);
        EXPECT_EQ(Bytes(answer, answer + 400), longAnswer);
        // The buffer was zeroed, so this byte shows that the copy stopped after 400 bytes.
        EXPECT_EQ(answer[400], 0x00);
    }
}

TEST_F(IsoModel, ShortApduReachesTheActivatedCard) {
    uint8_t answer[255] = {};
    uint32_t length = 0;
    const Bytes challenge = hexbytes("00 84 00 00 08");
    ASSERT_EQ(CPL_ISOCommand(challenge.data(), 5, answer, &length), RCPL_Ok);
    EXPECT_EQ(hexstring(Bytes(answer, answer + length)), "11 22 33 44 55 66 77 88 90 00");
    EXPECT_EQ(card->apdus().back(), challenge);

    ASSERT_EQ(CPL_CardEnd(), RCPL_Ok);
    // The same APDU that just worked now times out, so the earlier success did depend on the
    // activated card.
    EXPECT_EQ(CPL_ISOCommand(challenge.data(), 5, answer, &length), RCPL_Timeout) << "the card is no longer there";
}

// Unlike the ISO calls, the transparent call does not judge the status: 0x55 comes back beside
// RCPL_Ok. The raw byte is also sent without length bytes in front.
TEST_F(TracedIso, TransparentStatusIsHandedOverAndTheAnswerTraced) {
    script.on(kGeneric, kTransparent).reply(hexbytes("55 03 0A 0B 0C"));
    const Bytes raw = hexbytes("26");
    uint32_t lnOut = kUntouched;
    ASSERT_EQ(CPL_TransparentCommand(raw.data(), 1, &status, &lnOut, answer), RCPL_Ok);
    EXPECT_EQ(hexstring(sent()), hexstring(crc_frame(kGeneric, kTransparent, raw)));
    EXPECT_EQ(status, 0x55);
    EXPECT_EQ(hexstring(Bytes(answer, answer + lnOut)), "0A 0B 0C");
    EXPECT_EQ(last_line(), "CPL_TransparentCommand(bufIn:26 ,lnIn:1 / status:55,bufOut:0A 0B 0C ,lnOut:3)");
}

// The first option byte holds addCrc in bit 0, sendFlag in bit 3, sendBits in bits 4 to 6 and
// sendMode in bit 7; the second holds checkCrc in bit 0 and receiveFlag in bit 3. In the third
// case addCrc 3 counts as 1, sendFlag 2 and sendMode 2 as 0, and sendBits 5 gives 0x50, so the
// byte is 0x51.
TEST_F(Iso, TransparentOptionsPackAndUnpack) {
    struct Out {
        uint8_t iso, addCrc, checkCrc, sendFlag, receiveFlag, sendBits, sendMode, field;
        uint16_t word;
    } o{};
    auto configure = [&](uint8_t iso, uint8_t addCrc, uint8_t checkCrc, uint8_t sendFlag, uint8_t receiveFlag,
                         uint8_t sendBits, uint8_t sendMode, uint8_t field, uint16_t word) {
        // Marks the outputs on each call, so the checks after the loop see only what the last call
        // unpacked.
        std::memset(&o, 0xAA, sizeof o);
        return CPL_TransparentCommandConfigExt(iso, addCrc, checkCrc, sendFlag, receiveFlag, sendBits, sendMode,
                                               field, word, &o.iso, &o.addCrc, &o.checkCrc, &o.sendFlag,
                                               &o.receiveFlag, &o.sendBits, &o.sendMode, &o.field, &o.word);
    };
    struct Case {
        uint8_t addCrc, checkCrc, sendFlag, receiveFlag, sendBits, sendMode;
        const char* payload;
    } cases[] = {
        {1, 0, 1, 0, 7, 1, "02 F9 00 01 12 34"},
        {0, 1, 0, 1, 0, 0, "02 00 09 01 12 34"},
        {3, 2, 2, 3, 5, 2, "02 51 08 01 12 34"},  // only bit 0 of the flags counts
    };
    for (const Case& c : cases) {
        script.clear();
        // the coupler answers what it now holds, the word low byte first
        script.on(kGeneric, kTransparentConfig).reply(hexbytes("02 F9 09 01 12 34"));
        clear_sent();
        ASSERT_EQ(configure(2, c.addCrc, c.checkCrc, c.sendFlag, c.receiveFlag, c.sendBits, c.sendMode, 1, 0x1234),
                  RCPL_Ok)
            << c.payload;
        EXPECT_EQ(hexstring(sent()), hexstring(crc_frame(kGeneric, kTransparentConfig, hexbytes(c.payload))));
    }
    EXPECT_EQ(o.iso, 2);
    EXPECT_EQ(o.addCrc, 1);
    EXPECT_EQ(o.sendFlag, 1);
    EXPECT_EQ(o.sendBits, 7);
    EXPECT_EQ(o.sendMode, 1);
    EXPECT_EQ(o.checkCrc, 1);
    EXPECT_EQ(o.receiveFlag, 1);
    EXPECT_EQ(o.field, 1);
    // The word goes out high byte first but is read back low byte first, so 0x1234 returns as
    // 0x3412 when the coupler echoes it.
    EXPECT_EQ(o.word & 0xFF, 0x12) << "bytes 8-9 are read low byte first";
    EXPECT_EQ(o.word >> 8, 0x34);

    clear_sent();
    // ISO 4 and a sendBits of 8, which would not fit its three bits, are refused before anything
    // is sent.
    EXPECT_EQ(configure(4, 0, 0, 0, 0, 0, 0, 0, 0), RCPL_Fail);
    EXPECT_EQ(configure(3, 0, 0, 0, 0, 8, 0, 0, 0), RCPL_Fail);
    EXPECT_TRUE(sent().empty());

    // the short form sends ISO as given
    uint8_t a, b, cc, d;
    script.clear();
    script.on(kGeneric, kTransparentConfig).reply(hexbytes("04 01 00 01"));
    // The short form gives each option a byte of its own, and ISO 4, refused by the extended form,
    // goes through.
    ASSERT_EQ(CPL_TransparentCommandConfig(4, 1, 0, 1, &a, &b, &cc, &d), RCPL_Ok);
    EXPECT_EQ(hexstring(sent()), hexstring(crc_frame(kGeneric, kTransparentConfig, hexbytes("04 01 00 01"))));
    EXPECT_EQ(hexstring({a, b, cc, d}), "04 01 00 01");
}

TEST_F(Iso, TransparentOptionsAreWrittenBeforeTheLengthIsJudged) {
    uint8_t o[9];
    uint16_t word = 0xAAAA;
    std::memset(o, 0xAA, sizeof o);
    // Five bytes are one too many for the short form and one too few for the extended form, so a
    // single reply tests both.
    script.on(kGeneric, kTransparentConfig).reply(hexbytes("01 02 03 04 05"));
    EXPECT_EQ(CPL_TransparentCommandConfig(1, 1, 1, 1, &o[0], &o[1], &o[2], &o[3]), RCPL_DataWrong);
    EXPECT_EQ(hexstring(Bytes(o, o + 4)), "01 02 03 04");

    std::memset(o, 0xAA, sizeof o);
    EXPECT_EQ(CPL_TransparentCommandConfigExt(1, 1, 1, 0, 0, 0, 0, 1, 0, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5],
                                              &o[6], &o[7], &word),
              RCPL_DataWrong);
    // configISO, addCRC, checkCRC, sendFlag, receiveFlag, sendBits, sendMode, field; the word that did not come reads 0
    EXPECT_EQ(hexstring(Bytes(o, o + 8)), "01 00 01 00 00 00 00 04");
    EXPECT_EQ(word, 0x0005);
}

TEST_F(TracedIso, CidAndDivHandTheStatusOver) {
    script.on(kGeneric, kSelectCid).reply(hexbytes("07"));
    script.on(kGeneric, kSelectDiv).reply(hexbytes("00"));
    // The values just outside the accepted range on either side; 15, the upper end, is sent below.
    for (uint8_t cid : {0, 16}) {
        EXPECT_EQ(CPL_SelectCID(cid, &status), RCPL_InvalidParameter) << int(cid);
        EXPECT_EQ(last_result(), "Unknown Error = 8012");
    }
    EXPECT_TRUE(sent().empty());
    ASSERT_EQ(CPL_SelectCID(15, &status), RCPL_Ok);
    EXPECT_EQ(sent(), crc_frame(kGeneric, kSelectCid, {0x0F}));
    EXPECT_EQ(status, 0x07);
    EXPECT_EQ(last_line(), "CPL_SelectCID(Status: 07  )");

    const Bytes div = hexbytes("0A 0B 0C 0D");
    EXPECT_EQ(CPL_SelectDIV(4, 0, div.data(), &status), RCPL_InvalidParameter);
    // A refused call logs its arguments under the name with a leading i, while a successful one
    // logs only the status.
    EXPECT_EQ(last_line(), "iCPL_SelectDIV(Slot : 4, Prot : 0, DIV : 0a0b0c0d )");
    EXPECT_EQ(CPL_SelectDIV(3, 2, div.data(), &status), RCPL_InvalidParameter);
    clear_sent();
    ASSERT_EQ(CPL_SelectDIV(3, 1, div.data(), &status), RCPL_Ok);
    EXPECT_EQ(sent(), crc_frame(kGeneric, kSelectDiv, hexbytes("03 01 0A 0B 0C 0D")));
    EXPECT_EQ(status, 0x00);
    EXPECT_EQ(last_line(), "CPL_SelectDIV(Status: 00  )");
}

TEST_F(TracedIso, PollingParametersAreCheckedThenSent) {
    script.on(kGeneric, kPolling).reply({});
    struct Case {
        // Each row puts one parameter one above its limit. The call further down with 10, 1, 15
        // and 1 shows that the limits themselves pass.
        uint8_t maxNbCard, req, nbSlot, autoSelDiv;
    } refused[] = {{11, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 16, 0}, {0, 0, 0, 2}};
    for (const Case& c : refused) {
        EXPECT_EQ(CPL_EHP_PARAMS(c.maxNbCard, c.req, c.nbSlot, 0, c.autoSelDiv), RCPL_InvalidParameter);
        EXPECT_EQ(CPL_EHP_PARAMS_EXT(c.maxNbCard, c.req, c.nbSlot, 0, c.autoSelDiv, 0, 0, 0, nullptr, 0, 0),
                  RCPL_InvalidParameter);
    }
    const Bytes data = hexbytes("AA BB");
    EXPECT_EQ(CPL_EHP_PARAMS_EXT(1, 0, 0, 0, 0, 2, 0, 2, data.data(), 0, 0), RCPL_InvalidParameter) << "ExtOption";
    EXPECT_TRUE(sent().empty());

    ASSERT_EQ(CPL_EHP_PARAMS(10, 1, 15, 0xFF, 1), RCPL_Ok);
    // AFI has no limit here: 0xFF is sent as given.
    EXPECT_EQ(sent(), crc_frame(kGeneric, kPolling, hexbytes("0A 01 0F FF 01")));
    EXPECT_EQ(last_line(), "CPL_EHP_PARAMS(MaxNbCard : 10, Req : 1, NbSlot : 0f, AFI : ff, AutoSelDiv : 01 )");

    clear_sent();
    ASSERT_EQ(CPL_EHP_PARAMS_EXT(1, 0, 2, 3, 0, 1, 0x22, 2, data.data(), 0x1234, 0x55), RCPL_Ok);
    EXPECT_EQ(hexstring(sent()),
              hexstring(crc_frame(kGeneric, kPolling, hexbytes("01 00 02 03 00 01 22 02 AA BB 12 34 55"))));
    EXPECT_EQ(sent()[1], 13 + 2) << "LEN";
    // The extended call logs under the name of the basic one and shows only the five parameters
    // they share.
    EXPECT_EQ(last_line(), "CPL_EHP_PARAMS(MaxNbCard : 1, Req : 0, NbSlot : 02, AFI : 03, AutoSelDiv : 00 )");
}
