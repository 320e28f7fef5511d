// Preconditions of the DSP routines. They guard table and array bounds, so
// they stay active whatever NDEBUG says, and end the program through the
// program-wide assertion handler with the condition's text.
#pragma once

#include "kv/require/require.h"

#define DSP_REQUIRE(cond, text) KV_REQUIRE(cond, text, __FILE__, __func__)
