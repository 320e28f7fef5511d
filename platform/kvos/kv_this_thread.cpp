/*
 * Implements the calling thread's id, yield and deadline sleep directly on POSIX calls.
 */
#include "kvos/kv_this_thread.h"

#include <cerrno>
#include <cstdlib>
#include <sched.h>

#include "kvos/kv_system_error.h"

namespace kv::this_thread {

pthread_t get_id()
{
    return pthread_self();
}

void yield()
{
    if (sched_yield() != 0)
        abort();
}

namespace detail {

void sleep_until(timespec deadline)
{
    for (;;) {
        // The deadline is absolute, so repeating the call after EINTR does not lengthen the sleep.
        int error = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
        if (error == 0)
            return;
        if (error != EINTR)
            kv::detail::throw_system_error(error);
    }
}

} // namespace detail
} // namespace kv::this_thread
