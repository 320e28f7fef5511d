// One pending delayed action on the reactor, behind one monotonic timer
// descriptor: a later call replaces both the expiry and the action. The
// usual action re-arms itself before it returns.
#pragma once

#include <time.h>

#include <functional>

#include "reactor/Listener.h"

// The timer calls behind every ReactorScheduler. The default table makes a
// CLOCK_MONOTONIC timerfd; tests install one of their own so that the
// schedulers run on simulated time. Each call answers as its system call
// would, with errno set on failure.
struct reactor_timer_ops {
    int (*create)(void* ctx);
    int (*settime)(void* ctx, int fd, const itimerspec* value);
    int (*close)(void* ctx, int fd);
    void* ctx;
};

// Null restores the timerfd calls. Schedulers keep the table they were made
// with.
void reactor_scheduler_set_timer_ops(const reactor_timer_ops* ops);

class ReactorScheduler {
public:
    using Action = std::function<void()>;

    // Throws std::system_error ("timerfd_create") when the timer cannot be
    // made.
    explicit ReactorScheduler(socklib::Listener& listener);
    ~ReactorScheduler();
    ReactorScheduler(const ReactorScheduler&) = delete;
    ReactorScheduler& operator=(const ReactorScheduler&) = delete;

    // Runs `action` once, `ms` (> 0) from now. Throws std::system_error
    // ("timerfd_settime") when the timer cannot be set; the earlier action
    // then stays.
    void later(int ms, const Action& action);

private:
    void dispatch();

    socklib::Listener& listener_;
    const reactor_timer_ops* ops_;
    int fd_;
    Action action_;
};
