#include "faceexposure/light_level_monitor.h"

#include <cmath>
#include <string>
#include <utility>

LightLevelMonitor::LightLevelMonitor(Logger logger) : logger_(std::move(logger))
{
    levels_[0].interval = 1;
    levels_[1].interval = 5;
    levels_[2].interval = 10;
}

void LightLevelMonitor::reset()
{
    for (LightLevel& level : levels_) {
        level.time = 0;
        level.counter = 0;
    }
}

bool LightLevelMonitor::anyCounting() const
{
    for (const LightLevel& level : levels_)
        if (level.counter != 0)
            return true;
    return false;
}

bool LightLevelMonitor::isStartup(unsigned step) const
{
    if (step <= 99)
        return true;
    for (const LightLevel& level : levels_)
        if (level.time == 0)
            return true;
    return false;
}

void LightLevelMonitor::setValues(const Values& values, unsigned step, LightLevel& level) const
{
    if (anyCounting())
        return;
    level.values = values;
    level.time = step;
}

bool LightLevelMonitor::timeToCheck(unsigned step, unsigned period, const LightLevel& level) const
{
    return step - level.time >= period * level.interval;
}

bool LightLevelMonitor::isChanged(const Values& values, const LightLevel& level) const
{
    int considered = 0;
    int changed = 0;
    for (int i = 0; i < BLOCKS; ++i) {
        const float a = level.values[static_cast<size_t>(i)];
        const float b = values[static_cast<size_t>(i)];
        // A bright block that grew brighter says nothing about the room.
        if (a > 70 && b > a)
            continue;
        ++considered;
        // A block dark in the snapshot changed if it is lit at all now.
        if (a <= 0 ? b != a : std::fabs(a - b) / a > 0.2f)
            ++changed;
    }
    if (considered <= 3)
        return true;
    return changed > 0.6 * considered;
}

bool LightLevelMonitor::update(const Values& values, unsigned step, unsigned period)
{
    if (isStartup(step)) {
        if (!anyCounting())
            for (LightLevel& level : levels_)
                setValues(values, step, level);
        return false;
    }
    const unsigned limit = 2 * period;
    bool change = false;
    for (LightLevel& level : levels_) {
        if (level.counter != 0) {
            if (isChanged(values, level))
                ++level.counter;
            else
                --level.counter;
            if (logger_) {
                const std::string line = "AE: Light Change detected for " + std::to_string(level.interval) +
                                         "s, counter=" + std::to_string(level.counter);
                logger_(line.c_str());
            }
            if (level.counter > limit)
                change = true;
        } else if (timeToCheck(step, period, level)) {
            if (isChanged(values, level))
                level.counter = 1;
            else if (!anyCounting())
                setValues(values, step, level);
        }
    }
    if (change)
        reset();
    return change;
}
