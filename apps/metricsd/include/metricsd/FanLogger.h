// Logs one fan's speed reading when it has moved by 300 or more since the
// last logged value, checking every 5 s. An invalid reading (missing file,
// negative, above 100000) is logged once and ends that fan's checks.
#pragma once

#include <string>

#include "reactor/ReactorScheduler.h"

namespace metricsd {

class FanLogger {
public:
    static constexpr int PERIOD_MS = 5000;

    // `name` is also the label of the fan's hardware-monitor file.
    FanLogger(socklib::Listener& listener, std::string name);
    FanLogger(const FanLogger&) = delete;
    FanLogger& operator=(const FanLogger&) = delete;

    void start();
    void stop();
    void getFan();

private:
    ReactorScheduler scheduler_;
    std::string name_;
    int lastValue_ = -300;
    bool running_ = false;
};

} // namespace metricsd
