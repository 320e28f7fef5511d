/*
 * Serves white-balance statistics: one red, green and blue word per grid cell and sensor, held in
 * three arrays behind the single `kind` object. wbstat_init sets that object up and wbstat_exit
 * takes it down, so the other calls belong between the two. Cells come out raw through kind.at or
 * kind.row, and the remaining functions loop over them to list a region or average it per sensor.
 */
#include "common.h"
#include "ipp/ipp.h"

namespace {

// The order must match the base address setters given to `kind`; ARRAYS, as the last enumerator,
// is the array count, 3.
enum { RED, GREEN, BLUE, ARRAYS };
aaa::Kind<ARRAYS> kind{K90305_SLOT_WBSTAT(0),
                       {iowrite_m00350_white_balance_statistics_base_address_red,
                        iowrite_m00350_white_balance_statistics_base_address_green,
                        iowrite_m00350_white_balance_statistics_base_address_blue}};

} // namespace

extern "C" {

void wbstat_init(void)
{
    kind.init();
    kind.enable();
}

void wbstat_exit(void)
{
    kind.exit();
}

int wbstat_sync(void)
{
    aaa::sync_pbuf(&kind.buffer, "wbstat_sync");
    return 0;
}

uint32_t wbstat_crc(void)
{
    return kind.crc("wbstat_sync");
}
uint32_t wbstat_sensor_crc(int sensor)
{
    return kind.sensor_crc(sensor, "wbstat_sync");
}

void wbstat_get_single_rgb(int x, int y, int sensor, wbstat_cell* out)
{
    out->red = kind.at(RED, x, y, sensor);
    out->green = kind.at(GREEN, x, y, sensor);
    out->blue = kind.at(BLUE, x, y, sensor);
}

void wbstat_get_sensor_rgb(int sensor, wbstat_cell* out)
{
    for (int y = 0; y < AAA_GRID_HEIGHT; ++y)
        for (int half = 0; half < 2; ++half) {
            // Fetches a row pointer per colour and half row, so the inner loop indexes memory
            // instead of calling kind.at per cell. `out` needs room for AAA_GRID_HEIGHT * 2 *
            // HALF_COLUMNS cells.
            const uint32_t* red = kind.row(RED, y, sensor, half);
            const uint32_t* green = kind.row(GREEN, y, sensor, half);
            const uint32_t* blue = kind.row(BLUE, y, sensor, half);
            for (int i = 0; i < aaa::HALF_COLUMNS; ++i)
                *out++ = {red[i], green[i], blue[i]};
        }
}

int wbstat_get_section_stat(const grid_section* r, wbstat_cell* out)
{
    // Callers check the region; an empty one would have no mean.
    if (r->width < 1 || r->height < 1)
        return -1;
    const uint32_t cells = static_cast<uint32_t>(r->width * r->height);
    for (int s = 0; s < AAA_NUM_SENSORS; ++s) {
        wbstat_cell sum{};
        for (int y = r->y; y < r->y + r->height; ++y)
            for (int x = r->x; x < r->x + r->width; ++x) {
                wbstat_cell c;
                wbstat_get_single_rgb(x, y, s, &c);
                // Shifting before adding keeps the sums small: a 32-bit reading leaves at most 20
                // bits, so 4096 cells still fit in 32 bits. Green drops one bit more, which halves
                // it: red 0x5000 and green 0xA000 both give 5.
                sum.red += c.red >> 12;
                sum.green += c.green >> 13;
                sum.blue += c.blue >> 12;
            }
        out[s] = {sum.red / cells, sum.green / cells, sum.blue / cells};
    }
    return 0;
}

int wbstat_get_wbstat(const grid_section* r, wbstat_cell* out, uint32_t* frame_counter)
{
    if (!aaa::region_valid(r))
        return -1;
    *frame_counter = get_frame_counter();
    return wbstat_get_section_stat(r, out);
}

// Takes one frame counter for the whole batch. An invalid region ends the loop with -1, leaving
// the results of the regions before it in `out`.
int wbstat_get_wbstats(int count, const grid_section* regions, wbstat_cell* out, uint32_t* frame_counter)
{
    *frame_counter = get_frame_counter();
    for (int i = 0; i < count; ++i) {
        if (!aaa::region_valid(&regions[i]))
            return -1;
        // Four cells per region, one for each sensor: region 2 starts at out[8].
        wbstat_get_section_stat(&regions[i], out + 4 * i);
    }
    return 0;
}

int wbstat_get_wb_values(const grid_section* r, wbstat_cell* out)
{
    if (!aaa::region_valid(r))
        return -1;
    // Sensors vary fastest, then columns, then rows, so one cell's readings from all sensors lie
    // side by side.
    for (int y = r->y; y < r->y + r->height; ++y)
        for (int x = r->x; x < r->x + r->width; ++x)
            for (int s = 0; s < AAA_NUM_SENSORS; ++s)
                wbstat_get_single_rgb(x, y, s, out++);
    return 0;
}

int wbstat_get_all_wb_values(wbstat_cell* out)
{
    const grid_section all{0, 0, AAA_GRID_WIDTH, AAA_GRID_HEIGHT};
    return wbstat_get_wb_values(&all, out);
}

int wbstat_get_all_wb_values_combined(wbstat_cell* out)
{
    for (int s = 0; s < AAA_NUM_SENSORS; ++s) {
        wbstat_cell sum{};
        for (int y = 0; y < AAA_GRID_HEIGHT; ++y)
            for (int x = 0; x < AAA_GRID_WIDTH; ++x) {
                wbstat_cell c;
                wbstat_get_single_rgb(x, y, s, &c);
                sum.red += c.red;
                sum.green += c.green;
                sum.blue += c.blue;
            }
        // Halves green through the divisor, as the section mean does by its shift. Red, green and
        // blue are not scaled down here, so results are about 4096 times those of
        // wbstat_get_section_stat.
        out[s] = {sum.red / AAA_GRID_CELLS, sum.green / (2 * AAA_GRID_CELLS), sum.blue / AAA_GRID_CELLS};
    }
    return 0;
}
}
