// The asynchronous card hunt: the configuration, the start, the polling with
// its 3000 ms restart, the report read off the link, the stop byte, and the
// bus form in which the host asks for the result.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "fixtures.h"
#include "link/session.h"
#include "link/trace.h"
#include "platform/platform.h"

using namespace std::chrono_literals;

namespace {

constexpr uint8_t kGeneric = 0x01, kSearch = 0x03, kSearchStatus = 0x02, kCardConfig = 0x11;
constexpr uint32_t kUntouched = 999;
const char* kInnoStart = "00 00 00 00 01";
const char* kIsoBStart = "00 00 01 00 00";

// A clock the test sets; it moves on by 1 ms at each reading, so that a read
// without waiting still ends.
std::atomic<uint32_t> g_now{0};
std::atomic<uint32_t> g_lastReading{0};
uint32_t stepping_clock() {
    uint32_t t = g_now.fetch_add(1);
    g_lastReading = t;
    return t;
}

template <class Base>
struct Hunting : Base {
    void SetUp() override {
        Base::SetUp();
        CPL_CardConfig(0);  // refused, which puts the hunt back to the Innovatron search
        std::memset(atr, 0xAA, sizeof atr);
    }
    void TearDown() override {
        tavcpl::platform::set_tick_source(nullptr);
        Base::TearDown();
    }
    bool starts_with(const Bytes& all, const Bytes& head) const {
        return all.size() >= head.size() && std::equal(head.begin(), head.end(), all.begin());
    }
    // Polls CPL_CardFound until it reports something other than no card (1 s
    // at most), once the frame the coupler sent has had time to arrive.
    ResultCode poll(bool withAtr = true) {
        std::this_thread::sleep_for(20ms);
        auto deadline = std::chrono::steady_clock::now() + 1s;
        ResultCode rc;
        while ((rc = CPL_CardFound(withAtr ? atr : nullptr, &atrLength)) == RCPL_CardNotFound &&
               std::chrono::steady_clock::now() < deadline) {
        }
        return rc;
    }
    Bytes delivered() const { return Bytes(atr, atr + atrLength); }

    uint8_t atr[256];
    uint32_t atrLength = kUntouched;
};

struct Async : Hunting<CouplerTest> {};
struct TracedAsync : Hunting<Traced<CouplerTest>> {};
struct TracedReports : Hunting<Traced<PostingTest>> {};
struct BusModel : Hunting<ModelTest> {
    void SetUp() override {
        Hunting<ModelTest>::SetUp();
        ASSERT_EQ(CPL_ChangeRS485Address(5), RCPL_Ok);
        engine().set_rs485_address(5);
    }
};
template <class Base>
struct OnABus : Hunting<Base> {
    void SetUp() override {
        Hunting<Base>::SetUp();
        ASSERT_EQ(CPL_ChangeRS485Address(5), RCPL_Ok);
        this->engine().set_rs485_address(5);
    }
};
struct Bus : OnABus<CouplerTest> {};
struct TracedBus : OnABus<Traced<CouplerTest>> {};

}  // namespace

TEST_F(Async, CardConfigChoosesWhatTheNextStartHuntsFor) {
    script.on(kGeneric, kSearch).no_answer();
    script.on(kGeneric, kCardConfig).reply_status(0x80).times(1);
    script.on(kGeneric, kCardConfig).reply({});
    struct Step {
        uint8_t config;
        ResultCode result;
        bool sent;
        const char* start;
    } steps[] = {
        {1, RCPL_UnknowClassCommand, true, kInnoStart},  // the coupler refused it: nothing kept
        {1, RCPL_Ok, true, kIsoBStart},
        {2, RCPL_Fail, false, kInnoStart},  // refused before sending, and the choice is cleared
        {3, RCPL_Ok, true, kInnoStart},
    };
    for (const Step& s : steps) {
        clear_sent();
        EXPECT_EQ(CPL_CardConfig(s.config), s.result) << int(s.config);
        Bytes config = crc_frame(kGeneric, kCardConfig, {s.config, 0x00, 0x00});
        EXPECT_EQ(sent(), s.sent ? config : Bytes{}) << int(s.config);
        clear_sent();
        // no answer yet is the normal case for a start
        EXPECT_EQ(CPL_CardStartSearch(), RCPL_Ok);
        EXPECT_TRUE(starts_with(sent(), crc_frame(kGeneric, kSearch, hexbytes(s.start)))) << hexstring(sent());
    }
}

