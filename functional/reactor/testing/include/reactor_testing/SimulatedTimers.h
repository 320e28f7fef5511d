// ReactorScheduler timers on simulated time. While an object lives, every
// scheduler made is backed by an eventfd that this object makes readable
// when simulated time reaches its expiry; the scheduler reads it as it
// reads a timerfd. Nothing waits in real time.
#pragma once

#include <sys/timerfd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

#include "reactor/Listener.h"
#include "reactor/ReactorScheduler.h"

namespace reactortest {

class SimulatedTimers {
public:
    SimulatedTimers();
    ~SimulatedTimers();
    SimulatedTimers(const SimulatedTimers&) = delete;
    SimulatedTimers& operator=(const SimulatedTimers&) = delete;

    std::chrono::milliseconds now() const;
    // Moves simulated time on by `span`. Each expiry on the way happens at
    // its own time, in time order (arming order for equal times), and the
    // reactor is turned after it, so that what the action arms is seen.
    void advance(socklib::Listener& reactor, std::chrono::milliseconds span);
    // Every setting made so far, oldest first.
    const std::vector<itimerspec>& settings() const { return settings_; }
    // The descriptors of the live timers.
    std::vector<int> timers() const;

private:
    struct Timer {
        bool armed = false;
        std::chrono::nanoseconds due{};
        uint64_t order = 0;
    };
    static int create(void* ctx);
    static int settime(void* ctx, int fd, const itimerspec* value);
    static int close(void* ctx, int fd);

    reactor_timer_ops ops_;
    std::map<int, Timer> timers_;
    std::vector<itimerspec> settings_;
    std::chrono::nanoseconds now_{};
    uint64_t next_order_ = 0;
};

// Turns the reactor without waiting until it has nothing left to do (or a
// bound of turns is reached).
void drain(socklib::Listener& reactor);

} // namespace reactortest
