// One clock for the procedural modules (monotonic), sleeps that survive
// signals and the calling thread's CPU clock.
//
// This is the process's one time seam: every driver that waits or reads the
// time goes through these calls, so a board simulator or a test installs a
// simulated clock once (KVOS_setClock) and no one sleeps for real.
#pragma once

#include <cstdint>
#include <ctime>

extern "C" {

// A clock in place of the system's. `now` answers CLOCK_MONOTONIC and
// CLOCK_REALTIME; `sleep` waits the relative `duration`.
struct kvos_clock {
    void (*now)(void* ctx, clockid_t which, struct timespec* out);
    void (*sleep)(void* ctx, struct timespec duration);
    void* ctx;
};
// Installs `clock` for the whole process; null restores the system's.
// Returns the clock it replaces (null for the system's). The clock must
// outlive its installation.
const struct kvos_clock* KVOS_setClock(const struct kvos_clock* clock);

// CLOCK_MONOTONIC now; a failure is fatal.
struct timespec* KVOS_currentTime(struct timespec* out);
// Monotonic time in microseconds.
int64_t KVOS_now64(void);
// CLOCK_REALTIME now, for time stamps people read.
struct timespec* KVOS_wallTime(struct timespec* out);
// The calling thread's CPU time (never simulated).
struct timespec* KVOS_threadClock(struct timespec* out);
// Relative monotonic sleeps; a signal does not cut them short. 0, or the
// error number of any other failure.
int KVOS_sleep(unsigned seconds);
int KVOS_msleep(unsigned ms);
int KVOS_usleep(unsigned long us);
// base + ms, with the nanoseconds normalised into 0..999,999,999 (also for
// negative ms).
struct timespec kvos_timespec_add_ms(struct timespec base, long ms);
}
