// What the Calypso tests share: an access record whose fields all differ,
// couplers with tracing on, in any of the three forms or no coupler at all,
// the frame tables' runner and the simulated card.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <string>

#include "frames.h"
#include "link/session.h"
#include "sim/cards/calypso.h"
#include "simcoupler.h"
#include "testenv.h"

// AccMode 01, SID 07, LID 1234, NKEY 2, RFU 5A.
inline constexpr AccessRecord kAcc{0x01, 0x07, 0x1234, 0x02, 0x5A};

// A scripted coupler, every call traced.
struct TracedCoupler : Traced<CouplerTest> {
    // The log's last line is "<stamp> [result] text".
    bool logEndsWith(const std::string& resultAndText) const { return last_entry() == resultAndText; }
};

// The simulated coupler with its Calypso card active in the field (ISO B).
struct CalypsoModel : ModelTest {
    CalypsoModel() {
        sim::install_calypso(model);
        card = &static_cast<sim::CalypsoCard&>(model.add_card(sim::make_calypso_card()));
    }
    void SetUp() override {
        ModelTest::SetUp();
        model.with_state([](sim::CouplerState& s) {
            sim::Hunt isoB;
            isoB.iso_b = 1;
            s.field.activate(s.field.hunt(isoB));
        });
    }
    sim::CalypsoCard* card;
    uint8_t st[3];
};

struct NoCoupler : testing::Test {
    void SetUp() override {
        tavcpl::apply_defaults();
        CPL_Close();
    }
    void TearDown() override { tavcpl::apply_defaults(); }
};

// What the tables of the counter, purse, PIN and legacy tests share.
namespace tables {

using Call = std::function<ResultCode()>;

// Replies of LEN 4, 5, 6 and 8 (two, three, four and six data bytes), and
// which of them each rule takes.
// Opening: LEN 5 and up like AtLeast5, but the byte after the status counts
// the values that follow, and the longer replies of the LEN checks announce
// 0x11 values they do not carry: of those only LEN 5 (no count, no values)
// is whole.
enum class Rule { Exactly5, AtLeast5, Value, Any, Opening };
struct RuleCase {
    const char* name;
    Call call;
    uint8_t cls, cmd;
    Rule rule;
    uint8_t* status;  // where the call puts its three status bytes
};

// A scripted coupler in any of the three forms, with the checks of the
// LEN rules and of the refusals.
struct LinkCoupler : FormCoupler {
    template <size_t N>
    void expect_len_rules(const RuleCase (&cases)[N]) {
        struct {
            uint8_t len;
            const char* data;
        } replies[] = {{4, "90 00"}, {5, "00 90 00"}, {6, "00 90 00 11"}, {8, "00 90 00 11 22 33"}};
        for (const RuleCase& c : cases) {
            for (const auto& r : replies) {
                script.clear();
                script.on(c.cls, c.cmd).reply(hexbytes(r.data));
                std::memset(c.status, 0xEE, 3);
                const bool ok = c.rule == Rule::Any || r.len == 5 || (c.rule == Rule::AtLeast5 && r.len > 5) ||
                                (c.rule == Rule::Value && r.len >= 8);
                EXPECT_EQ(c.call(), ok ? RCPL_Ok : RCPL_DataWrong) << c.name << " LEN " << int(r.len);
                // a reply too short for its status reads 0 where it stops
                const std::string want = !ok ? "EE EE EE" : r.len == 4 ? "90 00 00" : "00 90 00";
                EXPECT_EQ(hexstring(Bytes(c.status, c.status + 3)), want) << c.name << " LEN " << int(r.len);
            }
        }
    }

    // Nothing goes out and RCPL_Fail comes back.
    template <size_t N>
    void expect_refused(const std::pair<const char*, Call> (&cases)[N]) {
        for (const auto& [name, call] : cases) {
            clear_sent();
            EXPECT_EQ(call(), RCPL_Fail) << name;
            EXPECT_TRUE(sent().empty()) << name << ": " << hexstring(sent());
        }
    }
};

}  // namespace tables
