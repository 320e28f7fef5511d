// Mapping failures are fatal and name this module's source, whichever
// program it is built into.
#pragma once

#include <cassert>

#define FPGA_REQUIRE(cond) ((cond) ? (void)0 : __assert_fail(#cond, "product/korvane/fpga/fpga", __LINE__, __func__))
