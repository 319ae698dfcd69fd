// What every call refuses before it sends anything: no open coupler, a null
// pointer it needs, a length the frame cannot carry. And which refusals come
// after the link is purged.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "fixtures.h"
#include "link/session.h"

namespace {

using Call = std::function<ResultCode()>;
// A call with its arguments already bound, and the name that a failed check prints.
struct Named {
    const char* name;
    Call call;
};

// Shared buffers for the tables. They sit at namespace scope, so the lambdas can use them without
// capturing anything and they are still there when a table is run later. Calls with both input and
// answer take the input from b and put the answer in b2, so the two do not overlap.
uint8_t b[CPL_FRAME_SIZE];
uint8_t b2[CPL_FRAME_SIZE];
uint32_t n32;
uint16_t n16;
// Single-byte outputs. The extended transparent options need eight of them, o to o + 7.
uint8_t o[9];

// Every export of the card hunt, ISO, SAM and settings families, with good arguments.
std::vector<Named> every_call() {
    // Static because the lambda holding its address runs after this function has returned.
    static const SearchExtRecord ext{};
    return {
        {"SearchCard", [] { return CPL_SearchCard({}, 0, 0, o, &n32, b); }},
        {"SearchCardExt", [] { return CPL_SearchCardExt(&ext, 0, 0, 0, o, &n32, b); }},
        {"CardStartSearch", [] { return CPL_CardStartSearch(); }},
        {"CardFound", [] { return CPL_CardFound(b, &n32); }},
        {"CardStopSearch", [] { return CPL_CardStopSearch(); }},
        {"CardEnd", [] { return CPL_CardEnd(); }},
        {"AntennaOFF", [] { return CPL_AntennaOFF(); }},
        {"ISOCommand", [] { return CPL_ISOCommand(b, 5, b2, &n32); }},
        {"ISOCommandExt", [] { return CPL_ISOCommandExt(5, 0, b, o, o + 1, o + 2, b2); }},
        {"TransparentCommand", [] { return CPL_TransparentCommand(b, 1, o, &n32, b2); }},
        {"TransparentCommandConfig", [] { return CPL_TransparentCommandConfig(0, 0, 0, 0, o, o + 1, o + 2, o + 3); }},
        {"TransparentCommandConfigExt",
         [] {
             return CPL_TransparentCommandConfigExt(0, 0, 0, 0, 0, 0, 0, 0, 0, o, o + 1, o + 2, o + 3, o + 4, o + 5,
                                                    o + 6, o + 7, &n16);
         }},
        {"SelectCID", [] { return CPL_SelectCID(1, o); }},
        {"SelectDIV", [] { return CPL_SelectDIV(0, 0, b, o); }},
        {"EHP_PARAMS", [] { return CPL_EHP_PARAMS(0, 0, 0, 0, 0); }},
        {"EHP_PARAMS_EXT", [] { return CPL_EHP_PARAMS_EXT(0, 0, 0, 0, 0, 0, 0, 1, b, 0, 0); }},
        {"SelectSAM", [] { return CPL_SelectSAM(1, 0); }},
        {"ResetSAM", [] { return CPL_ResetSAM(b, &n32); }},
        {"ResetSAMExt", [] { return CPL_ResetSAMExt(0, 1, 0, &n32, b); }},
        {"ISOCommandSAM", [] { return CPL_ISOCommandSAM(b, 5, b2, &n32); }},
        {"ISOCommandSAMExt", [] { return CPL_ISOCommandSAMExt(0, 5, b, 1, &n32, b2); }},
        {"ISOCommandContact", [] { return CPL_ISOCommandContact(b, 5, 1, b2, &n32); }},
        {"SetSAMBaudratePPS", [] { return CPL_SetSAMBaudratePPS(0, 0, &n16); }},
        {"WriteSAMNumber", [] { return CPL_WriteSAMNumber(1, o); }},
        {"Switch_Led_Buz", [] { return CPL_Switch_Led_Buz(0); }},
        {"ReadConfigEeprom", [] { return CPL_ReadConfigEeprom(0, o, o + 1); }},
        {"WriteConfigEeprom", [] { return CPL_WriteConfigEeprom(0, 0, o); }},
    };
}

// Fixture with logging on and the coupler closed, so each call can be checked for both its result
// and its log line.
struct Closed : testing::Test {
    void SetUp() override {
        testenv::load_with("DEBUG Log=1\n");
        CPL_Close();
        // Has to come after the load and the close, so that the log starts without anything these
        // two may have written.
        testenv::remove_file(testenv::log_file());
    }
    // Loads an empty configuration again, so the debug log setting does not carry over to the
    // tests that follow.
    void TearDown() override { testenv::load_with(""); }
};

using TracedRefusals = Traced<CouplerTest>;

}  // namespace

