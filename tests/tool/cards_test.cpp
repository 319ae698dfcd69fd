// The tool's card watch over a simulated coupler whose field the test
// empties while it watches, and the numbers every command reads.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "../../tools/tavcpl/cards.h"
#include "../../tools/tavcpl/hex.h"
#include "sim/sim.h"
#include "tavcpl.h"

namespace {

// Lines of text that hold all of parts, in the order of parts.
size_t find_in_order(const std::string& text, const std::vector<std::string>& parts) {
    size_t at = 0;
    for (const std::string& p : parts) {
        at = text.find(p, at);
        if (at == std::string::npos) return at;
    }
    return at;
}

}  // namespace

TEST(ToolWatchCards, ACardThatLeavesIsReportedGoneOnce) {
    std::unique_ptr<sim::Coupler> model = sim::make_default_coupler();
    sim::PtyCoupler pty(*model);
    ASSERT_EQ(CPL_Open(pty.path().c_str()), RCPL_Ok);
    volatile std::sig_atomic_t stop = 0;
    testing::internal::CaptureStdout();
    Report report(true);
    std::thread watching([&] { (void)watch_cards({}, report, stop, 20); });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    model->clear_field();  // every card taken off the coupler
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    stop = 1;
    watching.join();
    const std::string out = testing::internal::GetCapturedStdout();
    CPL_Close();
    // the first card the hunt finds arrives, then leaves, each said once
    EXPECT_NE(find_in_order(out, {R"("step":"arrival")", R"("present":true,"card":")",
                                  R"("step":"removal")", R"("present":false,"card":")"}),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find(R"("step":"arrival")"), out.rfind(R"("step":"arrival")")) << out;
    EXPECT_EQ(out.find(R"("step":"removal")"), out.rfind(R"("step":"removal")")) << out;
}

// Decimal, or hex after 0x; nothing else, and nothing past the bound.
TEST(ToolNumbers, DecimalOrHexOnly) {
    struct Case {
        const char* text;
        unsigned long high;
        std::optional<unsigned long> value;
    };
    const Case cases[] = {
        {"10", 255, 10},         {"010", 255, 10},    {"09", 255, 9},      {"0", 255, 0},
        {"0x0A", 255, 10},       {"0XfF", 255, 255},  {"0x100", 255, {}},  {"256", 255, {}},
        {"255", 255, 255},       {" 4", 255, {}},     {"4 ", 255, {}},     {"+4", 255, {}},
        {"-1", 255, {}},         {"", 255, {}},       {"0x", 255, {}},     {"1e3", 65535, {}},
        {"0b101", 255, {}},      {"12a", 255, {}},    {"0x1g", 255, {}},   {"16777215", 0xFFFFFF, 0xFFFFFF},
        {"16777216", 0xFFFFFF, {}}, {"99999999999999999999999", 0xFFFFFF, {}},
        {"000000000000000000000000001", 30, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_number(c.text, c.high), c.value) << "'" << c.text << "'";
}