TEST_F(TracedAsync, CardConfigWritesNoTraceAtAll) {
    script.on(kGeneric, kCardConfig).reply({});
    ASSERT_EQ(CPL_SetTimings(2000, 3000, 0), RCPL_Ok);
    const std::string before = log();
    EXPECT_EQ(CPL_CardConfig(1), RCPL_Ok);
    EXPECT_EQ(CPL_CardConfig(2), RCPL_Fail);
    // only the exchange's own line
    const std::string added = log().substr(before.size());
    EXPECT_EQ(added.find("CardConfig"), std::string::npos) << added;
}

TEST_F(TracedAsync, AQuietSearchIsRestartedAfterThreeSecondsAndPollingLeavesNoTrace) {
    script.on(kGeneric, kSearch).no_answer();
    g_now = 100000;
    tavcpl::platform::set_tick_source(stepping_clock);
    ASSERT_EQ(CPL_CardStartSearch(), RCPL_Ok);
    const uint32_t started = g_lastReading;
    clear_sent();
    const std::string before = log();

    g_now = started + 2999;
    EXPECT_EQ(CPL_CardFound(atr, &atrLength), RCPL_CardNotFound);
    EXPECT_TRUE(sent().empty()) << hexstring(sent());
    EXPECT_EQ(log(), before);

    g_now = started + 3001;
    EXPECT_EQ(CPL_CardFound(atr, &atrLength), RCPL_CardNotFound);
    EXPECT_TRUE(starts_with(sent(), cat({0x02}, crc_frame(kGeneric, kSearch, hexbytes(kInnoStart)))))
        << hexstring(sent());
    const std::string added = log().substr(before.size());
    EXPECT_NE(added.find("[RCPL_Ok] CPL_CardStopSearch\r\n"), std::string::npos) << added;
    EXPECT_NE(added.find("[RCPL_Ok] CPL_CardStartSearch\r\n"), std::string::npos) << added;
    EXPECT_EQ(added.find("CPL_CardFound"), std::string::npos) << added;
    EXPECT_EQ(atrLength, kUntouched);

    // the restart began a new period
    clear_sent();
    g_now = g_lastReading + 2999;
    EXPECT_EQ(CPL_CardFound(atr, &atrLength), RCPL_CardNotFound);
    EXPECT_TRUE(sent().empty()) << hexstring(sent());
}

TEST_F(TracedReports, CardFoundDeliversTheReportedAtrOrTheFrameAsItCame) {
    script.on(kGeneric, kSearch).no_answer();
    ASSERT_EQ(CPL_CardStartSearch(), RCPL_Ok);

    // status, type, field length, two bytes, "a card answered", "its ATR follows", two bytes, ATR
    script.post(kGeneric, kSearch, hexbytes("01 03 0B 00 00 80 40 00 00 3B 80 80 01 01"));
    ASSERT_EQ(poll(), RCPL_Ok);
    EXPECT_EQ(hexstring(delivered()), "3B 80 80 01 01");
    EXPECT_EQ(last_line(), "CPL_CardFound(3B 80 80 01 01  , 5)");
    EXPECT_EQ(last_result(), "RCPL_Ok");

    struct Case {
        const char* name;
        Bytes data;
        Bytes delivered;  // from the class byte on, LEN bytes
    } others[] = {
        {"no flags", hexbytes("01 03 0B 00 00 80 00 00 00 3B 80 80 01 01"),
         hexbytes("01 03 01 03 0B 00 00 80 00 00 00 3B 80 80 01 01")},
        {"too short for an ATR", hexbytes("01 03 03 00 00 80 40 00 00"), hexbytes("01 03 01 03 03 00 00 80 40 00 00")},
        {"no card", hexbytes("01 6F 00"), hexbytes("01 03 01 6F 00")},
    };
    for (const Case& c : others) {
        std::memset(atr, 0xAA, sizeof atr);
        script.post(kGeneric, kSearch, c.data);
        EXPECT_EQ(poll(), RCPL_BadATR) << c.name;
        EXPECT_EQ(hexstring(delivered()), hexstring(c.delivered)) << c.name;
        EXPECT_EQ(atr[c.delivered.size()], 0xAA) << c.name;
        EXPECT_EQ(last_result(), "RCPL_BadATR") << c.name;
    }

    // without outputs the result is the same and nothing is written
    atrLength = kUntouched;
    script.post(kGeneric, kSearch, hexbytes("01 03 0B 00 00 80 40 00 00 3B 80 80 01 01"));
    EXPECT_EQ(poll(false), RCPL_Ok);
    EXPECT_EQ(atrLength, kUntouched);
}

