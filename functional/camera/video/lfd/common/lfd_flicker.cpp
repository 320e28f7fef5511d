// Flicker analysis: the green mean of horizontal bands of the wide image,
// frame after frame, and a spectral test of their frame-to-frame changes.
// 100 Hz flicker sampled at the sensor's frame rate folds into bins 9..11 of
// the 32-point spectrum; 120 Hz flicker folds onto the frame rate itself and
// stays out of it.
#include <cmath>
#include <cstring>

#include "aaa-stats/aaa_stats.h"
#include "lfd_internal.h"
#include "sensor/sensor.h"

namespace {

// Supplies the state machine in lfd.cpp with samples and verdicts. After lfd_restart_collection
// the collectors fill one slot of stats per sampled frame, lfd_collect with a value for each row
// and lfd_collect_lite with a single row in column 0. When slot reaches LFD_SLOTS, the matching
// detection call replaces the series by its differences and tests their spectrum, so each
// detection needs a newly collected series. The counters at file scope serve both collectors and
// rely on the caller's lock.
constexpr int FIRST_ROW = 2;
constexpr int LITE_ROW = AAA_GRID_HEIGHT / 2;
constexpr int SKIPPED_CALLS = 4;
constexpr int MISSED_MESSAGES = 20;
// At 60 frames per second 100 Hz appears as 20 Hz, at 30 as 10 Hz; either way that is a third of
// the frame rate, 32 / 3 = 10.67, so the energy falls mainly between bins 10 and 11.
constexpr int BAND_LOW = 9;
constexpr int BAND_HIGH = 11;
constexpr unsigned BAND_SHARE = 49;

int data_collection_counter = 0;
uint32_t fc0 = 0;
int missed_messages = 0;

// At 30 frames per second every second call is skipped, so one sample is
// taken per sensor frame.
bool skip_call(const lfd_obj* state)
{
    // Counts at both rates; after a restart the first call is used, the second skipped at 30
    // frames per second, and so on.
    const int old = data_collection_counter++;
    return (old & 1) && state->sensor_fps == 30;
}

void check_framecounter(int slot, uint32_t frame_counter, const char* name, int expected)
{
    if (slot == 0) {
        lfd_common_debug(2, "%s: Start collection from %d frames, framecounter:%d\n", name, expected,
                         static_cast<int>(frame_counter));
        fc0 = frame_counter;
    } else if (slot == LFD_SLOTS - 1) {
        lfd_common_debug(2, "%s: End collection, framecounter:%d\n", name, static_cast<int>(frame_counter));
        const uint32_t difference = frame_counter - fc0;
        // A counter that wrapped or restarted gives no usable difference and is passed over. The
        // message limit holds for the whole run, not per series, and a series with gaps is still
        // analysed.
        if (frame_counter > fc0 && difference != static_cast<uint32_t>(expected) && missed_messages < MISSED_MESSAGES) {
            ++missed_messages;
            lfd_common_debug(1, "lfd: Missed %d frames during statistics collection (start=%d, end=%d)\n",
                             static_cast<int>(difference) - expected, static_cast<int>(fc0),
                             static_cast<int>(frame_counter));
        }
    }
}

int expected_frames(const lfd_obj* state)
{
    // 32 samples span 31 intervals, and at 30 frames per second the counter is expected to advance
    // by two per sample: 31 * 2 = 62.
    return state->sensor_fps == 30 ? 62 : 31;
}

grid_section row_region(int row)
{
    return {0, row, wbstat_get_grid_width(), 1};
}

// d[n] = x[n] - x[n + 1], d[31] = 0, in place, for every row.
void difference(lfd_obj* state)
{
    for (int r = 0; r < LFD_ROWS; ++r) {
        // Must run upwards: slot n + 1 still has to hold its sample when slot n is overwritten.
        // Steady brightness cancels out, so 100, 100, 103 begins 0, -3.
        for (int n = 0; n < LFD_SLOTS - 1; ++n)
            state->stats[n][r] = state->stats[n][r] - state->stats[n + 1][r];
        state->stats[LFD_SLOTS - 1][r] = 0;
    }
}

bool row_band(lfd_obj* state, int row)
{
    int32_t d[LFD_SLOTS];
    for (int n = 0; n < LFD_SLOTS; ++n)
        d[n] = static_cast<int32_t>(state->stats[n][row]);
    return lfd_row_band(d, state->spectrum[row]) != 0;
}

} // namespace

