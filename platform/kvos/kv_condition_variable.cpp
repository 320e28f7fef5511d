/*
 * Wraps a POSIX condition variable that is used with kv::mutex.
 */
#include "kvos/kv_condition_variable.h"

namespace kv {

condition_variable::condition_variable()
{
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    // Without this the condition would measure deadlines on CLOCK_REALTIME, and a change of the
    // wall clock would shorten or lengthen every timed wait.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&condition_, &attributes);
    pthread_condattr_destroy(&attributes);
}

condition_variable::~condition_variable()
{
    pthread_cond_destroy(&condition_);
}

void condition_variable::notify_one()
{
    pthread_cond_signal(&condition_);
}

void condition_variable::notify_all()
{
    pthread_cond_broadcast(&condition_);
}

void condition_variable::wait(std::unique_lock<kv::mutex>& lock)
{
    pthread_cond_wait(&condition_, lock.mutex()->native_handle());
}

// Returns the POSIX result unchanged: 0 after a wakeup, which may be spurious, or ETIMEDOUT, so
// the caller rechecks its condition either way.
int condition_variable::wait_until(std::unique_lock<kv::mutex>& lock, timespec deadline)
{
    return pthread_cond_timedwait(&condition_, lock.mutex()->native_handle(), &deadline);
}

} // namespace kv
