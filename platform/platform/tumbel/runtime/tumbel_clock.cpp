#include "tumbel_runtime/tumbel_clock.h"

#include "kvos/kvos_time.h"

extern "C" {

void tumbel_clock_now(struct timespec* out)
{
    KVOS_currentTime(out);
}

void tumbel_clock_msleep(unsigned ms)
{
    KVOS_msleep(ms);
}
}
