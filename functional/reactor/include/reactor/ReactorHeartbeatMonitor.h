// Watches a reactor: a timer on the reactor records a heartbeat once a
// second, and the watchdog thread "HeartbeatMonitor" checks once a second
// how old it is. While the heartbeat is 3 seconds old or older the
// application's heartbeat_missed runs once per check, on the watchdog
// thread, with the age in whole seconds; the application ends the program
// once the age passes 10 seconds.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "kvos/kv_mutex.h"
#include "kvos/kv_thread.h"
#include "reactor/Listener.h"
#include "reactor/RegisteredDescriptor.h"

class ReactorHeartbeatMonitor {
public:
    static constexpr std::chrono::seconds missed_after{3};
    static constexpr std::chrono::seconds fatal_after{10};

    // `second` is the length of one watchdog second: both timers tick at
    // it and ages are counted in it. Tests pass a short one; the program
    // keeps the real second.
    explicit ReactorHeartbeatMonitor(socklib::Listener& reactor,
                                     std::chrono::nanoseconds second = std::chrono::seconds(1));
    virtual ~ReactorHeartbeatMonitor();
    ReactorHeartbeatMonitor(const ReactorHeartbeatMonitor&) = delete;
    ReactorHeartbeatMonitor& operator=(const ReactorHeartbeatMonitor&) = delete;

    // Runs on the watchdog thread, concurrently with a possibly stuck
    // reactor: it must not touch objects of the reactor thread.
    virtual void heartbeat_missed(std::chrono::seconds age) = 0;

protected:
    // Stops and joins the watchdog; no heartbeat_missed runs afterwards.
    // The destructor calls it; a derived class whose heartbeat_missed uses
    // its own members calls it first in its own destructor.
    void stop();

private:
    void heartbeat();
    void run();
    void check(velka::RegisteredDescriptor& timer);
    int64_t now() const;

    int stop_fd_;
    std::unique_ptr<velka::RegisteredDescriptor> heartbeat_timer_;
    std::atomic<int64_t> last_heartbeat_;
    std::chrono::nanoseconds second_;
    kv::mutex report_lock_{"HeartbeatReport"};
    bool stopped_ = false;
    kv::thread watchdog_;
};
