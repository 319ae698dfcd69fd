// Command frames and the CRC, byte for byte from the protocol's examples.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "link/crc16.h"
#include "link/frame.h"
#include "frames.h"
#include "link/session.h"
#include "tavcpl.h"

using namespace tavcpl;

namespace {

// The builder hands back a buffer plus a length, so only the first length bytes are compared; the
// copy stays valid when the frame variable is assigned again.
Bytes bytes_of(const WireFrame& f) { return Bytes(f.bytes.data(), f.bytes.data() + f.length); }

// The modes live in the session shared by the whole process. They are reset before and after each
// test, so a mode left by one test cannot change the bytes another one expects.
struct FrameMode : testing::Test {
    void SetUp() override { apply_defaults(); }
    void TearDown() override { apply_defaults(); }
};

}  // namespace

TEST(Crc16, CheckValueAndResidue) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(crc16(digits, sizeof digits), 0x906E);
    // A frame followed by its own CRC comes to one fixed residue. The later tests use this to
    // check a frame without knowing its CRC.
    const uint8_t version[] = {0x80, 0x02, 0x01, 0x01, 0x00, 0x50, 0x3F};
    EXPECT_EQ(crc16(version, sizeof version), kCrcResidue);
}

// What the builder makes of one class, command and payload in one set of modes.
struct BuildCase {
    // Becomes part of the gtest test name, so it must be unique in the suite and hold only
    // letters, digits and underscores.
    const char* name;
    uint8_t crc, rs485, address, cls, cmd;
    Bytes payload;
    Bytes want;
};

// gtest shows a case by its name, not as a dump of the object's bytes
void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

class Frames : public FrameMode, public testing::WithParamInterface<BuildCase> {};

TEST_P(Frames, BuiltByteForByte) {
    const BuildCase& c = GetParam();
    session().crcMode = c.crc;
    session().rs485Mode = c.rs485;
    session().rs485Address = c.address;
    // The modes must be set before this call, because form() derives the frame's form from them.
    WireFrame w = build_short(session().form(), c.cls, c.cmd, c.payload.data(), c.payload.size());
    ASSERT_TRUE(w.built);
    EXPECT_EQ(bytes_of(w), c.want);
}

// LEN counts class, command and payload, but not the trailing 00 and CRC: the LED case has LEN 04
// in a frame of 9 bytes. With RS485 the address goes in front and enters the CRC, so 50 3F becomes
// 2F 13. Plain form has neither trailer nor address, even with RS485 on.
INSTANTIATE_TEST_SUITE_P(
    ShortForm, Frames,
    testing::Values(
        BuildCase{"VersionCrc", 1, 0, 0, 0x01, 0x01, {}, {0x80, 0x02, 0x01, 0x01, 0x00, 0x50, 0x3F}},
        BuildCase{"VersionPlain", 0, 0, 0, 0x01, 0x01, {0xFF}, {0x80, 0x03, 0x01, 0x01, 0xFF}},
        BuildCase{"VersionRs485Address5", 1, 1, 5, 0x01, 0x01, {}, {0x05, 0x80, 0x02, 0x01, 0x01, 0x00, 0x2F, 0x13}},
        BuildCase{"PlainIgnoresRs485", 0, 1, 5, 0x01, 0x0E, {0x00}, {0x80, 0x03, 0x01, 0x0E, 0x00}},
        BuildCase{"AntennaOffCrc", 1, 0, 0, 0x01, 0x0E, {0x00}, {0x80, 0x03, 0x01, 0x0E, 0x00, 0x00, 0x41, 0xE3}},
        BuildCase{"LedBuzzerCrc", 1, 0, 0, 0x01, 0x18, {0x01, 0x2C},
                  {0x80, 0x04, 0x01, 0x18, 0x01, 0x2C, 0x00, 0xB3, 0xE7}},
        BuildCase{"RepeatRequestCrc", 1, 0, 0, 0x55, 0xAA, {}, {0x80, 0x02, 0x55, 0xAA, 0x00, 0x85, 0x94}},
        BuildCase{"ResetCrc", 1, 0, 0, 0x01, 0x00, {}, {0x80, 0x02, 0x01, 0x00, 0x00, 0x88, 0x26}},
        BuildCase{"SoftResetCrc", 1, 0, 0, 0x00, 0x0B, {}, {0x80, 0x02, 0x00, 0x0B, 0x00, 0xFC, 0x98}}),
    [](const testing::TestParamInfo<BuildCase>& i) { return std::string(i.param.name); });

// The frame tables write their frames as they go in CRC mode and leave the
// other two forms to in_form: it must make the same bytes as the builder's
// own examples.
TEST(FrameForms, InFormMatchesTheWrittenOutExamples) {
    const Bytes version = hexbytes("80 02 01 01 00 50 3F");
    const Bytes antennaOff = hexbytes("80 03 01 0E 00 00 41 E3");
    EXPECT_EQ(hexstring(in_form(Form::Crc, version)), "80 02 01 01 00 50 3F");
    // Going to the bus form takes more than putting the address in front: the CRC has to be
    // computed again over it.
    EXPECT_EQ(hexstring(in_form(Form::Bus, version)), "05 80 02 01 01 00 2F 13");
    EXPECT_EQ(hexstring(in_form(Form::Crc, antennaOff)), "80 03 01 0E 00 00 41 E3");
    // Plain form drops the last three bytes, the 00 and the CRC; LEN stays 03 because it never
    // counted them.
    EXPECT_EQ(hexstring(in_form(Form::Plain, antennaOff)), "80 03 01 0E 00");
    EXPECT_EQ(hexstring(crc_frame(0x01, 0x18, hexbytes("01 2C"))), "80 04 01 18 01 2C 00 B3 E7");
}

