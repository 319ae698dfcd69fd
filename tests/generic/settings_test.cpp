// LEDs and buzzer, and the coupler's configuration memory.
#include <gtest/gtest.h>

#include "fixtures.h"

namespace {

constexpr uint8_t kGeneric = 0x01, kConfig = 0x00;
constexpr uint8_t kLedBuzzer = 0x18, kWriteConfig = 0x07, kReadConfig = 0x08;

using TracedSettings = Traced<CouplerTest>;

}  // namespace

TEST_F(TracedSettings, LedWordGoesHighByteFirstAndARefusalLeavesNoLine) {
    // This rule covers just the two accepted calls, so the rules added later answer the refused
    // ones.
    script.on(kGeneric, kLedBuzzer).reply({0x00}).times(2);
    ASSERT_EQ(CPL_Switch_Led_Buz(0x012C), RCPL_Ok);
    // Written out in full to pin the frame itself: length 04 counts class, command and the two
    // data bytes 01 2C; 00 and the two CRC bytes close it.
    EXPECT_EQ(hexstring(sent()), "80 04 01 18 01 2C 00 B3 E7");
    EXPECT_EQ(last_line(), "CPL_Switch_Led_Buz(012C)");
    clear_sent();
    ASSERT_EQ(CPL_Switch_Led_Buz(0x1234), RCPL_Ok);
    EXPECT_EQ(sent(), crc_frame(kGeneric, kLedBuzzer, hexbytes("12 34")));

    script.on(kGeneric, kLedBuzzer).reply({0x01}).times(1);
    // An empty answer has no status to judge, so it gives RCPL_DataWrong rather than RCPL_Fail.
    script.on(kGeneric, kLedBuzzer).reply({}).times(1);
    const std::string before = log();
    EXPECT_EQ(CPL_Switch_Led_Buz(0x1234), RCPL_Fail);
    EXPECT_EQ(CPL_Switch_Led_Buz(0x1234), RCPL_DataWrong);
    EXPECT_EQ(log().find("CPL_Switch_Led_Buz", before.size()), std::string::npos) << log().substr(before.size());
}

TEST_F(TracedSettings, ConfigurationBytesComeWithTheCouplersStatus) {
    uint8_t status = 0xAA, value = 0xAA;
    script.on(kConfig, kWriteConfig).reply({0x01});
    // Address 25 is sent as 19 hex. The status 01 comes back through the pointer while the call
    // itself returns RCPL_Ok.
    ASSERT_EQ(CPL_WriteConfigEeprom(25, 2, &status), RCPL_Ok);
    EXPECT_EQ(hexstring(sent()), hexstring(crc_frame(kConfig, kWriteConfig, hexbytes("19 02"))));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(last_line(), "CPL_WriteConfigEeprom(Status: 01)");

    struct Case {
        Bytes data;
        uint8_t status, value;
    } reads[] = {
        {hexbytes("00 42"), 0x00, 0x42},
        {hexbytes("07 42"), 0x07, 0x42},  // a status is handed over, not judged
        {hexbytes("01"), 0x01, 0x00},     // no value byte: the value is 0
    };
    for (const Case& c : reads) {
        script.clear();
        script.on(kConfig, kReadConfig).reply(c.data);
        clear_sent();
        // Both start at 0xAA, so the 0 expected for a missing value byte must have been written by
        // the call.
        status = value = 0xAA;
        ASSERT_EQ(CPL_ReadConfigEeprom(0x19, &status, &value), RCPL_Ok) << hexstring(c.data);
        EXPECT_EQ(sent(), crc_frame(kConfig, kReadConfig, {0x19}));
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(value, c.value);
        char line[64];
        std::snprintf(line, sizeof line, "CPL_ReadConfigEeprom(Status: %02X)", c.status);
        EXPECT_EQ(last_line(), line);
    }
}

// The same calls against the simulated coupler, which stores what it is given: 0x19 reads back 02,
// while its neighbour 0x1A, not written here, reads 0.
TEST_F(ModelTest, ConfigurationMemoryKeepsWhatWasWritten) {
    uint8_t status = 0, value = 0;
    ASSERT_EQ(CPL_WriteConfigEeprom(0x19, 0x02, &status), RCPL_Ok);
    EXPECT_EQ(status, 1);
    ASSERT_EQ(CPL_ReadConfigEeprom(0x19, &status, &value), RCPL_Ok);
    EXPECT_EQ(value, 0x02);
    ASSERT_EQ(CPL_ReadConfigEeprom(0x1A, &status, &value), RCPL_Ok);
    EXPECT_EQ(value, 0x00);
    ASSERT_EQ(CPL_Switch_Led_Buz(0x0301), RCPL_Ok);
    // The word is read from the simulator's own state, which shows that both bytes arrived in the
    // right order.
    EXPECT_EQ(model.with_state([](sim::CouplerState& s) { return s.led_buzzer; }), 0x0301);
}
