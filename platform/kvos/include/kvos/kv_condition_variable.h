// A condition variable on the monotonic clock, used with one kv::mutex at a
// time through std::unique_lock. Nothing here throws.
#pragma once

#include <ctime>
#include <mutex>
#include <pthread.h>

#include "kvos/kv_mutex.h"

namespace kv {

class condition_variable {
public:
    condition_variable();
    ~condition_variable();
    condition_variable(const condition_variable&) = delete;
    condition_variable& operator=(const condition_variable&) = delete;

    void notify_one();
    void notify_all();
    // Wake-ups may be spurious: callers loop on their predicate.
    void wait(std::unique_lock<kv::mutex>& lock);
    // 0 when woken, ETIMEDOUT at the absolute CLOCK_MONOTONIC deadline.
    int wait_until(std::unique_lock<kv::mutex>& lock, timespec deadline);

private:
    pthread_cond_t condition_;
};

} // namespace kv
