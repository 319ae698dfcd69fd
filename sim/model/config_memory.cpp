#include "config_memory.h"

#include "../protocol.h"
#include "payload.h"

namespace sim {
namespace {

constexpr std::uint8_t kCmdWriteConfig = 0x07;  // class 0x00
constexpr std::uint8_t kCmdReadConfig = 0x08;   // class 0x00
constexpr std::uint8_t kCmdLedBuzzer = 0x18;    // class 0x01

constexpr std::uint8_t kDone = 0x01;      // configuration byte written or read
constexpr std::uint8_t kRefused = 0x00;   // no index given
constexpr std::uint8_t kSwitched = 0x00;  // LEDs and buzzer set
constexpr std::uint8_t kBadWord = 0x01;

Answer write_config(const Command& c, CouplerState& s) {
    if (c.payload.size() < 2) return Answer::data({kRefused});
    s.config[c.payload[0]] = c.payload[1];
    return Answer::data({kDone});
}

Answer read_config(const Command& c, CouplerState& s) {
    if (c.payload.empty()) return Answer::data({kRefused, 0x00});
    return Answer::data({kDone, s.config[c.payload[0]]});
}

// The word goes in high byte first.
Answer led_buzzer(const Command& c, CouplerState& s) {
    if (c.payload.size() != 2) return Answer::data({kBadWord});
    s.led_buzzer = be16(c.payload, 0);
    return Answer::data({kSwitched});
}

}  // namespace

void install_config_memory(Coupler& coupler) {
    using namespace wire;
    coupler.on(kClassCoupler, kCmdWriteConfig, write_config);
    coupler.on(kClassCoupler, kCmdReadConfig, read_config);
    coupler.on(kClassGeneric, kCmdLedBuzzer, led_buzzer);
}

}  // namespace sim
