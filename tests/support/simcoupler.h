// Library tests against the simulated coupler: a pseudo-terminal served by
// the simulator, opened through the library's real serial link.
//
//   class MyTest : public CouplerTest {};          // a scripted coupler
//   TEST_F(MyTest, …) {
//       script.on(0x01, 0x0E).reply({0x00});
//       EXPECT_EQ(CPL_AntennaOFF(0), RCPL_Ok);
//       EXPECT_EQ(sent(), hexbytes("80 03 01 0E 00 00 41 E3"));
//   }
//
// CouplerTest opens the coupler in SetUp and closes it in TearDown; the
// session's defaults are put back around each test. ModelTest does the same
// with the behavioural coupler (virtual cards, SAMs) instead of a script.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/sim.h"
#include "tavcpl.h"
#include "testenv.h"

using Bytes = std::vector<uint8_t>;

// "80 02 01 01" or "80020101" → bytes.
Bytes hexbytes(const std::string& text);
std::string hexstring(const Bytes& bytes);  // "80 02 01 01"

// The frame the library sent around a class, command and payload, in CRC
// mode: 80 LEN class command payload 00 CRC. Written out by the simulator's
// CRC, not the library's.
Bytes crc_frame(uint8_t cls, uint8_t cmd, const Bytes& payload = {});

// The reply frame a coupler in CRC mode sends for class, command and data:
// 01 LEN class command data 00 CRC, then extra bytes after it.
Bytes reply_frame(uint8_t cls, uint8_t cmd, const Bytes& data, const Bytes& extra = {});

// Bytes a then b.
Bytes cat(Bytes a, const Bytes& b);
// n bytes counting up from first.
Bytes counting(size_t n, uint8_t first = 0);

// The last stamped line of a trace log without its stamp: "[result] text".
std::string last_log_entry(const std::string& log);

class SimCouplerTest : public testing::Test {
protected:
    explicit SimCouplerTest(sim::Handler& handler) : handler_(handler) {}
    void SetUp() override;
    void TearDown() override;

    // Every byte the library wrote since the open (or the last clear_sent()),
    // once the line has been quiet a moment: a call that does not wait for
    // its reply returns before the coupler has read what it wrote.
    Bytes sent() const;
    // Forgets what was sent so far, once the bytes still on their way (a
    // repeat request written just before a call returned) have come in.
    void clear_sent();
    // Calls refused before anything goes on the line: each case's call
    // returns its want, sends nothing and writes none of out (out.mark() and
    // out.untouched() tell).
    template <class Cases, class Outputs>
    void expect_sends_nothing(const Cases& cases, Outputs& out) {
        for (const auto& c : cases) {
            clear_sent();
            out.mark();
            EXPECT_EQ(c.call(), c.want) << c.name;
            EXPECT_TRUE(sent().empty()) << c.name;
            EXPECT_TRUE(out.untouched()) << c.name;
        }
    }
    sim::Engine& engine() { return pty->engine(); }
    // Closes and opens the library's link again, e.g. after changing the speed.
    void reopen();

    std::unique_ptr<sim::PtyCoupler> pty;
    std::string log() const;  // the trace log so far

private:
    void settle() const;
    sim::Handler& handler_;
};

class CouplerTest : public SimCouplerTest {
protected:
    CouplerTest() : SimCouplerTest(script) {}
    sim::ScriptedHandler script;
};

class ModelTest : public SimCouplerTest {
protected:
    ModelTest() : SimCouplerTest(model) {}
    sim::Coupler model;
};

// Tracing on for the whole test; the coupler is opened after the reload.
//   class MyTest : public Traced<CouplerTest> {};
template <class Base>
class Traced : public Base {
protected:
    void SetUp() override {
        testenv::load_with("DEBUG Log=1\n");
        Base::SetUp();
    }
    void TearDown() override {
        Base::TearDown();
        testenv::load_with("");
    }
    // The last stamped line: "[result] text".
    std::string last_entry() const { return last_log_entry(this->log()); }
    // Its text, without the result name.
    std::string last_line() const {
        std::string e = last_entry();
        size_t close = e.find("] ");
        return close == std::string::npos ? e : e.substr(close + 2);
    }
    // Its result name.
    std::string last_result() const {
        std::string e = last_entry();
        size_t close = e.find("] ");
        return e.size() > 1 && e[0] == '[' && close != std::string::npos ? e.substr(1, close - 1) : "";
    }
};
