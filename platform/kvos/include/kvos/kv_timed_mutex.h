// kv::mutex with a lock attempt bounded by a deadline.
#pragma once

#include <ctime>
#include <string>

#include "kvos/kvos_mutex.h"

namespace kv {

class timed_mutex {
public:
    explicit timed_mutex(const std::string& name);
    ~timed_mutex();
    timed_mutex(const timed_mutex&) = delete;
    timed_mutex& operator=(const timed_mutex&) = delete;

    void lock();
    void unlock();
    bool try_lock();
    // True when acquired before the absolute deadline on the realtime clock
    // (as the POSIX timed lock measures it), false when it passed.
    bool try_lock_until(const timespec& deadline);

    pthread_mutex_t* native_handle() { return &handle_->mutex; }

private:
    KVOS_mutex handle_ = nullptr;
};

} // namespace kv
