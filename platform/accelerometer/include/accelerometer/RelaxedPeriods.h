// The camera measures its tilt often for the first 4096 s after start, then
// alternates every 4096 s between slow and fast periods. The period in force
// is left in the board controller's scratch register 2, which survives a
// reboot, so the next start can tell which one the camera died in.
#pragma once

#include <chrono>

namespace accelerometer {

class RelaxedPeriods {
public:
    using time_point = std::chrono::steady_clock::time_point;
    static constexpr const char* SCRATCH_REGISTER = "/sys/class/i2c-adapter/i2c-1/1-0060/hwmon_scratch2";

    // Whether the slow period is in force at `now`; the first call starts
    // the count. Writes "1\n" (fast) or "2\n" (slow) when that changes.
    bool isRelaxed(time_point now);

private:
    time_point base_{};
    bool started_ = false;
    int old_reg_ = 0;
};

} // namespace accelerometer
