// The run of the application's reactor and its watchdog's reaction, apart
// from the application so that both can be driven on their own.
#pragma once

#include <chrono>

#include "logging/logger.h"
#include "reactor/Listener.h"
#include "reactor/ReactorHeartbeatMonitor.h"

namespace camcore {

// Warns while the reactor is blocked and ends the program once it has been
// blocked for more than 10 seconds.
class HeartbeatMonitorImpl : public ReactorHeartbeatMonitor {
public:
    // `second` as ReactorHeartbeatMonitor takes it.
    HeartbeatMonitorImpl(socklib::Listener& listener, logging::Logger& logger,
                         std::chrono::nanoseconds second = std::chrono::seconds(1));
    ~HeartbeatMonitorImpl() override;

    void heartbeat_missed(std::chrono::seconds age) override;

private:
    logging::Logger& logger_;
};

// Polls until `running` is cleared or a failed software installation ends
// the loop; any other exception leaves it.
void run_event_loop(socklib::Listener& listener, const bool& running);

} // namespace camcore
