// Delivers signals to a sleeping thread, to show that its sleep goes on.
#pragma once

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <thread>

#include "thread_probe.h"

namespace kvos_test {

inline std::atomic<int> signals_seen{0};

// SIGUSR2 with a handler that only counts, installed without SA_RESTART so
// that an interrupted sleep really returns EINTR to its caller.
inline void install_counting_handler()
{
    struct sigaction action {};
    action.sa_handler = [](int) { signals_seen++; };
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGUSR2, &action, nullptr);
}

// Signals `target` (kernel thread id `tid`) once it sleeps, `count` times.
inline std::thread interrupt_when_sleeping(pthread_t target, const std::atomic<int>& tid, int count)
{
    return std::thread([target, &tid, count] {
        while (tid == 0)
            std::this_thread::yield();
        for (int i = 0; i < count; ++i) {
            wait_until_blocked(tid);
            pthread_kill(target, SIGUSR2);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
}

} // namespace kvos_test
