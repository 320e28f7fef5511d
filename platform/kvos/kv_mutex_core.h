// The KVOS calls behind kv::mutex and kv::timed_mutex, turned into
// exceptions that name the calling operation.
#pragma once

#include <string>

#include "kvos/kvos_mutex.h"

namespace kv::detail {

void create_mutex(KVOS_mutex& handle, const std::string& name, const char* signature);
// For destructors: an error ends the process.
void delete_mutex(KVOS_mutex& handle, const char* signature);
void lock_mutex(KVOS_mutex handle, const char* signature);
void unlock_mutex(KVOS_mutex handle, const char* signature);
// False when the mutex is held, also by the caller.
bool try_lock_mutex(KVOS_mutex handle, const char* signature);

} // namespace kv::detail
