// What a table's calls make of the replies the coupler gives them:
//   const AnswerCase cases[] = {{"counter cut short", 0x16, 0x27, hexbytes("03 00 00 01"), [] { return …; },
//                                RCPL_DataWrong}, …};
//   expect_answers(cases, out);
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "simcoupler.h"

struct AnswerCase {
    const char* name;
    uint8_t cls, cmd;
    Bytes reply;  // the scripted reply's data
    std::function<ResultCode()> call;
    ResultCode want;
};

class AnswerTest : public CouplerTest {
protected:
    // Each case's call, answered with its reply, returns its want; a call
    // that fails writes none of out.
    template <class Cases, class Outputs>
    void expect_answers(const Cases& cases, Outputs& out) {
        for (const AnswerCase& c : cases) {
            answer(c.cls, c.cmd, c.reply);
            out.mark();
            EXPECT_EQ(c.call(), c.want) << c.name;
            if (c.want != RCPL_Ok) {
                EXPECT_TRUE(out.untouched()) << c.name;
            }
        }
    }
    // Each case's call, its class and command answered with reply, returns
    // want and writes none of out.
    template <class Cases, class Outputs>
    void expect_each_answered(const Cases& cases, const Bytes& reply, ResultCode want, Outputs& out) {
        for (const auto& c : cases) {
            answer(c.cls, c.cmd, reply);
            out.mark();
            EXPECT_EQ(c.call(), want) << c.name;
            EXPECT_TRUE(out.untouched()) << c.name;
        }
    }

private:
    void answer(uint8_t cls, uint8_t cmd, const Bytes& reply) {
        script.clear();
        script.on(cls, cmd).reply(reply);
    }
};
