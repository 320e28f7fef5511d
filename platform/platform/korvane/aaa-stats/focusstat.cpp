/*
 * Reads the focus statistics as single cells or as means over a region, for one sensor or all
 * four. One file-wide `kind` holds the buffer between focusstat_init and focusstat_exit. The
 * public readers check the region first, because the helpers index and divide without checking; a
 * fresh frame needs focusstat_sync beforehand.
 */
#include "common.h"

namespace {

// The buffer holds lo-res before hi-res.
enum { LORES, HIRES, ARRAYS };
// The setters follow the enum, not the register offsets, where hi-res comes first.
aaa::Kind<ARRAYS> kind{K90305_SLOT_FOCUSSTAT(0),
                       {iowrite_m00349_focus_statistics_base_address_lores_value,
                        iowrite_m00349_focus_statistics_base_address_hires_value}};

void single(int x, int y, int sensor, focusstat* out)
{
    out->hires_value = kind.at(HIRES, x, y, sensor);
    out->lores_value = kind.at(LORES, x, y, sensor);
}

// The mean of a valid region of one sensor.
void sensor_average(int sensor, const grid_section* r, focusstat* out)
{
    const uint64_t cells = static_cast<uint64_t>(r->width * r->height);
    // The stored words are full 32-bit values, so two large cells could already overflow a 32-bit
    // sum. The mean rounds down and fits again.
    uint64_t hires = 0;
    uint64_t lores = 0;
    for (int y = r->y; y < r->y + r->height; ++y)
        for (int x = r->x; x < r->x + r->width; ++x) {
            focusstat c;
            single(x, y, sensor, &c);
            hires += c.hires_value;
            lores += c.lores_value;
        }
    *out = {static_cast<uint32_t>(hires / cells), static_cast<uint32_t>(lores / cells)};
}

} // namespace

extern "C" {

void focusstat_init(void)
{
    // Nothing is left to set between the two calls: init_3a has already written register 0x04 of
    // these blocks.
    kind.init();
    kind.enable();
}

void focusstat_exit(void)
{
    kind.exit();
}

int focusstat_sync(void)
{
    aaa::sync_pbuf(&kind.buffer, "focusstat_sync");
    return 0;
}

uint32_t focusstat_crc(void)
{
    return kind.crc("focusstat_sync");
}
uint32_t focusstat_sensor_crc(int sensor)
{
    return kind.sensor_crc(sensor, "focusstat_sync");
}

int focusstat_get_average(const grid_section* r, focusstat* out)
{
    if (!aaa::region_valid(r))
        return -1;
    for (int s = 0; s < AAA_NUM_SENSORS; ++s)
        sensor_average(s, r, &out[s]);
    return 0;
}

int focusstat_get_sensor_average(int sensor, const grid_section* r, focusstat* out)
{
    if (!aaa::region_valid(r) || static_cast<unsigned>(sensor) >= AAA_NUM_SENSORS)
        return -1;
    // Writes *out itself, unlike expstat_get_lightval_sensor, which writes out[sensor].
    sensor_average(sensor, r, out);
    return 0;
}

int focusstat_get_all(const grid_section* r, focusstat* out)
{
    if (!aaa::region_valid(r))
        return -1;
    for (int y = r->y; y < r->y + r->height; ++y)
        for (int x = r->x; x < r->x + r->width; ++x)
            for (int s = 0; s < AAA_NUM_SENSORS; ++s)
                single(x, y, s, out++);
    return 0;
}
}
