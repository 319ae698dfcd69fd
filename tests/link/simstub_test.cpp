// The simulator's stub library on the library search path: a host reaches
// the simulated coupler without any port.
#include <gtest/gtest.h>

#include "link/session.h"
#include "tavcpl.h"

TEST(SimulatorStub, OpensAnyNameAndAnswersTheVersion) {
    ASSERT_EQ(CPL_Open("COM7"), RCPL_Ok);
    EXPECT_EQ(tavcpl::session().linkKind, LinkStub);
    char text[CPL_VERSION_SIZE];
    EXPECT_EQ(CPL_VersionCPL(text), RCPL_Ok);
    EXPECT_STRNE(text, "");
    EXPECT_EQ(CPL_Close(), RCPL_Ok);
}
