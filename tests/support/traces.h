// The trace texts of the card families' calls: a table of calls, each with
// the reply the scripted coupler gives and the last line the log must end
// with.
//   const TraceCase kTraces[] = {{"Name", cls, cmd, reply, [] { return …; }, "[RCPL_Ok] …"}, …};
//   class MyTraces : public TraceTest {};
//   TEST_P(MyTraces, LastLine) { expect_last_line(); }
//   INSTANTIATE_TEST_SUITE_P(All, MyTraces, testing::ValuesIn(kTraces), trace_case_name);
#pragma once

#include <functional>
#include <string>

#include "simcoupler.h"
#include "testenv.h"

struct TraceCase {
    const char* name;
    uint8_t cls, cmd;
    Bytes reply;  // the scripted reply's data; empty: no rule, the coupler answers 0x80
    std::function<ResultCode()> call;
    const char* line;  // "[result] text" of the last log line
};

inline std::string trace_case_name(const testing::TestParamInfo<TraceCase>& i) { return i.param.name; }

class TraceTest : public Traced<CouplerTest>, public testing::WithParamInterface<TraceCase> {
protected:
    // The case's reply scripted, its call made: the log ends with its line.
    void expect_last_line() {
        const TraceCase& c = GetParam();
        if (!c.reply.empty()) script.on(c.cls, c.cmd).reply(c.reply);
        c.call();
        EXPECT_EQ(last_entry(), c.line);
    }
};

// Tracing on, and no coupler open: a call logs its own first text.
struct ClosedTraced : testing::Test {
    void SetUp() override {
        testenv::load_with("DEBUG Log=1\n");
        CPL_Close();
    }
    void TearDown() override { testenv::load_with(""); }
};
