// The simulator's CRC against the protocol's published values: the check
// value, and frames whose CRC bytes are given as examples.
#include <gtest/gtest.h>

#include <string>

#include "host.h"
#include "sim/crc.h"

using sim::Bytes;
using simtest::hex;

TEST(Crc, CheckValueOfTheNineDigits) {
    std::string digits = "123456789";
    Bytes b(digits.begin(), digits.end());
    EXPECT_EQ(sim::crc16(b), 0x906E);
}

TEST(Crc, ExampleFramesCarryTheirCrcLowByteFirst) {
    const char* frames[] = {
        "80 02 01 01 00 50 3F",        // version request
        "05 80 02 01 01 00 2F 13",     // the same for RS-485 address 5
        "80 02 55 AA 00 85 94",        // repeat request
        "80 02 01 00 00 88 26",        // reset command
        "80 02 00 0B 00 FC 98",        // soft reset
        "80 03 01 0E 00 00 41 E3",     // antenna off
        "80 04 01 18 01 2C 00 B3 E7",  // LEDs and buzzer
        "80 02 00 0C 00 F4 D5",
    };
    for (const char* f : frames) {
        Bytes b = hex(f);
        std::uint16_t sent = static_cast<std::uint16_t>(b[b.size() - 2] | b[b.size() - 1] << 8);
        EXPECT_EQ(sim::crc16(std::span(b).first(b.size() - 2)), sent) << f;
        EXPECT_EQ(sim::crc16(b), sim::kCrcResidue) << f;
    }
    EXPECT_EQ(sim::kCrcResidue, 0x0F47);
}
