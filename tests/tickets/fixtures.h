// What the ticket tests share: the couplers of tests/support (CouplerTest,
// ModelTest, Traced<>), its byte helpers, the frame tables' runner, the
// marked outputs and the refusal cases.
#pragma once

#include <string>

#include "frames.h"
#include "outputs.h"
#include "refusals.h"
#include "simcoupler.h"
#include "testenv.h"
