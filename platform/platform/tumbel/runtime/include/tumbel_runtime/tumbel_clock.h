// The time seam of the second board's drivers: the monotonic clock and the
// millisecond sleep that their waits (sensor-board power cycling, PLL lock)
// use. Tests install a simulated clock so that nothing sleeps for real.
#pragma once

#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

struct tumbel_clock {
    void (*now)(void* ctx, struct timespec* out); // CLOCK_MONOTONIC
    void (*msleep)(void* ctx, unsigned ms);
    void* ctx;
};

// Null restores the real clock.
void tumbel_clock_set(const struct tumbel_clock* clock);
void tumbel_clock_now(struct timespec* out);
void tumbel_clock_msleep(unsigned ms);

#ifdef __cplusplus
}
#endif
