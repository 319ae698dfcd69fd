// What the NXP card tests share: the couplers of tests/support (CouplerTest,
// ModelTest, Traced<>), its byte helpers, the frame tables' runner, the
// marked outputs, the refusal cases and the answer checks.
#pragma once

#include <string>

#include "answers.h"
#include "frames.h"
#include "outputs.h"
#include "refusals.h"
#include "simcoupler.h"
#include "testenv.h"
