// Programming errors in the overlay library stop the program and name this
// module's source, whichever program it is built into.
#pragma once

#include "kv/require/require.h"

#define OSD_REQUIRE(cond, source) KV_REQUIRE(cond, #cond, source, __func__)
