// Host threads calling at once: a UI thread hunting while workers read
// records and send APDUs. Each call must get its own reply, and each log
// line must come out whole.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "calls.h"
#include "sim/default_setup.h"
#include "simcoupler.h"

namespace {

using threads::kContracts;  // 4 records; record n begins 09 n

// The default coupler: the Calypso card answers an ISO B hunt.
struct Coupler {
    std::unique_ptr<sim::Coupler> model = sim::make_default_coupler();
};

struct DefaultCoupler : Coupler, SimCouplerTest {
    DefaultCoupler() : SimCouplerTest(*model) {}
};

struct Threads : Traced<DefaultCoupler> {

    ResultCode hunt(std::string& atrText) {
        atrText = threads::hunt();
        return atrText == "failed" ? RCPL_Fail : RCPL_Ok;
    }
    // The first two bytes of record n and its status, through ReadRecord and
    // through a raw READ RECORD APDU.
    std::string read(uint8_t n) { return threads::read(n, 2); }
    std::string apdu(uint8_t n) { return threads::apdu(n, 2); }
};

int calls_per_thread() {
    const char* v = std::getenv("TAVCPL_THREAD_CALLS");
    return v && *v ? std::atoi(v) : 1000;
}

}  // namespace

TEST_F(Threads, EveryCallGetsItsOwnReplyAndEveryLineIsWhole) {
    // what one thread alone is answered
    char version[CPL_VERSION_SIZE] = {};
    ASSERT_EQ(CPL_VersionCPL(version), RCPL_Ok);
    const std::string wantVersion = version;
    std::string wantAtr;
    ASSERT_EQ(hunt(wantAtr), RCPL_Ok);
    for (uint8_t n = 1; n <= 4; ++n) {
        ASSERT_EQ(read(n), hexstring({kContracts, n}) + " / 00 90 00");
        ASSERT_EQ(apdu(n), hexstring({kContracts, n}) + " .. 90 00");
    }

    const int calls = calls_per_thread();
    std::atomic<int> wrong{0};
    std::vector<std::string> firstWrong(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < calls; ++i) {
                const uint8_t n = static_cast<uint8_t>((t + i) % 4 + 1);
                std::string got, want;
                switch ((t + i) % 4) {
                case 0: {
                    char text[CPL_VERSION_SIZE] = {};
                    got = CPL_VersionCPL(text) == RCPL_Ok ? text : "failed";
                    want = wantVersion;
                    break;
                }
                case 1:
                    got = hunt(got) == RCPL_Ok ? got : "failed";
                    want = wantAtr;
                    break;
                case 2:
                    got = read(n);
                    want = hexstring({kContracts, n}) + " / 00 90 00";
                    break;
                default:
                    got = apdu(n);
                    want = hexstring({kContracts, n}) + " .. 90 00";
                    break;
                }
                if (got != want && wrong++ == 0) firstWrong[t] = "got " + got + ", want " + want;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    std::string first;
    for (const std::string& w : firstWrong) first += w;
    EXPECT_EQ(wrong.load(), 0) << first;

    // every line is a stamped line of its own, or the load's first line
    const std::regex whole(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d \[RCPL_[A-Za-z]+\] [^\r\n]*|New Application - [^\r\n]+ -----)");
    std::istringstream in(log());
    std::string line;
    size_t lines = 0, bad = 0;
    std::string firstBad;
    while (std::getline(in, line)) {
        ++lines;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!std::regex_match(line, whole) && bad++ == 0) firstBad = line;
    }
    EXPECT_EQ(bad, 0u) << firstBad;
    // two lines a call at least: the exchange's and the command's
    EXPECT_GE(lines, size_t(8 * calls * 2));
}
