// Programming errors in the overlay library stop the program and name this
// module's source, whichever program it is built into.
#pragma once

#include <cassert>

#define OSD_REQUIRE(cond, source) ((cond) ? (void)0 : __assert_fail(#cond, source, __LINE__, __func__))
