/*
 * Serves the class 0x01 terminal commands from the payload alone: install_emvco registers two
 * handlers that check length and range, ignore the coupler's state and keep nothing between calls,
 * so the commands may come in any order.
 */
#include "emvco.h"

#include "../model/coupler.h"
#include "../model/payload.h"

namespace sim {
namespace {

using namespace emvco_status;

constexpr std::uint8_t kClassGeneric = 0x01;
constexpr std::uint8_t kCmdUserInterface = 0x40;
constexpr std::uint8_t kCmdContactless = 0x41;

constexpr std::uint8_t kLastOperation = 0x06;
constexpr std::uint8_t kLastUiCode = 0x1F;

std::size_t parameters_of(std::uint8_t operation) {
    if (operation >= 0x02 && operation <= 0x05) return 1;
    if (operation == 0x06) return 6;
    return 0;
}

Answer answer(std::uint8_t status, const Bytes& bytes = {}) {
    return Answer::data(joined({status, lo(bytes.size())}, bytes));
}

Answer contactless(const Command& c, CouplerState&) {
    if (c.payload.empty()) return answer(kBadPayload);
    const std::uint8_t operation = c.payload[0];
    // Must come before the length check: parameters_of gives 0 for an operation it does not know,
    // so a lone 0x07 would otherwise pass as valid.
    if (operation > kLastOperation) return answer(kUnknown);
    if (c.payload.size() != 1 + parameters_of(operation)) return answer(kBadPayload);
    return answer(kOk, c.payload);
}

Answer user_interface(const Command& c, CouplerState&) {
    if (c.payload.size() != 1) return Answer::data({kBadPayload});
    return Answer::data({c.payload[0] <= kLastUiCode ? kOk : kUnknown});
}

}  // namespace

void install_emvco(Coupler& coupler) {
    coupler.on(kClassGeneric, kCmdContactless, contactless);
    coupler.on(kClassGeneric, kCmdUserInterface, user_interface);
}

}  // namespace sim
