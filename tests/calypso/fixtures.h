// What the Calypso tests share: an access record whose fields all differ,
// and couplers with tracing on or no coupler at all.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "link/session.h"
#include "simcoupler.h"
#include "testenv.h"

// AccMode 01, SID 07, LID 1234, NKEY 2, RFU 5A.
inline constexpr AccessRecord kAcc{0x01, 0x07, 0x1234, 0x02, 0x5A};

// A scripted coupler, every call traced.
struct TracedCoupler : Traced<CouplerTest> {
    // The log's last line is "<stamp> [result] text".
    bool logEndsWith(const std::string& resultAndText) const { return last_entry() == resultAndText; }
};

struct NoCoupler : testing::Test {
    void SetUp() override {
        tavcpl::apply_defaults();
        CPL_Close();
    }
    void TearDown() override { tavcpl::apply_defaults(); }
};