TEST_F(Closed, EveryCallNeedsAnOpenCoupler) {
    for (const Named& c : every_call()) {
        // Emptied before each call, so the line found below can only come from this call and not
        // from an earlier one.
        testenv::remove_file(testenv::log_file());
        EXPECT_EQ(c.call(), RCPL_OpenCOMError) << c.name;
        std::string log = testenv::read_file(testenv::log_file());
        // Only the result is looked for, since the rest of the line differs from call to call.
        EXPECT_NE(log.find("[RCPL_OpenCOMError] "), std::string::npos) << c.name << ": " << log;
    }
    // the configuration call alone never writes a line
    testenv::remove_file(testenv::log_file());
    // Kept out of every_call() because the loop above demands a log line from each entry.
    EXPECT_EQ(CPL_CardConfig(1), RCPL_OpenCOMError);
    EXPECT_EQ(testenv::read_file(testenv::log_file()), "");
}

// Each row passes null for one needed pointer and good values for everything else, so the null
// alone explains the refusal. Only needed pointers belong here: CPL_ISOCommand, for example, is
// listed for its input but not for its answer, which may be null.
TEST_F(CouplerTest, NullPointersAreRefusedBeforeSending) {
    // Static so that the lambdas can take its address without a capture.
    static const SearchExtRecord ext{};
    const Named cases[] = {
        {"SearchCard COM", [] { return CPL_SearchCard({}, 0, 0, nullptr, &n32, b); }},
        {"SearchCard length", [] { return CPL_SearchCard({}, 0, 0, o, nullptr, b); }},
        {"SearchCard ATR", [] { return CPL_SearchCard({}, 0, 0, o, &n32, nullptr); }},
        {"SearchCardExt record", [] { return CPL_SearchCardExt(nullptr, 0, 0, 0, o, &n32, b); }},
        {"SearchCardExt ATR", [] { return CPL_SearchCardExt(&ext, 0, 0, 0, o, &n32, nullptr); }},
        {"ISOCommand", [] { return CPL_ISOCommand(nullptr, 5, b2, &n32); }},
        {"ISOCommandExt", [] { return CPL_ISOCommandExt(5, 0, nullptr, o, o + 1, o + 2, b2); }},
        {"TransparentCommand", [] { return CPL_TransparentCommand(nullptr, 1, o, &n32, b2); }},
        {"TransparentCommandConfig",
         [] { return CPL_TransparentCommandConfig(0, 0, 0, 0, o, o + 1, nullptr, o + 3); }},
        {"TransparentCommandConfigExt",
         [] {
             return CPL_TransparentCommandConfigExt(0, 0, 0, 0, 0, 0, 0, 0, 0, o, o + 1, o + 2, o + 3, o + 4, o + 5,
                                                    o + 6, o + 7, nullptr);
         }},
        {"SelectCID", [] { return CPL_SelectCID(1, nullptr); }},
        {"SelectDIV DIV", [] { return CPL_SelectDIV(0, 0, nullptr, o); }},
        {"SelectDIV status", [] { return CPL_SelectDIV(0, 0, b, nullptr); }},
        {"EHP_PARAMS_EXT", [] { return CPL_EHP_PARAMS_EXT(0, 0, 0, 0, 0, 0, 0, 2, nullptr, 0, 0); }},
        {"ResetSAM ATR", [] { return CPL_ResetSAM(nullptr, &n32); }},
        {"ResetSAM length", [] { return CPL_ResetSAM(b, nullptr); }},
        {"ResetSAMExt", [] { return CPL_ResetSAMExt(0, 1, 0, nullptr, b); }},
        {"ISOCommandSAM", [] { return CPL_ISOCommandSAM(nullptr, 5, b2, &n32); }},
        {"ISOCommandSAMExt", [] { return CPL_ISOCommandSAMExt(0, 5, nullptr, 1, &n32, b2); }},
        {"ISOCommandContact in", [] { return CPL_ISOCommandContact(nullptr, 5, 1, b2, &n32); }},
        {"ISOCommandContact LnOut", [] { return CPL_ISOCommandContact(b, 5, 1, b2, nullptr); }},
        {"WriteSAMNumber", [] { return CPL_WriteSAMNumber(1, nullptr); }},
        {"ReadConfigEeprom status", [] { return CPL_ReadConfigEeprom(0, nullptr, o); }},
        {"ReadConfigEeprom value", [] { return CPL_ReadConfigEeprom(0, o, nullptr); }},
        {"WriteConfigEeprom", [] { return CPL_WriteConfigEeprom(0, 0, nullptr); }},
    };
    for (const Named& c : cases) {
        EXPECT_EQ(c.call(), RCPL_Fail) << c.name;
        // The record is not cleared between rows, so it must stay empty for the whole table; the
        // first row reported is the one that sent something.
        EXPECT_TRUE(sent().empty()) << c.name << ": " << hexstring(sent());
    }
}