TEST_F(FrameMode, LongFormCarriesBothLengthBytes) {
    Bytes payload(300, 0xAB);
    session().crcMode = 0;
    WireFrame w = build_long(session().form(), 0x01, 0x12, payload.data(), payload.size());
    ASSERT_TRUE(w.built);
    Bytes f = bytes_of(w);
    ASSERT_EQ(f.size(), 302u + 3);  // LEN16 + 3 header bytes (start, LEN16)
    // LEN16 is 300 payload bytes plus class and command, 302 or 0x012E, sent low byte first as 2E
    // 01.
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 5), (Bytes{0xC0, 0x2E, 0x01, 0x01, 0x12}));

    session().crcMode = 1;
    w = build_long(session().form(), 0x01, 0x12, payload.data(), payload.size());
    ASSERT_TRUE(w.built);
    f = bytes_of(w);
    ASSERT_EQ(f.size(), 302u + 6);
    // Three header bytes and the 302 counted ones put the trailer's 00 at index 305, with the two
    // CRC bytes after it.
    EXPECT_EQ(f[305], 0x00);
    EXPECT_EQ(crc16(f.data(), f.size()), kCrcResidue);
}

TEST_F(FrameMode, BuildersRefuseWhatDoesNotFit) {
    Bytes payload(600, 0);
    EXPECT_TRUE(build_short(session().form(), 0x01, 0x12, payload.data(), 252).built);   // LEN 254
    EXPECT_FALSE(build_short(session().form(), 0x01, 0x12, payload.data(), 253).built);  // LEN 0xFF would read as a long frame
    // RS485 on top of the default CRC mode gives the longest form: address, three header bytes,
    // class, command and a three-byte trailer around the payload. The largest payload must fill
    // the frame buffer exactly here.
    session().rs485Mode = 1;
    WireFrame w = build_long(session().form(), 0x01, 0x12, payload.data(), kLongPayloadMax);
    EXPECT_TRUE(w.built);
    EXPECT_EQ(w.length, kFrameSize);
    EXPECT_FALSE(build_long(session().form(), 0x01, 0x12, payload.data(), kLongPayloadMax + 1).built);
}

struct AddCrcCase {
    const char* name;
    uint8_t crc, rs485;
    uint32_t length;
    ResultCode want;
    // A refused call must leave the length as it was, so the overflow rows repeat their input
    // length.
    uint32_t wantLength;
};

void PrintTo(const AddCrcCase& c, std::ostream* os) { *os << c.name; }

class AddCrc : public FrameMode, public testing::WithParamInterface<AddCrcCase> {};

TEST_P(AddCrc, LimitsOfTheFrameBuffer) {
    const AddCrcCase& c = GetParam();
    session().crcMode = c.crc;
    session().rs485Mode = c.rs485;
    session().rs485Address = 3;
    // The filler differs from address 3, so finding 3 in front proves that the address was
    // inserted.
    std::vector<uint8_t> frame(610, 0x5A);
    uint32_t length = c.length;
    EXPECT_EQ(CPL_AddCRC(frame.data(), &length), c.want);
    EXPECT_EQ(length, c.wantLength);
    if (c.want == RCPL_Ok && c.crc) {
        EXPECT_EQ(crc16(frame.data(), length), kCrcResidue);
        if (c.rs485) {
            EXPECT_EQ(frame[0], 3);
        }
    }
}

// The CRC adds two bytes and RS485 one more, against a limit of 600: 598 + 2 and 597 + 3 just fit,
// while 599 + 2 and 598 + 3 make 601.
INSTANTIATE_TEST_SUITE_P(Lengths, AddCrc,
                         testing::Values(AddCrcCase{"Plain", 0, 0, 5, RCPL_Ok, 5},
                                         AddCrcCase{"Fits598", 1, 0, 598, RCPL_Ok, 600},
                                         AddCrcCase{"Over599", 1, 0, 599, RCPL_Overflow, 599},
                                         AddCrcCase{"Rs485Fits597", 1, 1, 597, RCPL_Ok, 600},
                                         AddCrcCase{"Rs485Over598", 1, 1, 598, RCPL_Overflow, 598}),
                         [](const testing::TestParamInfo<AddCrcCase>& i) { return std::string(i.param.name); });

TEST_F(FrameMode, AddCrcMatchesTheBuilder) {
    // The caller supplies the 00 itself, as CPL_AddCRC appends only the two CRC bytes. It works in
    // place, so the array needs room beyond the five bytes given.
    uint8_t frame[16] = {0x80, 0x02, 0x01, 0x01, 0x00};
    uint32_t length = 5;
    ASSERT_EQ(CPL_AddCRC(frame, &length), RCPL_Ok);
    EXPECT_EQ(Bytes(frame, frame + length), (Bytes{0x80, 0x02, 0x01, 0x01, 0x00, 0x50, 0x3F}));
    EXPECT_EQ(CPL_AddCRC(nullptr, &length), RCPL_Fail);
    EXPECT_EQ(CPL_AddCRC(frame, nullptr), RCPL_Fail);
}
