// Mapping failures are fatal and name this module's source, whichever
// program it is built into.
#pragma once

#include "kv/require/require.h"

#define FPGA_REQUIRE(cond) KV_REQUIRE(cond, #cond, "product/korvane/fpga/fpga", __func__)
