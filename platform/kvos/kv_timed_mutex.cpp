/*
 * Shares the kv::detail helpers with kv::mutex for the plain operations and adds the
 * deadline-bounded lock, which calls the KVOS core itself.
 */
#include "kvos/kv_timed_mutex.h"

#include <cerrno>

#include "kv_mutex_core.h"
#include "kvos/kv_system_error.h"

namespace kv {

timed_mutex::timed_mutex(const std::string& name)
{
    detail::create_mutex(handle_, name, "kv::timed_mutex::timed_mutex(const string&)");
}

timed_mutex::~timed_mutex()
{
    detail::delete_mutex(handle_, "kv::timed_mutex::~timed_mutex()");
}

void timed_mutex::lock()
{
    detail::lock_mutex(handle_, "void kv::timed_mutex::lock()");
}

void timed_mutex::unlock()
{
    detail::unlock_mutex(handle_, "void kv::timed_mutex::unlock()");
}

bool timed_mutex::try_lock()
{
    return detail::try_lock_mutex(handle_, "bool kv::timed_mutex::try_lock()");
}

bool timed_mutex::try_lock_until(const timespec& deadline)
{
    int error = linux_mutex_timedlock(handle_, &deadline);
    // Only a passed deadline counts as a normal failure; any other error throws, so false reliably
    // means the time ran out and the mutex is not held.
    if (error == ETIMEDOUT)
        return false;
    if (error != 0)
        detail::throw_system_error(error, "bool kv::timed_mutex::try_lock_until(const timespec&)");
    return true;
}

} // namespace kv