extern "C" {

uint8_t lfd_get_sensor_fps(void)
{
    return sensor_is_frontend_30p_enabled() ? 30 : 60;
}

void lfd_restart_collection(lfd_obj* state)
{
    state->slot = 0;
    state->skip_count = 0;
    // Held for the whole series, so that skipping and the expected frame count stay consistent
    // while it is collected.
    state->sensor_fps = lfd_get_sensor_fps();
    data_collection_counter = 0;
}

void lfd_collect(lfd_obj* state)
{
    if (skip_call(state))
        return;
    // Lets four usable calls pass after a restart: the first sample comes with the fifth call at
    // 60 frames per second and with the ninth at 30.
    if (state->skip_count < SKIPPED_CALLS) {
        ++state->skip_count;
        return;
    }
    if (state->slot >= LFD_SLOTS)
        return;
    grid_section regions[LFD_ROWS];
    for (int i = 0; i < LFD_ROWS; ++i)
        regions[i] = row_region(FIRST_ROW + i);
    wbstat_cell out[LFD_ROWS * AAA_NUM_SENSORS];
    uint32_t frame_counter = 0;
    if (wbstat_get_wbstats(LFD_ROWS, regions, out, &frame_counter) != 0) {
        state->error = ERR_READ_RGB;
        return;
    }
    for (int i = 0; i < LFD_ROWS; ++i)
        state->stats[state->slot][i] = out[i * AAA_NUM_SENSORS].green;
    check_framecounter(state->slot, frame_counter, "lfd_get_stats", expected_frames(state));
    if (++state->slot > LFD_SLOTS - 1) {
        // A cleared series has an empty spectrum, so detection finds no flicker in it and the pass
        // counts as negative.
        const uint8_t fps = lfd_get_sensor_fps();
        // Samples of two frame rates make no series.
        if (fps != state->sensor_fps)
            std::memset(state->stats, 0, sizeof state->stats);
        state->sensor_fps = fps;
    }
}

// Leaves out the initial skipping of lfd_collect, and like it keeps the slot when a read fails, so
// the same slot is tried again.
void lfd_collect_lite(lfd_obj* state)
{
    if (skip_call(state) || state->slot >= LFD_SLOTS)
        return;
    const grid_section region = row_region(LITE_ROW);
    wbstat_cell out[AAA_NUM_SENSORS];
    uint32_t frame_counter = 0;
    if (wbstat_get_wbstat(&region, out, &frame_counter) != 0) {
        state->error = ERR_READ_RGB;
        return;
    }
    state->stats[state->slot][0] = out[0].green;
    check_framecounter(state->slot, frame_counter, "lfd_get_lite_stats", expected_frames(state));
    ++state->slot;
}

// Tells whether the strongest bin lies in the flicker band and, with its two neighbours, holds
// about half of the total power. The spectrum is left in the caller's array.
int lfd_row_band(const int32_t d[LFD_SLOTS], uint32_t spectrum[LFD_BINS])
{
    uint64_t total = 0;
    int peak = 0;
    for (int k = 0; k < LFD_BINS; ++k) {
        double re = 0, im = 0;
        for (int n = 0; n < LFD_SLOTS; ++n) {
            const double angle = -2.0 * M_PI * k * n / LFD_SLOTS;
            re += d[n] * std::cos(angle);
            im += d[n] * std::sin(angle);
        }
        const double power = re * re + im * im;
        // A series of wild values must not overflow the bin.
        spectrum[k] = power >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(power);
        total += spectrum[k];
        // On equal power the lower bin stays the peak, so an all-zero series has its peak at bin 0
        // and returns below, before the division by total.
        if (spectrum[k] > spectrum[peak])
            peak = k;
    }
    if (peak < BAND_LOW || peak > BAND_HIGH)
        return 0;
    // Added in 64 bits because three full bins exceed 32. The neighbours are needed since a
    // frequency between two bins spreads over both.
    const float band = static_cast<float>(uint64_t{spectrum[peak - 1]} + spectrum[peak] + spectrum[peak + 1]);
    // Rounded to whole percent: 495 of 1000 gives 50 and passes, 494 gives 49 and does not.
    const auto share = static_cast<unsigned>(band * 100.0f / static_cast<float>(total) + 0.5f);
    return share > BAND_SHARE;
}

int lfd_auto_detection(lfd_obj* state)
{
    // Works in place, so a second call on the same series would test differences of differences.
    difference(state);
    int bands = 0;
    for (int r = 0; r < LFD_ROWS; ++r)
        bands += row_band(state, r);
    lfd_common_debug(2, "%d bands out of %d bins detected\n", bands, LFD_ROWS);
    return bands;
}

int lfd_monitor_detection(lfd_obj* state)
{
    difference(state);
    // Column 0 is where lfd_collect_lite stores its row; the other columns are differenced too,
    // but not tested.
    return row_band(state, 0);
}

} // extern "C"
