/*
 * Puts a process-wide interface over one white-balance state: wb_korvane_init creates it with the
 * backend table, and the other functions work on that shared pointer. Most of them just forward to
 * the wb_ function of the same name and return its result, passing the pointer on unchecked, so
 * they depend on init having been called. The functions that read the state themselves test for
 * null and answer with a neutral value.
 */
#include "wb_korvane/wb_korvane.h"

#include <cstddef>

#include "aaa-stats/aaa_stats.h"
#include "ipp/ipp.h"
#include "wb_korvane/wb_backend.h"

namespace {

// The one state behind this interface, null until init and replaced by whatever wb_exit returns on
// exit. There is no lock around it here.
wb_state* wb_obj = nullptr;

} // namespace

extern "C" {

wb_state* wb_korvane_init(void)
{
    wb_obj = wb_init(&korvane_wb_backend);
    return wb_obj;
}

void wb_korvane_exit(void)
{
    wb_obj = wb_exit(wb_obj);
}

int wb_korvane_task(void)
{
    // Comes before the task so that wb_task runs after the statistics have been synchronised.
    wbstat_sync();
    return wb_task(wb_obj);
}

// Fills the caller's array of three and returns the same pointer. Without a state the gains are
// 1.0, which leaves colours unchanged.
float* wb_korvane_get_dgain(float out[3])
{
    for (int c = 0; c < 3; ++c)
        out[c] = wb_obj ? wb_obj->dgain[c] : 1.0f;
    return out;
}

wb_state* wb_korvane_get_obj(void)
{
    return wb_obj;
}

int wb_korvane_is_diagnostics_on(void)
{
    return wb_obj && wb_obj->diagnostics;
}

void wb_korvane_show_diagnostics(int on)
{
    // The flag needs a state, but the overlay mode is set with or without one.
    if (wb_obj)
        wb_obj->diagnostics = on != 0;
    set_overlay_mode(on);
}

// Gives the map value of the sensor shown by pipeline 0, or 0 when there is no state or the cell
// is off the grid. The map runs column by column with the sensors interleaved, as the backend
// writes it.
int wb_korvane_get_smart_matrix_cell(int x, int y)
{
    if (!wb_obj || x < 0 || x >= WB_GRID_WIDTH || y < 0 || y >= WB_GRID_HEIGHT)
        return 0;
    const int sensor = wb_obj->ipps[0]->sensor;
    return whitebalsections[static_cast<size_t>((x * WB_GRID_HEIGHT + y) * WB_NUM_SENSORS + sensor)];
}

// A constant answer, the same as the backend's own zoom check gives.
int wb_korvane_zoom_position_exceeds_limit(void)
{
    return 0;
}

int wb_korvane_set_temperature(int kelvin)
{
    return wb_set_temperature(wb_obj, kelvin);
}
int wb_korvane_get_temperature(void)
{
    return wb_get_temperature(wb_obj);
}
int wb_korvane_set_manual_index(int index)
{
    return wb_set_manual_index(wb_obj, index);
}
int wb_korvane_get_manual_index(void)
{
    return wb_get_manual_index(wb_obj);
}
int wb_korvane_get_current_index(void)
{
    return wb_get_current_index(wb_obj);
}
int wb_korvane_get_maximum_index(void)
{
    return wb_get_maximum_index(wb_obj);
}
int wb_korvane_get_mode(void)
{
    return wb_get_mode(wb_obj);
}
int wb_korvane_set_mode(int mode)
{
    return wb_set_mode(wb_obj, mode);
}
int wb_korvane_set_auto_mode(void)
{
    return wb_set_auto_mode(wb_obj);
}
int wb_korvane_set_manual_mode(void)
{
    return wb_set_manual_mode(wb_obj);
}
int wb_korvane_bypass(void)
{
    return wb_bypass(wb_obj);
}
int wb_korvane_stop(void)
{
    return wb_stop(wb_obj);
}
int wb_korvane_resume(void)
{
    return wb_resume(wb_obj);
}
wb_state* wb_korvane_debug_on(void)
{
    return wb_debug_on(wb_obj);
}
wb_state* wb_korvane_debug_off(void)
{
    return wb_debug_off(wb_obj);
}
int wb_korvane_set_manual_tint(int sensor, int tint)
{
    return wb_set_manual_tint(wb_obj, sensor, tint);
}
int wb_korvane_set_whitepoint(int kelvin)
{
    return wb_set_whitepoint(wb_obj, kelvin);
}
int wb_korvane_get_whitepoint(void)
{
    return wb_get_whitepoint(wb_obj);
}
int wb_korvane_get_whitepoint_range(int* min_out, int* max_out)
{
    return wb_get_whitepoint_range(wb_obj, min_out, max_out);
}
int wb_korvane_set_smart(int mask)
{
    return wb_set_smart(wb_obj, mask);
}
int wb_korvane_get_smart(void)
{
    return wb_get_smart(wb_obj);
}
int wb_korvane_set_color_matrix(int sensor, int index)
{
    return wb_set_color_matrix(wb_obj, sensor, index);
}
int wb_korvane_get_color_matrix_index(int sensor)
{
    return wb_get_color_matrix_index(wb_obj, sensor);
}
wb_state* wb_korvane_info(void)
{
    return wb_info(wb_obj);
}
int wb_korvane_set_zoom_limit(int value)
{
    return wb_set_zoom_limit(wb_obj, value);
}
int wb_korvane_get_zoom_limit(void)
{
    return wb_get_zoom_limit(wb_obj);
}

} // extern "C"
