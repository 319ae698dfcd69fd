// A malformed answer to each call that unpacks one: too short for its
// fields, or announcing more bytes than it carries. The call reports it and
// writes nothing into its outputs.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "fixtures.h"
#include "outputs.h"

namespace {

// Every output of every call points into this block, marked before each
// case; bytes around the outputs catch a copy that runs over.
struct CallFields {
    uint8_t com;
    uint8_t status, low, high;
    // Larger than the longest answer announced below, 0x0110 = 272 bytes, so a copy that followed
    // the announced count would still land inside the marked block and be noticed.
    uint8_t bytes[300];
    // Shared by every call that returns a 32-bit length. That works because the block is checked
    // after each case in the table.
    uint32_t length;
    uint16_t word;
    uint8_t options[9];
};
using Outputs = Marked<CallFields>;

// Scripted coupler plus one marked output block, which the tests pass to every call that has
// outputs.
struct Malformed : CouplerTest {
    Outputs out;
};

// A valid five-byte APDU. It doubles as raw data for the transparent call and as the DIV, so that
// no case can fail because of its input.
const uint8_t kApdu[5] = {0x00, 0xB0, 0x00, 0x00, 0x02};

}  // namespace

// Runs one table of bad replies through all the calls. Each call gets arguments it accepts, so
// RCPL_DataWrong can only come from the reply.
TEST_F(Malformed, ReportedAndNothingWritten) {
    using Call = std::function<ResultCode(Outputs&)>;
    // Each lambda wraps one call in the same signature and picks the outputs it needs from the
    // block, which lets the table pair any call with any reply.
    const Call searchCard = [](Outputs& o) { return CPL_SearchCard({0, 0, 1, 0, 0}, 0, 0, &o.com, &o.length, o.bytes); };
    const Call searchExt = [](Outputs& o) {
        static const SearchExtRecord r{0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
        return CPL_SearchCardExt(&r, 0x3FF, 0, 0, &o.com, &o.length, o.bytes);
    };
    const Call iso = [](Outputs& o) { return CPL_ISOCommand(kApdu, 5, o.bytes, &o.length); };
    const Call isoExt = [](Outputs& o) { return CPL_ISOCommandExt(5, 0, kApdu, &o.status, &o.low, &o.high, o.bytes); };
    const Call transparent = [](Outputs& o) { return CPL_TransparentCommand(kApdu, 5, &o.status, &o.length, o.bytes); };
    const Call cid = [](Outputs& o) { return CPL_SelectCID(1, &o.status); };
    const Call div = [](Outputs& o) { return CPL_SelectDIV(0, 0, kApdu, &o.status); };
    // Has no outputs, so for this call only the result code tells anything; the LED call is alike.
    const Call selectSam = [](Outputs&) { return CPL_SelectSAM(1, 0); };
    const Call resetSam = [](Outputs& o) { return CPL_ResetSAM(o.bytes, &o.length); };
    const Call resetSamExt = [](Outputs& o) { return CPL_ResetSAMExt(0, 1, 0, &o.length, o.bytes); };
    const Call samApdu = [](Outputs& o) { return CPL_ISOCommandSAM(kApdu, 5, o.bytes, &o.length); };
    const Call samApduExt = [](Outputs& o) { return CPL_ISOCommandSAMExt(0, 5, kApdu, 2, &o.length, o.bytes); };
    const Call contact = [](Outputs& o) { return CPL_ISOCommandContact(kApdu, 5, 2, o.bytes, &o.length); };
    const Call pps = [](Outputs& o) { return CPL_SetSAMBaudratePPS(0x11, 0x13, &o.word); };
    const Call samNumber = [](Outputs& o) { return CPL_WriteSAMNumber(1, &o.status); };
    const Call led = [](Outputs&) { return CPL_Switch_Led_Buz(0x0102); };
    const Call readConfig = [](Outputs& o) { return CPL_ReadConfigEeprom(1, &o.status, &o.low); };
    const Call writeConfig = [](Outputs& o) { return CPL_WriteConfigEeprom(1, 2, &o.status); };

    // One bad reply and the call that must reject it. Some replies are too short for a fixed
    // field, some announce more than they carry, and some are complete but hold a value that is
    // not allowed, such as a count of 0 or a type 03 field of 5 bytes where 6 are needed.
    struct Case {
        const char* name;
        // Command byte the reply is scripted under; it must be the one the call sends, or the
        // reply is not used.
        uint8_t cmd;
        // Reply data without class and command. LEN counts those two as well, so empty data is LEN
        // 2 and one byte is LEN 3. In the ISO row 01 05 90 00 the count says 5 but only two bytes
        // follow.
        Bytes data;
        // The long ISO call reads a two-byte count, low byte first: 10 01 announces 272 bytes, and
        // in 01 02 the high byte is absent.
        sim::ReplyForm form;
        Call call;
    } cases[] = {
        {"search: LEN 3", 0x03, hexbytes("01"), sim::ReplyForm::Short, searchCard},
        {"search: type 03 with a field shorter than 6", 0x03, hexbytes("01 03 05 01 02 03 04 05"),
         sim::ReplyForm::Short, searchCard},
        {"search: field longer than the answer", 0x03, hexbytes("01 04 09 3B 80"), sim::ReplyForm::Short, searchCard},
        {"search: no field length", 0x03, hexbytes("01 04"), sim::ReplyForm::Short, searchCard},
        {"search ext: LEN 3", 0x03, hexbytes("01"), sim::ReplyForm::Short, searchExt},
        {"search ext: type 03 with a field shorter than 6", 0x03, hexbytes("01 03 02 01 02"), sim::ReplyForm::Short,
         searchExt},
        {"search ext: field longer than the answer", 0x03, hexbytes("01 02 FF 3B"), sim::ReplyForm::Short, searchExt},
        {"search ext: no field length", 0x03, hexbytes("01 04"), sim::ReplyForm::Short, searchExt},
        {"ISO: no status", 0x12, {}, sim::ReplyForm::Short, iso},
        {"ISO: answer longer than the frame", 0x12, hexbytes("01 05 90 00"), sim::ReplyForm::Short, iso},
        {"ISO: no answer length", 0x12, hexbytes("01"), sim::ReplyForm::Short, iso},
        {"long ISO: no status", 0x22, {}, sim::ReplyForm::Long, isoExt},
        {"long ISO: answer longer than the frame", 0x22, hexbytes("01 10 01 90 00"), sim::ReplyForm::Long, isoExt},
        {"long ISO: half a length", 0x22, hexbytes("01 02"), sim::ReplyForm::Long, isoExt},
        {"transparent: answer longer than the frame", 0x21, hexbytes("55 09 00"), sim::ReplyForm::Short, transparent},
        {"transparent: no length", 0x21, hexbytes("55"), sim::ReplyForm::Short, transparent},
        {"CID: LEN 2", 0x15, {}, sim::ReplyForm::Short, cid},
        {"DIV: LEN 2", 0x16, {}, sim::ReplyForm::Short, div},
        {"select SAM: LEN 2", 0x19, {}, sim::ReplyForm::Short, selectSam},
        {"reset SAM: count 0", 0x13, hexbytes("00 00"), sim::ReplyForm::Short, resetSam},
        {"reset SAM: ATR longer than the frame", 0x13, hexbytes("00 09 3B"), sim::ReplyForm::Short, resetSam},
        {"reset SAM: no status", 0x13, {}, sim::ReplyForm::Short, resetSam},
        {"reset SAM ext: count 0", 0x13, hexbytes("00 00"), sim::ReplyForm::Short, resetSamExt},
        {"reset SAM ext: no count", 0x13, hexbytes("00"), sim::ReplyForm::Short, resetSamExt},
        {"reset SAM ext: ATR longer than the frame", 0x13, hexbytes("00 09 3B"), sim::ReplyForm::Short, resetSamExt},
        {"SAM APDU: answer longer than the frame", 0x14, hexbytes("00 05 90"), sim::ReplyForm::Short, samApdu},
        {"SAM APDU: no status", 0x14, {}, sim::ReplyForm::Short, samApdu},
        {"SAM APDU ext: no count", 0x14, hexbytes("00"), sim::ReplyForm::Short, samApduExt},
        {"SAM APDU ext: answer longer than the frame", 0x14, hexbytes("00 05 90"), sim::ReplyForm::Short, samApduExt},
        {"SAM APDU ext: no status", 0x14, {}, sim::ReplyForm::Short, samApduExt},
        {"contact: count 0", 0x14, hexbytes("00 00"), sim::ReplyForm::Short, contact},
        {"contact: answer longer than the frame", 0x14, hexbytes("00 09 90"), sim::ReplyForm::Short, contact},
        {"contact: no status", 0x14, {}, sim::ReplyForm::Short, contact},
        {"PPS: one status byte", 0x27, hexbytes("00"), sim::ReplyForm::Short, pps},
        {"SAM number: no status", 0x06, {}, sim::ReplyForm::Short, samNumber},
        {"LEDs: LEN 2", 0x18, {}, sim::ReplyForm::Short, led},
        {"read config: LEN 2", 0x08, {}, sim::ReplyForm::Short, readConfig},
        {"write config: LEN 2", 0x07, {}, sim::ReplyForm::Short, writeConfig},
    };
    for (const Case& c : cases) {
        // Several rows use the same command, so the reply of the row before has to go first.
        script.clear();
        // The SAM number and the two configuration commands belong to class 0x00, the others in
        // the table to class 0x01. A new row for a class 0x00 command has to be added to this
        // condition.
        const uint8_t cls = (c.cmd == 0x06 || c.cmd == 0x07 || c.cmd == 0x08) ? 0x00 : 0x01;
        script.on(cls, c.cmd).reply(c.data).form(c.form);
        // Marked anew for each row, so a write is blamed on the call that made it.
        out.mark();
        EXPECT_EQ(c.call(out), RCPL_DataWrong) << c.name;
        // Checks the whole block, not just the outputs of this call, so a write to a neighbouring
        // field counts as well.
        EXPECT_TRUE(out.untouched()) << c.name;
    }
}

// A coupler that answers a command with the single byte 0x10 (it has just
// restarted) carries no LEN: no field of any answer is in it.
TEST_F(Malformed, ARestartByteCarriesNoFields) {
    // The status byte comes alone, with no frame around it. The four commands cover card, SAM and
    // configuration calls, and both class bytes.
    script.on(0x01, 0x12).reply_status(0x10);
    script.on(0x01, 0x03).reply_status(0x10);
    script.on(0x01, 0x13).reply_status(0x10);
    script.on(0x00, 0x08).reply_status(0x10);
    // One mark is enough for all four calls, because none of them may write anything.
    out.mark();
    EXPECT_EQ(CPL_ISOCommand(kApdu, 5, out.bytes, &out.length), RCPL_DataWrong);
    EXPECT_EQ(CPL_SearchCard({0, 0, 1, 0, 0}, 0, 0, &out.com, &out.length, out.bytes), RCPL_DataWrong);
    EXPECT_EQ(CPL_ResetSAM(out.bytes, &out.length), RCPL_DataWrong);
    EXPECT_EQ(CPL_ReadConfigEeprom(1, &out.status, &out.low), RCPL_DataWrong);
    EXPECT_TRUE(out.untouched());
}

// The version text starts after the command byte in every form a reply
// takes: a long reply does not hand its command byte over as the text's
// first character.
TEST_F(Malformed, VersionTextInEveryForm) {
    // The same text is sent in each reply form; only the framing around it differs, so the result
    // must be the same string.
    const struct {
        const char* name;
        sim::ReplyForm form;
    } cases[] = {
        {"short", sim::ReplyForm::Short},
        {"16-bit count", sim::ReplyForm::Long},
        {"LEN FF", sim::ReplyForm::Extended},
    };
    // Six bytes without a terminating zero, so in the short and the 16-bit form the end of the
    // text has to come from the reply's length.
    Bytes text = hexbytes("53 49 4D 20 56 31");  // "SIM V1"
    for (const auto& c : cases) {
        // A fresh copy per form, so the padding for the extended reply does not reach the other
        // forms.
        Bytes data = text;
        // the extended form carries 253 data bytes at least; a zero ends the text
        if (c.form == sim::ReplyForm::Extended) data.resize(300, 0x00);
        script.clear();
        script.on(0x01, 0x01).reply(data).form(c.form);
        // Filled in advance, so a call that returned RCPL_Ok without writing the text would fail
        // the comparison.
        char version[CPL_VERSION_SIZE] = "untouched";
        ASSERT_EQ(CPL_VersionCPL(version), RCPL_Ok) << c.name;
        // The comparison stops at the first zero, so the padding of the extended form is not seen,
        // while a command byte 0x01 in front of the text would make it fail.
        EXPECT_STREQ(version, "SIM V1") << c.name;
    }
}
