#include "focus_korvane/focus_sweep.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "aaa-stats/aaa_stats.h"
#include "focus_common/focus_logger.h"
#include "focus_korvane/focus_motors.h"

namespace {

using Bounds = std::array<int, 4>;
using Pass = int (*)(FILE* file, const Bounds& from, const Bounds& to, int delay, SweepPause wait);

constexpr const char* SWEEP_FILE = "/tmp/sweep.dat";
constexpr int MOVE_TIMEOUT_MS = 2000;
constexpr int LENSES = 4;

template <typename... Args>
void put(FILE* file, fmt::format_string<Args...> format, Args&&... args)
{
    const std::string text = fmt::format(format, std::forward<Args>(args)...);
    std::fwrite(text.data(), 1, text.size(), file);
}

grid_section focusRegion()
{
    return grid_section{0, 0, focusstat_get_grid_width(), focusstat_get_grid_height()};
}

grid_section exposureRegion()
{
    return grid_section{0, 0, expstat_get_grid_width(), expstat_get_grid_height()};
}

bool pause(int delay, SweepPause wait)
{
    if (wait)
        return wait(delay);
    if (delay > 0)
        ::usleep(static_cast<useconds_t>(delay));
    return true;
}

int sweep_once_sum(FILE* file, const Bounds& from, const Bounds& to, int delay, SweepPause wait)
{
    const int start = *std::min_element(from.begin(), from.end());
    const int end = *std::max_element(to.begin(), to.end());
    if (end < start) {
        put(file, "currently not supporting reversed direction, {}>{}\n", start, end);
        return -1;
    }
    if (focus_korvane_motor_move_all(start, MOVE_TIMEOUT_MS) != 0) {
        put(file, "Motor move failed\n");
        return -1;
    }
    put(file, "        {:16}   {:16}   {:16}   {:16}\n", "Lens 0 (W)", "Lens 1 (R)", "Lens 2 (C)", "Lens 3 (L)");
    put(file, "{:8}, {:8},{:8}, {:8},{:8}, {:8},{:8}, {:8},{:8}\n", "fpos", "LR1", "HR1", "LR2", "HR2", "LR3", "HR3",
        "LR4", "HR4,");
    const grid_section region = focusRegion();
    for (int p = start; p <= end; ++p) {
        if (focus_korvane_motor_move_all_no_wait(p) != 0) {
            put(file, "Motor move failed\n");
            return -1;
        }
        if (!pause(delay, wait)) {
            put(file, "Sweep stopped\n");
            return -1;
        }
        focusstat_sync();
        focusstat average[LENSES] = {};
        if (focusstat_get_average(&region, average) != 0) {
            put(file, "focusstat_get failed\n");
            return -1;
        }
        put(file, "{:8}, ", p);
        for (int l = 0; l < LENSES; ++l) {
            if (p < from[l] || p > to[l]) {
                put(file, "{:8},", " ");
                put(file, "{:8}, ", " ");
            } else {
                put(file, "{:8},", average[l].lores_value);
                put(file, "{:8}, ", average[l].hires_value);
            }
        }
        put(file, "\n");
    }
    return 1;
}

int sweep_once_all(FILE* file, const Bounds& from, const Bounds& to, int delay, SweepPause wait)
{
    if (!is_same_sweep_direction_for_all_motors(from, to)) {
        put(file, "Not same sweep direction for all lenses\n");
        return -1;
    }
    int start = 0;
    int end = 0;
    sweep_range(start, end, from, to);
    const bool ascending = from[0] < to[0];
    const int step = ascending ? 1 : -1;
    if (focus_korvane_motor_move_all(start, MOVE_TIMEOUT_MS) != 0) {
        put(file, "Motor move failed\n");
        return -1;
    }
    const size_t focusCells = static_cast<size_t>(focusstat_get_grid_width() * focusstat_get_grid_height());
    const size_t exposureCells = static_cast<size_t>(expstat_get_grid_width() * expstat_get_grid_height());
    const grid_section fRegion = focusRegion();
    const grid_section eRegion = exposureRegion();
    struct Snapshot {
        int position;
        std::unique_ptr<focusstat[]> focus;
        std::unique_ptr<expstat[]> exposure;
    };
    std::vector<Snapshot> snapshots;
    for (int p = start; ascending ? p <= end : p >= end; p += step) {
        Snapshot s{p, std::make_unique<focusstat[]>(focusCells * LENSES),
                   std::make_unique<expstat[]>(exposureCells * LENSES)};
        if (focus_korvane_motor_move_all_no_wait(p) != 0) {
            put(file, "Motor move failed\n");
            return -1;
        }
        if (!pause(delay, wait)) {
            put(file, "Sweep stopped\n");
            return -1;
        }
        focusstat_sync();
        if (focusstat_get_all(&fRegion, s.focus.get()) != 0) {
            put(file, "focusstat_get failed\n");
            return -1;
        }
        expstat_sync();
        if (expstat_get_all_lightvals(&eRegion, s.exposure.get()) != 0) {
            put(file, "expstat_get failed\n");
            return -1;
        }
        snapshots.push_back(std::move(s));
    }
    for (const Snapshot& s : snapshots) {
        const int p = s.position;
        for (int l = 0; l < LENSES; ++l) {
            put(file, "{:8},", p);
            const bool outside = ascending ? (p < from[l] || p > to[l]) : (p > from[l] || p < to[l]);
            for (size_t c = 0; c < focusCells; ++c)
                put(file, "{:8},", outside ? 0u : s.focus[c * LENSES + static_cast<size_t>(l)].lores_value);
            for (size_t c = 0; c < exposureCells; ++c)
                put(file, "{:8},", outside ? 0u : s.exposure[c * LENSES + static_cast<size_t>(l)].exposure_value);
            put(file, "\n");
        }
    }
    return 1;
}

int focusSweep(Pass pass, SweepConfig config, SweepPause wait)
{
    Bounds lower{};
    Bounds upper{};
    focus_korvane_motor_get_ranges(lower.data(), upper.data());
    for (size_t i = 0; i < LENSES; ++i) {
        lower[i] = std::max(lower[i], config.minPos);
        upper[i] = std::min(upper[i], config.maxPos);
    }
    FILE* file = focus_open_private_file(SWEEP_FILE);
    if (!file)
        return -1;
    for (int i = 0; i < config.iterations; ++i) {
        int result = 1;
        switch (config.direction) {
        case SweepDirection::Far: result = pass(file, lower, upper, config.delay, wait); break;
        case SweepDirection::Near: result = pass(file, upper, lower, config.delay, wait); break;
        case SweepDirection::Both:
            pass(file, lower, upper, config.delay, wait);
            result = pass(file, upper, lower, config.delay, wait);
            break;
        }
        if (result != 1) {
            std::fclose(file);
            return result;
        }
    }
    std::fclose(file);
    return 1;
}

} // namespace

int focus_korvane_sweep_sum(SweepConfig config, SweepPause pause)
{
    return focusSweep(sweep_once_sum, config, pause);
}

int focus_korvane_sweep_all(SweepConfig config, SweepPause pause)
{
    return focusSweep(sweep_once_all, config, pause);
}
