/*
 * Forwards every operation to the shared helpers in kv::detail, adding the signature text that an
 * error report will carry; the destructor's helper terminates instead of throwing.
 */
#include "kvos/kv_mutex.h"

#include "kv_mutex_core.h"

namespace kv {

mutex::mutex(const std::string& name)
{
    detail::create_mutex(handle_, name, "kv::mutex::mutex(const string&)");
}

mutex::~mutex()
{
    detail::delete_mutex(handle_, "kv::mutex::~mutex()");
}

void mutex::lock()
{
    detail::lock_mutex(handle_, "void kv::mutex::lock()");
}

void mutex::unlock()
{
    detail::unlock_mutex(handle_, "void kv::mutex::unlock()");
}

bool mutex::try_lock()
{
    return detail::try_lock_mutex(handle_, "bool kv::mutex::try_lock()");
}

} // namespace kv