// A report whose CRC does not hold was damaged on the way: its ATR is not
// handed over as a card's.
TEST_F(TracedReports, ADamagedReportIsACheckSumErrorAndWritesNothing) {
    script.on(kGeneric, kSearch).no_answer();
    ASSERT_EQ(CPL_CardStartSearch(), RCPL_Ok);
    const Bytes report = hexbytes("01 03 0B 00 00 80 40 00 00 3B 80 80 01 01");
    // 01 LEN class command, the 14 bytes, 00 and the CRC: 21 bytes
    const struct {
        const char* name;
        size_t at;
    } cases[] = {{"an ATR byte", 16}, {"the CRC", 20}};
    for (const auto& c : cases) {
        sim::Answer damaged = sim::Answer::data(report);
        damaged.delivery.corrupt_at = c.at;
        script.post(kGeneric, kSearch, damaged);
        atrLength = kUntouched;
        EXPECT_EQ(poll(), RCPL_CheckSum) << c.name;
        EXPECT_EQ(atrLength, kUntouched) << c.name;
        EXPECT_EQ(atr[0], 0xAA) << c.name;
        EXPECT_EQ(last_result(), "RCPL_CheckSum") << c.name;
    }
    // the next report, whole, is the card's
    script.post(kGeneric, kSearch, report);
    ASSERT_EQ(poll(), RCPL_Ok);
    EXPECT_EQ(hexstring(delivered()), "3B 80 80 01 01");
}

// The start's wait runs out at once, and that is the normal case: it is not
// asked for again. A repeat request would have the coupler answer with its
// last reply, or with the report a second time, and the next poll would take
// that copy for a report of its own.
TEST_F(TracedReports, TheStartIsNotAskedForAgainSoAReportComesOnce) {
    const Bytes report = hexbytes("01 03 0B 00 00 80 40 00 00 3B 80 80 01 01");
    script.on(kGeneric, kSearch).no_answer();
    script.on_repeat().reply_raw(cat(reply_frame(kGeneric, kSearch, report), reply_frame(kGeneric, kSearch, report)));
    clear_sent();
    ASSERT_EQ(CPL_CardStartSearch(), RCPL_Ok);
    EXPECT_EQ(sent(), crc_frame(kGeneric, kSearch, hexbytes(kInnoStart))) << hexstring(sent());

    script.post(kGeneric, kSearch, report);
    ASSERT_EQ(poll(), RCPL_Ok);
    EXPECT_EQ(hexstring(delivered()), "3B 80 80 01 01");

    std::memset(atr, 0xAA, sizeof atr);
    script.post(kGeneric, kSearch, hexbytes("01 6F 00"));
    EXPECT_EQ(poll(), RCPL_BadATR) << "the next frame, not a copy";
    EXPECT_EQ(hexstring(delivered()), "01 03 01 6F 00");
    EXPECT_EQ(last_line(), "CPL_CardFound(01 03 01 6F 00  , 5)");
}

// Without a repeat request nothing can copy the report: the same frame twice
// is two reports.
TEST_F(TracedReports, WithoutARepeatRequestTheSameReportTwiceIsDeliveredTwice) {
    const Bytes report = hexbytes("01 03 0B 00 00 80 40 00 00 3B 80 80 01 01");
    script.on(kGeneric, kSearch).no_answer();
    ASSERT_EQ(CPL_CardStartSearch(), RCPL_Ok);
    clear_sent();
    script.post(kGeneric, kSearch, report);
    script.post(kGeneric, kSearch, report);
    ASSERT_EQ(poll(), RCPL_Ok);
    std::memset(atr, 0xAA, sizeof atr);
    atrLength = kUntouched;
    EXPECT_EQ(poll(), RCPL_Ok);
    EXPECT_EQ(hexstring(delivered()), "3B 80 80 01 01");
    EXPECT_TRUE(sent().empty()) << hexstring(sent());
}

TEST_F(Async, StopByteIsAnsweredWithOneByte) {
    EXPECT_EQ(CPL_CardStopSearch(), RCPL_Ok) << "the coupler's 0x04";
    EXPECT_EQ(hexstring(sent()), "02");

    clear_sent();
    script.on_stop_byte().reply_status(0x06).times(1);
    EXPECT_EQ(CPL_CardStopSearch(), RCPL_DataWrong);
    EXPECT_EQ(hexstring(sent()), "02");

    // a report that crossed the stop: the version request brings the coupler back into step
    clear_sent();
    script.on_stop_byte().reply_raw(reply_frame(kGeneric, kSearch, hexbytes("01 6F 00"))).times(1);
    EXPECT_EQ(CPL_CardStopSearch(), RCPL_Ok);
    EXPECT_EQ(hexstring(sent()), "02 80 02 01 01 00 50 3F");
}

