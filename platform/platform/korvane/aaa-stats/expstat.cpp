/*
 * Reads the exposure statistics: single cells, region summaries and the brightness of the whole
 * grid in percent. One file-wide `kind` owns the buffer and the array addresses, so expstat_init
 * must run before any reader and expstat_exit ends their use. The readers take whatever the
 * mapping holds and do not sync it themselves; only the CRC functions do.
 */
#include <cstring>

#include "common.h"

namespace {

enum { EXPOSURE_VALUE, MAX_VALUE, HIGHLIGHT, SATURATED, ARRAYS };
// Kind::init pairs setter number a with array number a, so the setters must keep the order of the
// enum. That order also fixes the buffer layout, and with it the CRC expected at start-up.
aaa::Kind<ARRAYS> kind{K90305_SLOT_EXPSTAT(0),
                       {iowrite_m00351_exposure_statistics_base_address_exposure_value,
                        iowrite_m00351_exposure_statistics_base_address_max_value,
                        iowrite_m00351_exposure_statistics_base_address_highlight_pixels,
                        iowrite_m00351_exposure_statistics_base_address_saturated_pixels}};

// A level above black in percent of the range above black.
float percent_above_black(int v, int black)
{
    // `black` must be below 1023, or the divisor is no longer positive. With black 50, level 61
    // gives 11 * 100 / 973, about 1.13.
    return v < black ? 0.0f
                     : static_cast<float>(static_cast<float>(v - black) * 100.0 / static_cast<float>(1023 - black));
}

} // namespace

extern "C" {

void expstat_init(void)
{
    kind.init();
    // Register 0x04 is set between init and enable, so no block starts without it.
    for (int b = 0; b < aaa::BLOCKS; ++b)
        iowrite32(kind.block(b), 0x04, 400);
    kind.enable();
}

void expstat_exit(void)
{
    kind.exit();
}

int expstat_sync(void)
{
    aaa::sync_pbuf(&kind.buffer, "expstat_sync");
    return 0;
}

uint32_t expstat_crc(void)
{
    return kind.crc("expstat_sync");
}
uint32_t expstat_sensor_crc(int sensor)
{
    return kind.sensor_crc(sensor, "expstat_sync");
}

// Checks neither coordinates nor sensor; callers must pass a cell inside the grid. The shift by 12
// divides by the 4096 pixels of a cell: a stored 245760 reads as 60.
void expstat_get_single_lightval(int x, int y, int sensor, expstat* out)
{
    out->exposure_value = kind.at(EXPOSURE_VALUE, x, y, sensor) >> 12;
    out->saturated_pixels = kind.at(SATURATED, x, y, sensor);
    out->highlight_pixels = kind.at(HIGHLIGHT, x, y, sensor);
    out->max_value = kind.at(MAX_VALUE, x, y, sensor);
}

int expstat_get_lightval_sensor(int sensor, const grid_section* r, expstat* out)
{
    // The cast turns a negative sensor number into a huge one, so one comparison refuses both
    // ends.
    if (!aaa::region_valid(r) || static_cast<unsigned>(sensor) > 3)
        return -1;
    expstat sum{};
    for (int y = r->y; y < r->y + r->height; ++y)
        for (int x = r->x; x < r->x + r->width; ++x) {
            expstat c;
            expstat_get_single_lightval(x, y, sensor, &c);
            sum.exposure_value += c.exposure_value;
            sum.saturated_pixels += c.saturated_pixels;
            sum.highlight_pixels += c.highlight_pixels;
            if (c.max_value > sum.max_value)
                sum.max_value = c.max_value;
        }
    // Only the exposure value is averaged, rounding down: cells of 60 and 61 give 60. The pixel
    // counts stay sums and max_value is the largest one. A valid region has at least one cell, so
    // the divisor is not zero.
    sum.exposure_value /= static_cast<uint32_t>(r->width * r->height);
    out[sensor] = sum;
    return 0;
}

int expstat_get_lightval(const grid_section* r, expstat* out)
{
    for (int s = 0; s < AAA_NUM_SENSORS; ++s)
        if (expstat_get_lightval_sensor(s, r, out) != 0)
            return -1;
    return 0;
}

int expstat_get_all_lightvals(const grid_section* r, expstat* out)
{
    if (!aaa::region_valid(r))
        return -1;
    // The sensors vary fastest: four records for one cell, then the next cell of the row.
    for (int y = r->y; y < r->y + r->height; ++y)
        for (int x = r->x; x < r->x + r->width; ++x)
            for (int s = 0; s < AAA_NUM_SENSORS; ++s)
                expstat_get_single_lightval(x, y, s, out++);
    return 0;
}

int expstat_get_all_averages(float* out, int black)
{
    // Runs every frame over every cell of the four sensors: the ten-bit
    // levels are converted once per call, larger ones as they come.
    constexpr int LEVELS = 1024;
    float percent[LEVELS];
    for (int v = 0; v < LEVELS; ++v)
        percent[v] = percent_above_black(v, black);
    // Here the sensor varies slowest. Reading the left half of a row and then the right one yields
    // columns 0 to 77 in order, although they come from two blocks.
    for (int s = 0; s < AAA_NUM_SENSORS; ++s)
        for (int y = 0; y < AAA_GRID_HEIGHT; ++y)
            for (int half = 0; half < 2; ++half) {
                const uint32_t* row = kind.row(EXPOSURE_VALUE, y, s, half);
                for (int i = 0; i < aaa::HALF_COLUMNS; ++i) {
                    const uint32_t v = row[i] >> 12;
                    *out++ = v < LEVELS ? percent[v] : percent_above_black(static_cast<int>(v), black);
                }
            }
    return 0;
}
}
