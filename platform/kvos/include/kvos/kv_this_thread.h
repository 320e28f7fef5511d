// The calling thread: its id, yielding and sleeps on the monotonic clock.
#pragma once

#include <chrono>
#include <ctime>
#include <pthread.h>

namespace kv::this_thread {

pthread_t get_id();
// A failure ends the process.
void yield();

namespace detail {
// Sleeps until the absolute CLOCK_MONOTONIC deadline; signals do not cut it
// short. Other errors throw std::system_error.
void sleep_until(timespec deadline);
} // namespace detail

template <typename Rep, typename Period>
void sleep_for(const std::chrono::duration<Rep, Period>& duration)
{
    // steady_clock is CLOCK_MONOTONIC.
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
    auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch());
    timespec ts;
    ts.tv_sec = static_cast<time_t>(since_epoch.count() / 1000000000);
    ts.tv_nsec = static_cast<long>(since_epoch.count() % 1000000000);
    detail::sleep_until(ts);
}

} // namespace kv::this_thread
