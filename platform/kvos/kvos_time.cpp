/*
 * Supplies monotonic, wall and thread CPU time, sleeps, and deadline arithmetic. An installed
 * clock replaces the system for monotonic time, wall time and sleeps; without one the calls go to
 * the kernel, and an unreadable clock is fatal for the first two.
 */
#include "kvos/kvos_time.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "eventlog/eventlog.h"

namespace {

constexpr long ns_per_s = 1000000000L;

// Null selects the system clocks. Only the pointer is kept, so an installed clock must stay valid
// while it may be in use.
std::atomic<const kvos_clock*> installed{nullptr};

int sleep_relative(struct timespec remaining)
{
    // The pointer is loaded once into a local, so a swap in between cannot mix two clocks within
    // one call.
    if (const kvos_clock* clock = installed) {
        clock->sleep(clock->ctx, remaining);
        return 0;
    }
    for (;;) {
        // On a signal the kernel writes the unslept time back into remaining, so the next round
        // sleeps only the rest.
        int error = clock_nanosleep(CLOCK_MONOTONIC, 0, &remaining, &remaining);
        if (error != EINTR)
            return error;
    }
}

} // namespace

extern "C" {

// Returns the clock that was active before, so the caller can put it back.
const struct kvos_clock* KVOS_setClock(const struct kvos_clock* clock)
{
    return installed.exchange(clock);
}

struct timespec* KVOS_currentTime(struct timespec* out)
{
    if (const kvos_clock* clock = installed) {
        clock->now(clock->ctx, CLOCK_MONOTONIC, out);
        return out;
    }
    if (clock_gettime(CLOCK_MONOTONIC, out) != 0)
        eventlog_die("KVOS_currentTime: %s\n", strerror(errno));
    return out;
}

// Microseconds, with the rest cut off: 3 s and 5000999 ns give 3005000.
int64_t KVOS_now64(void)
{
    struct timespec now;
    KVOS_currentTime(&now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

struct timespec* KVOS_wallTime(struct timespec* out)
{
    if (const kvos_clock* clock = installed) {
        clock->now(clock->ctx, CLOCK_REALTIME, out);
        return out;
    }
    if (clock_gettime(CLOCK_REALTIME, out) != 0)
        eventlog_die("KVOS_wallTime: %s\n", strerror(errno));
    return out;
}

// Goes straight to the system, even when a clock is installed.
struct timespec* KVOS_threadClock(struct timespec* out)
{
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, out);
    return out;
}

int KVOS_sleep(unsigned seconds)
{
    return sleep_relative({static_cast<time_t>(seconds), 0});
}

int KVOS_msleep(unsigned ms)
{
    return sleep_relative({static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L});
}

int KVOS_usleep(unsigned long us)
{
    return sleep_relative({static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000L});
}

// Accepts negative offsets. From 1 s 200000000 ns, -500 ms gives -300000000 ns, which the borrow
// turns into 0 s 700000000 ns. The result's nanoseconds stay within 0 to 999999999.
struct timespec kvos_timespec_add_ms(struct timespec base, long ms)
{
    long long ns = static_cast<long long>(base.tv_nsec) + static_cast<long long>(ms % 1000) * 1000000LL;
    long long s = static_cast<long long>(base.tv_sec) + ms / 1000;
    s += ns / ns_per_s;
    ns %= ns_per_s;
    if (ns < 0) {
        ns += ns_per_s;
        s -= 1;
    }
    return {static_cast<time_t>(s), static_cast<long>(ns)};
}
}
