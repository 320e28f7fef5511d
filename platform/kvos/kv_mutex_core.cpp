/*
 * Turns the error numbers of the KVOS mutex core calls into exceptions, or into process
 * termination on the delete path, where a throw would escape a destructor.
 */
#include "kv_mutex_core.h"

#include <cerrno>

#include "kvos/kv_system_error.h"

namespace kv::detail {

void create_mutex(KVOS_mutex& handle, const std::string& name, const char* signature)
{
    // Passes the address of the caller's own handle variable, not of a copy, because the registry
    // keeps that address.
    if (int error = kvos_mutex_create_internal(&handle, name.c_str()))
        throw_system_error(error, signature);
}

void delete_mutex(KVOS_mutex& handle, const char* signature)
{
    if (int error = kvos_mutex_delete_internal(&handle))
        terminate_with_error(error, signature);
}

void lock_mutex(KVOS_mutex handle, const char* signature)
{
    if (int error = linux_mutex_lock(handle))
        throw_system_error(error, signature);
}

void unlock_mutex(KVOS_mutex handle, const char* signature)
{
    if (int error = linux_mutex_unlock(handle))
        throw_system_error(error, signature);
}

bool try_lock_mutex(KVOS_mutex handle, const char* signature)
{
    int error = linux_mutex_trylock(handle);
    // A held mutex is an expected outcome here, so it becomes false before the general error check
    // can throw.
    if (error == EBUSY)
        return false;
    if (error != 0)
        throw_system_error(error, signature);
    return true;
}

} // namespace kv::detail
