/*
 * Stands in for the statistics and the image pipelines behind the white-balance core. The core
 * calls these functions through the operations table; they read their inputs from one shared
 * FakeBackend and count pipeline writes and bypasses in it. A test sets the fake's chromaticity,
 * level or sensor selection, runs a step and reads the counters. The fake has to be reset between
 * tests because it outlives them.
 */
#include "fake_backend.h"

namespace wbtest {

namespace {

FakeBackend the_fake;

void init(wb_state* wb)
{
    wb->ipp_count = 2;
    wb->sensor_count = WB_NUM_SENSORS;
    wb->smart = WB_SMART_BB_TRACKING | WB_SMART_BANANA | WB_SMART_NO_OFFSETS;
    wb->fine_frames = 300;
    wb->adjust_frames = 3;
    wb->rgb_threshold = 16;
    wb->cct_min_index = 16;
    wb->cct_max_index = 109;
    for (float& g : wb->dgain)
        g = 1.0f;
    // Entries 0, 4 and 8 are the diagonal, so camera RGB and XYZ are the same numbers.
    for (wb_sensor_data* s : wb->sensors)
        for (int i = 0; i < 9; ++i)
            s->rgb2xyz[i] = s->xyz2rgb[i] = i % 4 == 0 ? 1.0f : 0.0f;
}

int set_color_matrix(wb_state*, int, int)
{
    return 0;
}
void bypass()
{
    ++the_fake.bypasses;
}
void save(wb_state*) {}
int update(wb_state* wb)
{
    ++the_fake.updates;
    the_fake.last_written_index = wb->current_index;
    return 0;
}
int restore(wb_state* wb)
{
    // A restore counts as a write too.
    return update(wb);
}
void debug_print(bool, const char*, ...) {}
int measure(wb_state* wb)
{
    const FakeBackend& f = the_fake;
    // XYZ from chromaticity with Y = level: X = Y * x / y and Z = Y * (1 - x - y) / y. The default
    // point at level 500 gives about 496, 500 and 308.
    const float rgb[3] = {f.level * f.x / f.y, f.level, f.level * (1 - f.x - f.y) / f.y};
    for (wb_sensor_data* s : wb->sensors)
        for (int i = 0; i < 3; ++i) {
            s->grayw_rgb[i] = s->banana_rgb[i] = s->max_rgb[i] = s->overlap_rgb[i] = rgb[i];
            s->banana_cells = 100;
        }
    return 0;
}
int check_threshold(wb_state* wb)
{
    for (float v : wb->sensors[0]->grayw_rgb)
        if (v < wb->rgb_threshold)
            return -1;
    return 0;
}
int black_offset(wb_state* wb)
{
    // The first call after creation sees the level for the first time.
    if (wb->black_offset == 0 || the_fake.black_changed) {
        wb->black_offset = 200;
        the_fake.black_changed = false;
        return 1;
    }
    return 0;
}
bool zoom(wb_state*)
{
    return false;
}
int selected(wb_state* wb)
{
    for (int k = 0; k < wb->ipp_count; ++k)
        if (wb->ipps[k]->sensor != the_fake.selected_sensor[k]) {
            // Like a real sensor switch, a changed selection asks the core for an update.
            wb->ipps[k]->sensor = the_fake.selected_sensor[k];
            wb->update_needed = true;
        }
    return 0;
}

} // namespace

const wb_backend_ops fake_backend_ops = {init,    set_color_matrix, bypass,       save,   restore, debug_print,
                                         measure, check_threshold,  black_offset, update, zoom,    selected};

void FakeBackend::measure_index(int index)
{
    x = get_xy_x(index);
    y = get_xy_y(index);
}

FakeBackend& fake()
{
    return the_fake;
}

void reset_fake()
{
    the_fake = FakeBackend{};
}

} // namespace wbtest
