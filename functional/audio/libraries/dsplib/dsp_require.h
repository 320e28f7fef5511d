// Preconditions of the DSP routines. They guard table and array bounds, so
// they stay active whatever NDEBUG says, and end the program through the
// program-wide assertion handler with the condition's text.
#pragma once

#include <assert.h>

#define DSP_REQUIRE(cond, text) ((cond) ? (void)0 : __assert_fail(text, __FILE__, __LINE__, __func__))
