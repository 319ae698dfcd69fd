// The tool's ticket, SRx and EMVCo commands against its built-in simulated
// coupler: what they print, their exit status, and the input they refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolrun.h"

namespace {

using CommandCase = testenv::ToolCase;

const CommandCase kCommands[] = {
    {"--sim ticket list", 0, {"list     ok", "tickets    1", "serial     12 34"}},
    {"--sim ticket read 1234 0 6", 0, {"data       54 49 43 4B 45 54"}},  // "TICKET"
    {"--sim ticket write 1234 2 4142", 0, {"write    ok", "data       41 42"}},
    // no ticket has that serial: the refusal is a card error, not ok
    {"--sim ticket read 9999 0 1", 1,
     {"select   refused: the ticket refused the command (status 01: no ticket in the field, or none with that serial number)",
      "hint       tavcpl ticket list shows the serial numbers"}},
    {"--sim srx read 0 2", 0, {"chip type  2", "block 0    00 00 00 00", "block 1    00 00 00 00"}},
    {"--sim srx write 5 0102030405060708", 0, {"block 5    01 02 03 04", "block 6    05 06 07 08"}},
    {"--sim srx read 255", 0, {"block 255  00 00 00 00"}},
    {"--sim srx write 5 010203", 1, {"not a whole number of 4-byte blocks"}},
    {"--sim emv 6 1122334455667788", 0, {"status     0", "answer     06 11 22 33 44 55 66"}},
    {"--sim --json emv 3 AA", 0, {"\"answer\":\"03AA\""}},
    // usage errors
    {"--sim ticket", 2, {"ticket needs list, read or write"}},
    {"--sim ticket read 12 0 1", 2, {"SERIAL is 2 bytes in hex"}},
    {"--sim ticket read 1234 0 0", 2, {"COUNT must be 1 to 250"}},
    {"--sim srx read 256", 2, {"BLOCK must be 0 to 255"}},
    {"--sim srx erase 1", 2, {"srx needs read or write"}},
    {"--sim emv 6 112233445566778899", 2, {"PARAMETERS are at most 8 bytes in hex"}},
};

TEST(TicketTool, CommandsPrintWhatTheCouplerAnswered) {
    for (const CommandCase& c : kCommands) testenv::expect_tool_case(c);
}

}  // namespace
