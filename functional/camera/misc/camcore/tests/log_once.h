// The process-wide log, set up once for every test of the program: setting
// it up again would drop the first one's contexts unreleased.
#pragma once

#include "logging/log.h"

namespace camcoretest {

inline void initLogOnce()
{
    static const bool ready = (Log_globInitOnce(), true);
    (void)ready;
}

} // namespace camcoretest
