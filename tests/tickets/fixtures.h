// What the ticket tests share: the couplers of tests/support (CouplerTest,
// ModelTest, Traced<>) and its byte helpers.
#pragma once

#include <string>

#include "simcoupler.h"
#include "testenv.h"
