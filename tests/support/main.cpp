// main() of every test program: a private temporary folder for the settings
// and the log, then the library's attach, then the tests.
#include <gtest/gtest.h>

#include "link/session.h"

namespace testenv {
void init();
void cleanup();
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testenv::init();
    tavcpl::process_attach();
    int rc = RUN_ALL_TESTS();
    tavcpl::process_detach(false);
    testenv::cleanup();
    return rc;
}