struct AsyncModel : Hunting<ModelTest> {};

TEST_F(AsyncModel, ACardAlreadyThereIsReportedOnce) {
    model.add_card(sim::make_iso_b_card());
    ASSERT_EQ(CPL_CardConfig(1), RCPL_Ok);
    ASSERT_EQ(CPL_CardStartSearch(), RCPL_Ok);
    ASSERT_EQ(poll(), RCPL_Ok);
    EXPECT_EQ(hexstring(delivered()), "3B 80 80 01 01");
    // the start's repeat request found nothing to repeat: no second report follows
    uint8_t more[CPL_FRAME_SIZE];
    EXPECT_EQ(CPL_ReceiveCOM(150, CPL_FRAME_SIZE, more), -1);
    EXPECT_EQ(CPL_CardStopSearch(), RCPL_Ok);
}

TEST_F(BusModel, OnABusCardFoundAsksForTheResult) {
    ASSERT_EQ(CPL_CardConfig(1), RCPL_Ok);
    clear_sent();
    ASSERT_EQ(CPL_CardStartSearch(), RCPL_Ok);
    EXPECT_TRUE(starts_with(sent(), hexbytes("05 80 07 01 03 00 00 01 00 00 00"))) << hexstring(sent());

    clear_sent();
    EXPECT_EQ(CPL_CardFound(atr, &atrLength), RCPL_CardNotFound) << "still searching";
    EXPECT_TRUE(starts_with(sent(), hexbytes("05 80 03 01 02 00 00"))) << hexstring(sent());
    EXPECT_EQ(atrLength, kUntouched);

    model.add_card(sim::make_iso_b_card());
    ASSERT_EQ(CPL_CardFound(atr, &atrLength), RCPL_Ok);
    EXPECT_EQ(hexstring(delivered()), "3B 80 80 01 01");

    clear_sent();
    EXPECT_EQ(CPL_CardStopSearch(), RCPL_Ok);
    EXPECT_TRUE(starts_with(sent(), hexbytes("05 80 03 01 02 01 00"))) << hexstring(sent());
}

TEST_F(Bus, EveryFailureOnTheBusIsDataWrong) {
    struct Case {
        const char* name;
        Bytes reply;  // raw, behind the address
        bool data;
    } cases[] = {
        {"unknown command", {0x80}, false},
        {"ATR longer than the answer", hexbytes("01 03 09 3B 80"), true},
        {"no type byte", hexbytes("01"), true},
    };
    for (const Case& c : cases) {
        script.clear();
        if (c.data) script.on(kGeneric, kSearchStatus).reply(c.reply);
        else script.on(kGeneric, kSearchStatus).reply_status(c.reply[0]);
        atrLength = kUntouched;
        EXPECT_EQ(CPL_CardFound(atr, &atrLength), RCPL_DataWrong) << c.name;
        EXPECT_EQ(atrLength, kUntouched) << c.name;
        EXPECT_EQ(atr[0], 0xAA) << c.name;
        EXPECT_EQ(CPL_CardStopSearch(), c.data ? RCPL_Ok : RCPL_DataWrong) << c.name;
    }
}

TEST_F(TracedBus, StillSearchingLeavesNoTraceLine) {
    script.on(kGeneric, kSearchStatus).reply(hexbytes("00 7F"));
    clear_sent();
    const std::string before = log();
    EXPECT_EQ(CPL_CardFound(atr, &atrLength), RCPL_CardNotFound);
    EXPECT_TRUE(starts_with(sent(), hexbytes("05 80 03 01 02 00 00"))) << "asked for the result";
    EXPECT_EQ(atrLength, kUntouched);
    const std::string added = log().substr(before.size());
    EXPECT_EQ(added.find("CPL_CardFound"), std::string::npos) << added;
    EXPECT_EQ(added.find("RCPL_CardNotFound"), std::string::npos) << added;
}

// A silent coupler on the bus is a timeout, not malformed data.
TEST_F(Bus, ASilentCouplerIsATimeout) {
    tavcpl::session().noRetryOnHostTimeout = 1;  // one 2000 ms wait each
    script.on(kGeneric, kSearchStatus).no_answer();
    EXPECT_EQ(CPL_CardFound(atr, &atrLength), RCPL_Timeout);
    EXPECT_EQ(CPL_CardStopSearch(), RCPL_Timeout);
}
