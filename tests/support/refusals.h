// Calls refused before anything goes on the line, one test a case:
//   const RefusalCase kRefusals[] = {{"ReadWithoutData", [] { return …; }, RCPL_Fail}, …};
//   class MyRefusals : public RefusalTest {};
//   TEST_P(MyRefusals, SendNothing) { expect_refused(out); }
//   INSTANTIATE_TEST_SUITE_P(All, MyRefusals, testing::ValuesIn(kRefusals), refusal_case_name);
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "simcoupler.h"

struct RefusalCase {
    const char* name;
    std::function<ResultCode()> call;
    ResultCode want;
};

inline std::string refusal_case_name(const testing::TestParamInfo<RefusalCase>& i) { return i.param.name; }

class RefusalTest : public CouplerTest, public testing::WithParamInterface<RefusalCase> {
protected:
    // The call returns its want and sends nothing.
    void expect_refused() {
        EXPECT_EQ(GetParam().call(), GetParam().want);
        EXPECT_TRUE(sent().empty()) << hexstring(sent());
    }
    // … and writes none of out (out.mark() and out.untouched() tell).
    template <class Outputs>
    void expect_refused(Outputs& out) {
        out.mark();
        expect_refused();
        EXPECT_TRUE(out.untouched());
    }
};
