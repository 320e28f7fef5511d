// The platform's assertion: a check that stays on whatever NDEBUG says and,
// when it fails, ends the process through the event log's report
// ("<source>:<line>: <function>: Assertion `<text>' failed."). `source`
// names the module, so the report reads the same whichever program the
// module is built into.
#pragma once

#include <assert.h>

#define KV_REQUIRE(cond, text, source, function)                                                                       \
    ((cond) ? (void)0 : __assert_fail((text), (source), __LINE__, (function)))
