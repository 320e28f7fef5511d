#include "metricsd/FanLogger.h"

#include <cstdint>
#include <cstdlib>

#include "eventlog/jn_eventlog.h"
#include "metricsd/hwmon_values.h"

namespace metricsd {

FanLogger::FanLogger(socklib::Listener& listener, std::string name) : scheduler_(listener), name_(std::move(name)) {}

void FanLogger::start()
{
    jn::eventlog("FanLogger: {} logging starting\n", name_);
    scheduler_.later(PERIOD_MS, [this] { getFan(); });
    running_ = true;
}

void FanLogger::stop()
{
    running_ = false;
}

void FanLogger::getFan()
{
    if (!running_)
        return;
    const int value = hwmon_getInt(name_);
    // Unsigned, so that every negative reading (a missing file too) is out
    // of range with the implausibly fast ones.
    if (static_cast<uint32_t>(value) > 100000) {
        jn::eventlog("FanLogger: Received invalid value for {}\n", name_);
        return;
    }
    if (std::abs(value - lastValue_) >= 300) {
        lastValue_ = value;
        jn::eventlog("FanLogger: {} changed to {}\n", name_, value);
    }
    scheduler_.later(PERIOD_MS, [this] { getFan(); });
}

} // namespace metricsd
