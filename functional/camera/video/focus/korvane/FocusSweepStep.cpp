#include "focus_korvane/FocusSweepStep.h"

#include <algorithm>

#include "aaa-stats/aaa_stats.h"
#include "focus_common/focus_logger.h"
#include "focus_korvane/focus_korvane.h"
#include "focus_korvane/focus_motors.h"

namespace {

constexpr int READ_TIMEOUT_MS = 500;
constexpr int RESTORE_TIMEOUT_MS = 2000;
// Positions a direction holds in the calibration's range.
constexpr size_t POSITIONS_PER_DIRECTION = 35;

grid_section wholeGrid()
{
    return grid_section{0, 0, focusstat_get_grid_width(), focusstat_get_grid_height()};
}

size_t gridCells()
{
    return static_cast<size_t>(focusstat_get_grid_width()) * static_cast<size_t>(focusstat_get_grid_height());
}

} // namespace

bool is_same_sweep_direction_for_all_motors(const std::array<int, 4>& minPos, const std::array<int, 4>& maxPos)
{
    const bool ascending = minPos[0] < maxPos[0];
    for (size_t i = 0; i < 4; ++i)
        if ((maxPos[i] > minPos[i]) != ascending)
            return false;
    return true;
}

void sweep_range(int& first, int& last, const std::array<int, 4>& minPos, const std::array<int, 4>& maxPos)
{
    if (minPos[0] < maxPos[0]) {
        first = *std::min_element(minPos.begin(), minPos.end());
        last = *std::max_element(maxPos.begin(), maxPos.end());
    } else {
        first = *std::max_element(minPos.begin(), minPos.end());
        last = *std::min_element(maxPos.begin(), maxPos.end());
    }
}

FocusSweepStep::FocusSweepStep(SweepConfig config) : sweepConfig(config)
{
    if (!init()) {
        // Nothing was moved and the focuser was not touched.
        failure = true;
        return;
    }
    start();
}

FocusSweepStep::~FocusSweepStep() = default;

bool FocusSweepStep::init()
{
    std::array<int, 4> minPos{};
    std::array<int, 4> maxPos{};
    if (focus_korvane_motor_get_ranges(minPos.data(), maxPos.data()) != 0) {
        focus_logger_error_print("focus sweep: motor ranges cannot be read, no sweep\n");
        return false;
    }
    for (size_t i = 0; i < 4; ++i) {
        minPos[i] = std::max(minPos[i], sweepConfig.minPos);
        maxPos[i] = std::min(maxPos[i], sweepConfig.maxPos);
    }
    // The driver's ranges come from the hardware: a range outside the
    // sweep's is a failed sweep, not a broken program.
    if (!(minPos[0] < maxPos[0]) || !is_same_sweep_direction_for_all_motors(minPos, maxPos)) {
        focus_logger_error_print("focus sweep: motor ranges do not cover %d..%d, no sweep\n", sweepConfig.minPos,
                                 sweepConfig.maxPos);
        return false;
    }
    int first = 0;
    int last = 0;
    sweep_range(first, last, minPos, maxPos);
    positions.clear();
    if (sweepConfig.direction == SweepDirection::Far || sweepConfig.direction == SweepDirection::Both)
        for (int p = first; p <= last; ++p)
            positions.push_back(p);
    if (sweepConfig.direction == SweepDirection::Near || sweepConfig.direction == SweepDirection::Both)
        for (int p = last; p >= first; --p)
            positions.push_back(p);
    return true;
}

void FocusSweepStep::start()
{
    focuserWasRunning = focus_korvane_is_started() != 0;
    focus_korvane_stop();
    focus_korvane_motor_get_pos(startPositions);
    sweepData.clear();
    positionIndex = 0;
    focus_korvane_motor_move_all_tele(positions[0], READ_TIMEOUT_MS);
    state = READING;
}

int FocusSweepStep::step()
{
    if (state == READING) {
        const int position = positions[static_cast<size_t>(positionIndex)];
        focus_korvane_motor_move_all_tele(position, READ_TIMEOUT_MS);
        sweepData.push_back(std::make_unique<focusstat[]>(gridCells() * 4));
        const grid_section grid = wholeGrid();
        focusstat_sync();
        focusstat_get_all(&grid, sweepData.back().get());
        int now[4] = {};
        focus_korvane_motor_get_pos(now);
        const bool last = static_cast<size_t>(positionIndex) + 1 == positions.size();
        if (last) {
            if (now[1] != position || now[2] != position || now[3] != position) {
                focus_logger_error_print("focus sweep: tele motors at %d, %d, %d, not at %d, sweep failed\n", now[1],
                                         now[2], now[3], position);
                failure = true;
            }
            state = READ;
        } else {
            ++positionIndex;
            focus_korvane_motor_move_all_tele_no_wait(positions[static_cast<size_t>(positionIndex)]);
        }
    } else if (state == READ) {
        finish();
    }
    return state;
}

void FocusSweepStep::finish()
{
    for (int i = 0; i < 4; ++i)
        focus_korvane_motor_move_no_wait(i, startPositions[i]);
    state = DONE;
    for (int i = 0; i < 4; ++i)
        focus_korvane_motor_move(i, startPositions[i], RESTORE_TIMEOUT_MS);
    if (focuserWasRunning)
        focus_korvane_start();
}

void FocusSweepStep::getSweepData(std::vector<std::unique_ptr<focusstat[]>>** data)
{
    const size_t expected = POSITIONS_PER_DIRECTION * (sweepConfig.direction == SweepDirection::Both ? 2 : 1);
    if (sweepData.size() != expected) {
        focus_logger_error_print("focus sweep: %zu snapshots, not %zu\n", sweepData.size(), expected);
        *data = nullptr;
        return;
    }
    *data = &sweepData;
}
