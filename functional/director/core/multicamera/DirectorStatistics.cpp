/*
 * Prints how often each director state occurred as a share of the total, and keeps the count, sum
 * and maximum of measured run times.
 */
#include "director/DirectorStatistics.h"

#include <ostream>

#include <fmt/chrono.h>

#include "director/DirectorLog.h"

namespace director::detail {

void DirectorStatistics::printStatistics(std::ostream& os) const
{
    os << "----- Director Statistics -----" << std::endl;
    printStatistic(os, "total", total);
    printStatistic(os, "widescope", widescope);
    printStatistic(os, "localOverview", localOverview);
    printStatistic(os, "closeUp", closeUp);
    printStatistic(os, "stickyPreset", stickyPreset);
    printStatistic(os, "moving", moving);
    printStatistic(os, "speakerOffScreen", speakerOffScreen);
}

// With a total of 0 each share is printed as 0 instead of dividing by zero.
void DirectorStatistics::printStatistic(std::ostream& os, char const* name, int count) const
{
    // In double: a day of ticks times 100 no longer fits an int.
    double const percent = total == 0 ? 0.0 : static_cast<double>(count) * 100.0 / static_cast<double>(total);
    os << name << ": " << count << " (" << percent << "%)" << std::endl;
}

// Measures from start_, which must have been set at the beginning of the work being timed.
void PerformanceCounters::update()
{
    record(std::chrono::steady_clock::now() - start_);
}

void PerformanceCounters::record(std::chrono::nanoseconds duration)
{
    ++count_;
    last_ = duration;
    total_ += duration;
    // Logs on a new maximum only, so a steady run stays quiet.
    if (last_ > max_) {
        max_ = last_;
        log();
    }
}

void PerformanceCounters::log() const
{
    using std::chrono::microseconds;
    // Whole division drops the remainder: 1999 ns are logged as 1 microsecond. The budget check
    // below uses the full nanoseconds.
    microseconds const max{max_.count() / 1000};
    microseconds const average{count_ == 0 ? 0 : total_.count() / count_ / 1000};
    logDebug(logger_, "DirectorPerf(max={},av={})", max, average);
    if (max_ > budget)
        logInfo(logger_, "DirectorPerf(max={}) exceeds {}", max, microseconds{budget.count() / 1000});
}

} // namespace director::detail