// LEN 0xFF announces a long frame: a short frame's LEN stops at 254.
TEST_F(CouplerTest, LengthsAFrameCannotCarryAreRefusedBeforeSending) {
    // Each accepted length needs a valid reply to end in RCPL_Ok. The single entry for 0x14 serves
    // both SAM calls and the contact call.
    script.on(0x01, 0x12).reply(hexbytes("01 00"));
    script.on(0x01, 0x21).reply(hexbytes("00 00"));
    script.on(0x01, 0x14).reply(hexbytes("00 01 90"));
    script.on(0x01, 0x17).reply({});
    script.on(0x01, 0x22).reply(hexbytes("01 00 00")).form(sim::ReplyForm::Long);
    using Sized = std::function<ResultCode(uint32_t)>;
    struct Case {
        const char* name;
        Sized call;
        // LEN 254 less class and command leaves 252 bytes, which the transparent call can use in
        // full. The ISO and SAM calls lose two to the length bytes and stop at 250, the extended
        // SAM and the contact call lose three and stop at 249, and the extended polling call sends
        // eleven bytes of its own, so 241 remain.
        uint32_t longest;
    } cases[] = {
        {"ISOCommand", [](uint32_t n) { return CPL_ISOCommand(b, n, b2, &n32); }, 250},
        {"TransparentCommand", [](uint32_t n) { return CPL_TransparentCommand(b, n, o, &n32, b2); }, 252},
        {"ISOCommandSAM", [](uint32_t n) { return CPL_ISOCommandSAM(b, n, b2, &n32); }, 250},
        {"ISOCommandSAMExt", [](uint32_t n) { return CPL_ISOCommandSAMExt(0, n, b, 1, &n32, b2); }, 249},
        {"ISOCommandContact", [](uint32_t n) { return CPL_ISOCommandContact(b, n, 1, b2, &n32); }, 249},
        {"EHP_PARAMS_EXT",
         [](uint32_t n) { return CPL_EHP_PARAMS_EXT(0, 0, 0, 0, 0, 0, 0, uint8_t(n), b, 0, 0); }, 241},
    };
    for (const Case& c : cases) {
        clear_sent();
        // The longest length must pass and fill LEN to exactly 254, which proves that the limit is
        // neither too low nor too high.
        EXPECT_EQ(c.call(c.longest), RCPL_Ok) << c.name;
        // Guards the index on the next line in case nothing was sent.
        ASSERT_GE(sent().size(), 2u) << c.name;
        EXPECT_EQ(sent()[1], 254) << c.name;
        // One above the limit, then 255 and 256 on either side of what a byte can hold, then
        // empty. Cut to a byte, 256 would turn into 0, so the check has to be made on the full
        // 32-bit value.
        for (uint32_t n : {c.longest + 1, 255u, 256u, 0u}) {
            // Only the polling call has the limit 241, so that number picks it out. If its limit
            // changes, both conditions have to follow.
            if (n == 0 && c.longest == 241) continue;  // no polling data is fine
            if (n > 255 && c.longest == 241) continue;  // a byte cannot say more
            // The accepted call above has left its frame in the record.
            clear_sent();
            EXPECT_EQ(c.call(n), RCPL_Fail) << c.name << " " << n;
            EXPECT_TRUE(sent().empty()) << c.name << " " << n;
        }
    }

    // the long frame: a 16-bit length, 1 to 589 bytes so that the frame fits 600 bytes
    struct Long {
        uint32_t n;
        // 256 and 512 have a zero low byte, so a check that looked at the low byte alone would
        // take them for empty.
        ResultCode result;
    } longs[] = {{0, RCPL_Fail}, {256, RCPL_Ok}, {512, RCPL_Ok}, {589, RCPL_Ok}, {590, RCPL_Fail}, {0xFFFF, RCPL_Fail}};
    // Large enough for the longest length tried, 0xFFFF, so every row describes memory that
    // exists.
    std::vector<uint8_t> apdu(0x10000, 0x00);
    for (const Long& l : longs) {
        clear_sent();
        // The length is split into low and high byte: 589 is 0x024D and goes in as 0x4D, 0x02.
        EXPECT_EQ(CPL_ISOCommandExt(uint8_t(l.n), uint8_t(l.n >> 8), apdu.data(), o, o + 1, o + 2, b2), l.result)
            << l.n;
        // Seven head bytes, a zero byte and two CRC bytes surround the APDU, so 589 bytes make a
        // frame of 599.
        EXPECT_EQ(sent().size(), l.result == RCPL_Ok ? l.n + 10 : 0u) << l.n;
    }
}

