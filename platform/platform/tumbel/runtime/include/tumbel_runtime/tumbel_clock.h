// The clock of the second board's drivers: the monotonic clock and the
// millisecond sleep that their waits (sensor-board power cycling, PLL lock)
// use. Both are KVOS time, where tests install a simulated clock so that
// nothing sleeps for real.
#pragma once

#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

void tumbel_clock_now(struct timespec* out);
void tumbel_clock_msleep(unsigned ms);

#ifdef __cplusplus
}
#endif
