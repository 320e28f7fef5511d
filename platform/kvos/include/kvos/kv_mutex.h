// A named KVOS mutex for class-based code: counted, listed in the mutex dump,
// error-checking. Errors throw std::system_error.
#pragma once

#include <string>

#include "kvos/kvos_mutex.h"

namespace kv {

class mutex {
public:
    explicit mutex(const std::string& name);
    // An error here cannot be reported: it ends the process.
    ~mutex();
    // The registry keeps this object's address.
    mutex(const mutex&) = delete;
    mutex& operator=(const mutex&) = delete;

    void lock();
    void unlock();
    // False when the mutex is held, also by the caller.
    bool try_lock();

    pthread_mutex_t* native_handle() { return &handle_->mutex; }

private:
    KVOS_mutex handle_ = nullptr;
};

} // namespace kv