TEST_F(TracedRefusals, DetailLinesNeverReadPastTheCallersApdu) {
    // Only four bytes exist while the calls below claim 300 or 1000. A trace that dumped the APDU
    // by the claimed length would read beyond the array.
    const uint8_t apdu[4] = {0x00, 0xA4, 0x04, 0x00};
    EXPECT_EQ(CPL_ISOCommandSAM(apdu, 300, b2, &n32), RCPL_Fail);
    // The SAM calls still log the refused length but leave the APDU blank, whereas the ISO calls
    // log neither.
    EXPECT_EQ(last_line(), "CPL_ISOCommandSAM( , 300 ,...,...)");
    EXPECT_EQ(CPL_ISOCommandSAMExt(0, 1000, apdu, 1, &n32, b2), RCPL_Fail);
    EXPECT_EQ(last_line(), "CPL_ISOCommandSAMExt( , 1000 ,...,...)");
    EXPECT_EQ(CPL_ISOCommand(apdu, 300, b2, &n32), RCPL_Fail);
    EXPECT_EQ(last_line(), "CPL_ISOCommand( )");
    // 0x2C and 0x01 make 300, a length that would pass, so here the null pointer is the reason for
    // the refusal.
    EXPECT_EQ(CPL_ISOCommandExt(0x2C, 0x01, nullptr, o, o + 1, o + 2, b2), RCPL_Fail);
    EXPECT_EQ(last_line(), "CPL_ISOCommandExt( )");
    EXPECT_EQ(CPL_SelectDIV(0, 0, nullptr, o), RCPL_Fail);
    // A null DIV is logged as four zero bytes.
    EXPECT_EQ(last_line(), "iCPL_SelectDIV(Slot : 0, Prot : 0, DIV : 00000000 )");
    EXPECT_TRUE(sent().empty());
}

// Stale bytes on the link show whether a refusal came before or after the purge.
TEST_F(CouplerTest, SomeChecksComeAfterThePurge) {
    struct Case {
        const char* name;
        Call call;
        // True if the refusal came after the purge, which means that the stray byte is gone. The
        // table fixes this order for each call, so moving a check to the other side of the purge
        // makes its row fail.
        bool purged;
    } cases[] = {
        {"ISOCommand length 0", [] { return CPL_ISOCommand(b, 0, b2, &n32); }, true},
        {"TransparentCommand length 256", [] { return CPL_TransparentCommand(b, 256, o, &n32, b2); }, true},
        {"TransparentCommandConfigExt ISO 4",
         [] {
             return CPL_TransparentCommandConfigExt(4, 0, 0, 0, 0, 0, 0, 0, 0, o, o + 1, o + 2, o + 3, o + 4, o + 5,
                                                    o + 6, o + 7, &n16);
         },
         true},
        {"ISOCommandContact length 0", [] { return CPL_ISOCommandContact(b, 0, 1, b2, &n32); }, true},
        {"CardConfig 2", [] { return CPL_CardConfig(2); }, true},
        {"SelectCID 0", [] { return CPL_SelectCID(0, o); }, false},
        {"SelectDIV slot 4", [] { return CPL_SelectDIV(4, 0, b, o); }, false},
        {"EHP_PARAMS 11 cards", [] { return CPL_EHP_PARAMS(11, 0, 0, 0, 0); }, false},
        {"ResetSAM no ATR", [] { return CPL_ResetSAM(nullptr, &n32); }, false},
        {"ISOCommandSAM length 0", [] { return CPL_ISOCommandSAM(b, 0, b2, &n32); }, false},
    };
    // the antenna-off answer followed by one stray byte
    script.on(0x01, 0x0E).reply_raw(reply_frame(0x01, 0x0E, {}, {0x5A}));
    for (const Case& c : cases) {
        // Puts a new stray byte on the link for every row, since the row before has either purged
        // it or read it.
        ASSERT_EQ(CPL_AntennaOFF(), RCPL_Ok);
        // Compared with RCPL_Ok only, because the refusals differ: a length of 0 gives RCPL_Fail,
        // CID 0 gives RCPL_InvalidParameter.
        EXPECT_NE(c.call(), RCPL_Ok) << c.name;
        uint8_t stray[CPL_FRAME_SIZE] = {};
        // Reads the link directly, past the frame handling. The result is the number of bytes
        // still there, 1 for the stray byte, or -1 if nothing arrived.
        int32_t got = CPL_ReceiveCOM(50, CPL_FRAME_SIZE, stray);
        EXPECT_EQ(got, c.purged ? -1 : 1) << c.name;
    }
}
