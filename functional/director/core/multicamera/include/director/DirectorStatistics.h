// What the multi-camera director did, tick by tick, and how long its ticks
// take on the real clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>

#include "director/Logger.h"

namespace director::detail {

struct DirectorStatistics {
    void printStatistics(std::ostream& os) const;
    void printStatistic(std::ostream& os, char const* name, int count) const;

    // Director ticks, ten a second.
    int total = 0;
    int widescope = 0;
    int localOverview = 0;
    int closeUp = 0;
    int stickyPreset = 0;
    int speakerOffScreen = 0;
    int moving = 0;
};

class PerformanceCounters {
public:
    // A tick longer than this is reported at info level.
    static constexpr std::chrono::nanoseconds budget{30'000'000};

    explicit PerformanceCounters(Logger& logger) : logger_(logger) {}

    void start() { start_ = std::chrono::steady_clock::now(); }
    void update();
    // As update(), for a tick whose length is already known.
    void record(std::chrono::nanoseconds duration);
    void log() const;

    std::chrono::nanoseconds last() const { return last_; }
    std::chrono::nanoseconds max() const { return max_; }
    std::uint32_t count() const { return count_; }

private:
    std::chrono::steady_clock::time_point start_{};
    std::chrono::nanoseconds last_{0};
    std::chrono::nanoseconds max_{0};
    std::chrono::nanoseconds total_{0};
    std::uint32_t count_ = 0;
    Logger& logger_;
};

} // namespace director::detail
