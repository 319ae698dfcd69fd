// What the NXP card tests share: the couplers of tests/support (CouplerTest,
// ModelTest, Traced<>), its byte helpers, the frame tables' runner and the
// marked outputs.
#pragma once

#include <string>

#include "frames.h"
#include "outputs.h"
#include "simcoupler.h"
#include "testenv.h"
