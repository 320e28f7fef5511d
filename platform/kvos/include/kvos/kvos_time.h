// One clock for the procedural modules (monotonic), sleeps that survive
// signals and the calling thread's CPU clock.
#pragma once

#include <cstdint>
#include <ctime>

extern "C" {

// CLOCK_MONOTONIC now; a failure is fatal.
struct timespec* KVOS_currentTime(struct timespec* out);
// Monotonic time in microseconds.
int64_t KVOS_now64(void);
// The calling thread's CPU time.
struct timespec* KVOS_threadClock(struct timespec* out);
// Relative monotonic sleeps; a signal does not cut them short. 0, or the
// error number of any other failure.
int KVOS_sleep(unsigned seconds);
int KVOS_msleep(unsigned ms);
// base + ms, with the nanoseconds normalised into 0..999,999,999 (also for
// negative ms).
struct timespec kvos_timespec_add_ms(struct timespec base, long ms);
}
