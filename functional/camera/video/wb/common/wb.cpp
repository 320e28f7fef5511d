// The white-balance state machine: measure every frame, adopt a new colour
// temperature at once when the light changes a lot, walk towards it when it
// is far, and follow small differences only after they have lasted.
#include <cstdlib>

#include "wb/wb.h"

// Reads ops and debug through wb, so the pointer must be non-null; the public functions test it
// before they print. The debug flag travels with each message.
#define WB_PRINT(wb, ...) (wb)->ops->debug_print((wb)->debug, __VA_ARGS__)

namespace {

// The running mean of the measured index during a fine change.
float fine_average = 0.0f;

// Limits in kelvin, both accepted. Within them (kelvin - 4000) / 100 + 80 gives a valid table
// index, 80 to 110; below 4000 K the entries are 25 K apart and the formula would not fit.
constexpr int WHITEPOINT_MIN = 4000;
constexpr int WHITEPOINT_MAX = 7000;
constexpr int ZOOM_LIMIT_MIN = 5001;
constexpr int ZOOM_LIMIT_MAX = 7999;
// compute_total_color_matrix divides the tint by 2500, so the limit of 5 moves the target white by
// at most 0.002 in x and in y.
constexpr int TINT_LIMIT = 5;
// Counted in table entries, not kelvin: four entries are 100 K below 4000 K but 400 K above it.
constexpr int FAR_ENTRIES = 4;

// Maps the manual index to a table entry and, if that entry is new or an update is pending,
// recomputes the white and the matrices and writes them. wb_init uses it for the first write,
// wb_task for each frame in WB_MANUAL.
int manual_step(wb_state* wb)
{
    const int manual = wb->manual_index < WB_MAX_MANUAL_INDEX ? wb->manual_index : WB_MAX_MANUAL_INDEX;
    const int mapped = manual_index_map[manual < 0 ? 0 : manual];
    wb->manual_table_index = mapped;
    if (mapped == wb->current_index && !wb->update_needed)
        return 0;
    wb->update_needed = false;
    WB_PRINT(wb, "Forced color temperature %dK\n", get_table_color_temp(mapped));
    wb->current_index = mapped;
    // The answer selects a message and nothing more here, because the full write follows in either
    // case. In automatic mode the same answer forces a write, see decide.
    if (wb->ops->get_black_offset(wb))
        WB_PRINT(wb, "Black Current Offset has changed\n");
    if (compute_current_temp_xyz(wb, mapped) < 0) {
        WB_PRINT(wb, "Error in computing normalized xyz of the wp based on manual temp index (%d)\n", mapped);
        return -1;
    }
    if (compute_total_color_matrix(wb) < 0) {
        WB_PRINT(wb, "Error in calculating color matrices\n");
        return -1;
    }
    if (wb->ops->update(wb) < 0) {
        WB_PRINT(wb, "Setting manual index failed\n");
        return -1;
    }
    return 0;
}

int auto_failed(wb_state* wb)
{
    WB_PRINT(wb, "Error in auto white balance\n");
    return -1;
}

// Steps 3a-3f of the task: a new measurement. 1 when the step is done
// without one (zoom beyond the limit), 0 measured, -1 failed.
int measure(wb_state* wb)
{
    // Beyond the zoom limit the last balance stays in place. A pending update still goes through,
    // so a changed setting is not held up by the zoom position.
    if (wb->ops->zoom_position_exceeds_limit(wb) && !wb->update_needed) {
        wb->saved_state = wb->state;
        return 1;
    }
    // A pending update makes sensor_count calls in this one frame, where an ordinary frame makes a
    // single call. The first failing call ends the measurement.
    const unsigned calls = wb->update_needed ? wb->sensor_count : 1;
    for (unsigned i = 0; i < calls; ++i)
        if (wb->ops->get_smart_stat_wp_rgb(wb) < 0) {
            WB_PRINT(wb, "Error in computing smart stat rgb white point\n");
            return auto_failed(wb);
        }
    if (wb->ops->check_rgb_threshold(wb) < 0) {
        const float* rgb = wb->sensors[0]->sel_rgb;
        WB_PRINT(wb, "RGB value too low: %.3f  %.3f  %.3f\n", rgb[0], rgb[1], rgb[2]);
        return auto_failed(wb);
    }
    // The next three stages depend on their order: this one turns the RGB readings into xyz,
    // compute_measured_wp picks or averages those into measured_wp, and compute_color_temp finds
    // measured_index and dsqr for it.
    if (compute_smartstat_xyz(wb) < 0) {
        WB_PRINT(wb, "Error in computing smart stat xyz white point\n");
        return auto_failed(wb);
    }
    if (compute_measured_wp(wb) < 0)
        WB_PRINT(wb, "Error in computing the white point\n");
    if (compute_color_temp(wb) < 0) {
        WB_PRINT(wb, "Error in CCT estimation\n");
        return auto_failed(wb);
    }
    return 0;
}

// Jumps straight to the measurement. With target and current index equal, compute_current_temp_xyz
// sees one remaining step and covers the whole distance at once.
void adopt(wb_state* wb)
{
    wb->fine_count = wb->adjust_count = 0;
    wb->target_index = wb->current_index = wb->measured_index;
    wb->state = WB_AUTO_IDLE;
}

// The fine change of WB_AUTO_IDLE: 1 with `index` to apply, 0 when nothing
// is written this frame.
int fine_change(wb_state* wb, int* index)
{
    // fine_count is a signed run length: positive while the measurement stays above the current
    // index, negative while it stays below. A frame on the other side sets it back to 0, so
    // flicker around the current value never adds up to a change.
    const int m = wb->measured_index;
    const int c = wb->current_index;
    const int k = wb->fine_count;
    // Five or more entries away is no longer a fine change. This frame only switches the state;
    // the walk begins with the next one.
    if (std::abs(m - c) > FAR_ENTRIES) {
        wb->state = wb->saved_state = WB_AUTO_ADJUST;
        return 0;
    }
    int n = 0;
    if (m == c) {
        wb->fine_count = wb->adjust_count = 0;
    } else {
        const float run = static_cast<float>(std::abs(k));
        // With k = 0 the old mean has weight 0, so a new run needs no reset of fine_average.
        // Measurements 42, 43, 42 against a current index of 40 give means of 42, 42.5 and 42.33
        // and raise fine_count to 3.
        fine_average = (static_cast<float>(m) + run * fine_average) / (run + 1);
        if (m > c)
            wb->fine_count = k < 0 ? 0 : k + 1;
        else
            wb->fine_count = k > 0 ? 0 : k - 1;
        n = std::abs(wb->fine_count);
    }
    if (n < wb->fine_frames) {
        wb->saved_state = wb->state;
        return 0;
    }
    wb->fine_count = wb->adjust_count = 0;
    // The cast drops the fraction, and more than half rounds up: 42.33 and 42.5 give 42, 42.6
    // gives 43.
    int r = static_cast<int>(fine_average);
    if (fine_average - static_cast<float>(r) > 0.5f)
        r += 1;
    wb->target_index = wb->current_index = r;
    *index = r;
    return 1;
}

// What the adjustment writes this frame: 1 with `index`, 0 nothing.
int decide(wb_state* wb, int* index)
{
    // Tested before everything else: the current entry is written again without touching state or
    // counters. A pending update keeps its flag here and is handled in a later frame.
    if (wb->ops->get_black_offset(wb)) {
        WB_PRINT(wb, "Black Current Offset has changed, forced WB readjustment\n");
        *index = wb->current_index;
        return 1;
    }
    // Skips both the fine-change wait and the walk, whatever the state was, and continues from
    // WB_AUTO_IDLE.
    if (wb->update_needed) {
        wb->update_needed = false;
        adopt(wb);
        *index = wb->measured_index;
        return 1;
    }
    switch (wb->state) {
    case WB_AUTO_START:
        adopt(wb);
        *index = wb->measured_index;
        return 1;
    case WB_AUTO_IDLE: return fine_change(wb, index);
    case WB_AUTO_ADJUST:
        // The target is refreshed in each frame, so the walk follows a light that is still
        // changing and may turn round.
        wb->target_index = wb->measured_index;
        if (wb->measured_index == wb->current_index) {
            wb->state = WB_AUTO_IDLE;
            wb->saved_state = wb->state;
            return 0;
        }
        // The comparison includes equality, so adjust_frames + 1 frames pass between writes. With
        // adjust_frames = 3 the counter goes from 0 to 4 in four waiting frames, and the fifth
        // makes the step.
        if (wb->adjust_count <= wb->adjust_frames) {
            wb->adjust_count += 1;
            wb->saved_state = wb->state;
            return 0;
        }
        // One table entry per write, up or down. Equality was ruled out above, so the index can't
        // step past the measurement.
        wb->current_index += wb->measured_index > wb->current_index ? 1 : -1;
        wb->adjust_count = wb->fine_count = 0;
        *index = wb->current_index;
        return 1;
    default: wb->saved_state = wb->state; return 0;
    }
}

// The fields a step may change before it writes, kept so that a failed
// write leaves the adjustment where it was.
struct Progress {
    int state, fine_count, adjust_count, target_index, current_index;
};

Progress progress_of(const wb_state* wb)
{
    return {wb->state, wb->fine_count, wb->adjust_count, wb->target_index, wb->current_index};
}

void restore_progress(wb_state* wb, const Progress& p)
{
    wb->state = p.state;
    wb->fine_count = p.fine_count;
    wb->adjust_count = p.adjust_count;
    wb->target_index = p.target_index;
    wb->current_index = p.current_index;
}

// Runs the white, the matrices and the hardware write in that order, each needing the one before,
// and stops at the first failure. Going back to `before` lets the next frame decide again from the
// same counters and index.
int apply(wb_state* wb, int index, const Progress& before)
{
    const char* failure = nullptr;
    if (compute_current_temp_xyz(wb, index) < 0)
        failure = "Error in computing normalized xyz of current wp\n";
    else if (compute_total_color_matrix(wb) < 0)
        failure = "Error in calculating color matrices\n";
    else if (wb->ops->update(wb) < 0)
        failure = "Error in updatig color matrix\n";
    if (failure) {
        // Passed through "%s" so that the text itself is never read as a format.
        WB_PRINT(wb, "%s", failure);
        restore_progress(wb, before);
        return auto_failed(wb);
    }
    // Recorded only after a successful write, so a state whose write failed isn't the one kept for
    // wb_resume.
    wb->saved_state = wb->state;
    return 0;
}

void stop_adjusting(wb_state* wb)
{
    // saved_state has to be copied before state changes; otherwise wb_resume would return to
    // WB_STOP.
    wb->ops->save(wb);
    wb->saved_state = wb->state;
    wb->state = WB_STOP;
}

// The format must take one int, six floating-point values, one int and a double, in that order.
// The index is clamped before its lookup, so an out-of-range candidate can still be printed.
void print_candidate(const wb_state* wb, const char* format, int sensor, const float xyz[3], const float rgb[3],
                     int index, double dsqr)
{
    WB_PRINT(wb, format, sensor, xyz[0], xyz[1], xyz[2], rgb[0], rgb[1], rgb[2], wb_index_temperature(index), dsqr);
}

} // namespace

extern "C" {

// Indexed by the numeric state, so the order must follow the values of the WB_ state constants,
// and the bound in wb_state_name must follow the length.
const char* const wb_state_strings[5] = {"WB_MANUAL", "WB_STOP", "WB_AUTO_START", "WB_AUTO_IDLE", "WB_AUTO_ADJUST"};

const char* wb_state_name(int state)
{
    return state >= 0 && state < 5 ? wb_state_strings[state] : "Unknown";
}

wb_state* wb_init(const wb_backend_ops* ops)
{
    // Zeroed memory leaves the pipeline and sensor pointers null, which lets wb_exit free a partly
    // built state, as free ignores null.
    auto* wb = static_cast<wb_state*>(std::calloc(1, sizeof(wb_state)));
    if (!wb)
        return nullptr;
    wb->mode = WB_MODE_AUTO;
    bool allocated = true;
    // The allocation stands on the left of && so that it runs even after an earlier one has
    // failed; swapped, the first failure would skip the rest.
    for (auto*& ipp : wb->ipps)
        allocated = (ipp = static_cast<wb_ipp_data*>(std::calloc(1, sizeof(wb_ipp_data)))) && allocated;
    for (auto*& sensor : wb->sensors)
        allocated = (sensor = static_cast<wb_sensor_data*>(std::calloc(1, sizeof(wb_sensor_data)))) && allocated;
    if (!allocated)
        return wb_exit(wb);
    wb->ops = ops;
    // Runs on an otherwise zeroed state with the mode already set. Fields assigned below replace
    // whatever the backend put in them.
    ops->init(wb);
    wb->error = WB_ERROR_NONE;
    wb->state = WB_AUTO_START;
    wb->max_manual_index = WB_MAX_MANUAL_INDEX;
    // manual_index_map[12] is 43, so the first white written is that of 3075 K.
    wb->manual_index = 12;
    wb->zoom_limit = 5500;
    float brad[9];
    // Mbrad is stored by rows while the matrix helpers work by columns, so it is transposed going
    // in: Mbrad[1], row 0 column 1, becomes brad[3]. The inverse is transposed back below.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            brad[3 * c + r] = Mbrad[3 * r + c];
    float inverse[9];
    if (wb_matrix_inverse(brad, inverse) == 0)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                wb->inv_bradford[3 * r + c] = inverse[3 * c + r];
    // Must follow the inverse Bradford matrix, which the colour matrices need. Its result is not
    // passed on, so a failed first write still returns the state.
    manual_step(wb);
    return wb;
}

// Accepts null and a partly allocated state, and returns null in every case so that a caller can
// clear its pointer in the same statement. The backend is not called.
wb_state* wb_exit(wb_state* wb)
{
    if (!wb)
        return nullptr;
    for (auto* ipp : wb->ipps)
        std::free(ipp);
    for (auto* sensor : wb->sensors)
        std::free(sensor);
    std::free(wb);
    return nullptr;
}

// One frame of work. The state, not the mode, chooses between the manual path and the path
// measure, decide, apply. A frame that needs no write returns 0, just like one that wrote
// successfully.
int wb_task(wb_state* wb)
{
    if (!wb)
        return -1;
    wb->ops->get_slected_sensors(wb);
    if (wb->state == WB_MANUAL) {
        if (manual_step(wb) < 0) {
            WB_PRINT(wb, "Error in manual white balance\n");
            return -1;
        }
        wb->saved_state = wb->state;
        return 0;
    }
    const int measured = measure(wb);
    if (measured != 0)
        return measured > 0 ? 0 : -1;
    // Taken before decide, which already moves the indexes, counters and state.
    const Progress before = progress_of(wb);
    int index = 0;
    if (!decide(wb, &index))
        return 0;
    return apply(wb, index, before);
}

int wb_get_mode(wb_state* wb)
{
    return wb ? wb->mode : 0;
}

int wb_set_mode(wb_state* wb, int mode)
{
    // The cast turns a negative mode into a huge unsigned value, so one comparison rejects both
    // ends.
    if (!wb || static_cast<unsigned>(mode) > WB_MODE_BYPASS)
        return -1;
    switch (mode) {
    case WB_MODE_AUTO: return wb_set_auto_mode(wb);
    case WB_MODE_MANUAL: return wb_set_manual_mode(wb);
    default: return wb_bypass(wb);
    }
}

int wb_set_auto_mode(wb_state* wb)
{
    if (!wb)
        return -1;
    wb->update_needed = true;
    wb->mode = WB_MODE_AUTO;
    // A running adjustment keeps its state; the flag set above is enough to make the next
    // measurement count at once.
    if (wb->state == WB_MANUAL || wb->state == WB_STOP)
        wb->state = WB_AUTO_START;
    return 0;
}

int wb_set_manual_mode(wb_state* wb)
{
    if (!wb)
        return -1;
    wb->state = WB_MANUAL;
    wb->mode = WB_MODE_MANUAL;
    // Forces manual_step to write even when the mapped entry equals the current one.
    wb->update_needed = true;
    return 0;
}

int wb_bypass(wb_state* wb)
{
    if (!wb)
        return -1;
    stop_adjusting(wb);
    wb->mode = WB_MODE_BYPASS;
    wb->ops->bypass();
    return 0;
}

int wb_stop(wb_state* wb)
{
    if (!wb)
        return -1;
    stop_adjusting(wb);
    return 0;
}

int wb_resume(wb_state* wb)
{
    if (!wb)
        return -1;
    // The backend restores its side first; only then does the saved state let wb_task act again.
    wb->ops->restore(wb);
    wb->state = wb->saved_state;
    return 0;
}

wb_state* wb_debug_on(wb_state* wb)
{
    if (wb)
        wb->debug = true;
    return wb;
}

wb_state* wb_debug_off(wb_state* wb)
{
    if (wb)
        wb->debug = false;
    return wb;
}

// Stores the index and nothing else. It reaches the hardware when wb_task next runs manual_step in
// WB_MANUAL.
int wb_set_manual_index(wb_state* wb, int index)
{
    if (!wb)
        return -1;
    WB_PRINT(wb, "wb_set_manual_index input(%d)\n", index);
    if (index < 0 || index > wb->max_manual_index) {
        WB_PRINT(wb, "Unsupported color temperature index(%d)\n", index);
        return -1;
    }
    wb->manual_index = index;
    return 0;
}

// Works in two walks: kelvin to the nearest table entry, then that entry to the nearest manual
// index. For 5000 K the entry is 90; manual index 3 maps to 91 and is nearest, so 5100 K is what
// gets selected.
int wb_set_temperature(wb_state* wb, int kelvin)
{
    if (!wb)
        return 0;
    // In 64 bits: any kelvin the console passes has a distance.
    auto distance = [kelvin](int table) { return std::llabs(static_cast<long long>(kelvin) - table); };
    int index = 0;
    // The table ascends, so the distance falls and then rises, and the walk may stop at the first
    // entry that is no nearer. On a tie the lower one stays: 4050 K gives 4000 K.
    while (index + 1 < get_table_color_temp_size() &&
           distance(get_table_color_temp(index + 1)) < distance(get_table_color_temp(index)))
        ++index;
    int manual = 0;
    while (manual + 1 <= WB_MAX_MANUAL_INDEX &&
           std::abs(manual_index_map[manual + 1] - index) < std::abs(manual_index_map[manual] - index))
        ++manual;
    return wb_set_manual_index(wb, manual);
}

int wb_get_manual_index(wb_state* wb)
{
    return wb ? wb->manual_index : 0;
}

int wb_get_maximum_index(wb_state* wb)
{
    return wb ? wb->max_manual_index : 0;
}

int wb_get_current_index(wb_state* wb)
{
    if (!wb)
        return 0;
    const int last = get_table_color_temp_size() - 1;
    return wb->current_index > last ? last : wb->current_index;
}

int wb_get_temperature(wb_state* wb)
{
    return wb ? wb_index_temperature(wb_get_current_index(wb)) : 0;
}

int wb_set_whitepoint(wb_state* wb, int kelvin)
{
    if (!wb)
        return -1;
    WB_PRINT(wb, "wb_set_whitepoint input(%d)\n", kelvin);
    // 0 is accepted as "no fixed whitepoint"; in automatic mode the target then follows the
    // current temperature.
    if (kelvin != 0 && (kelvin < WHITEPOINT_MIN || kelvin > WHITEPOINT_MAX)) {
        WB_PRINT(wb, "Unsupported whitepoint(%d)\n", kelvin);
        return -1;
    }
    wb->whitepoint = kelvin;
    wb->update_needed = true;
    return 0;
}

int wb_get_whitepoint(wb_state* wb)
{
    return wb ? wb->whitepoint : 0;
}

int wb_get_whitepoint_range(wb_state* wb, int* min_out, int* max_out)
{
    if (!wb)
        return -1;
    *min_out = WHITEPOINT_MIN;
    *max_out = WHITEPOINT_MAX;
    return 0;
}

int wb_set_smart(wb_state* wb, int mask)
{
    if (!wb)
        return -1;
    WB_PRINT(wb, "wb_set_smart input(%d)\n", mask);
    if (static_cast<unsigned>(mask) > WB_SMART_MASK) {
        WB_PRINT(wb, "Unsupported smart(%d)\n", mask);
        return -1;
    }
    wb->smart = mask;
    // In bypass the mask is stored without raising the flag, since a pending update would make
    // wb_task adopt a measurement and leave WB_STOP.
    if (wb->mode != WB_MODE_BYPASS)
        wb->update_needed = true;
    return 0;
}

int wb_get_smart(wb_state* wb)
{
    return wb ? wb->smart : 0;
}

int wb_set_manual_tint(wb_state* wb, int sensor, int tint)
{
    if (!wb)
        return -1;
    WB_PRINT(wb, "wb_set_manual_tint sensor(%d) input(%d)\n", sensor, tint);
    if (tint < -TINT_LIMIT || tint > TINT_LIMIT) {
        WB_PRINT(wb, "Unsupported tint value(%d)\n", tint);
        return -1;
    }
    // The sign is tested first, so the cast to the unsigned type of sensor_count is harmless.
    if (sensor < 0 || static_cast<unsigned>(sensor) >= wb->sensor_count)
        return -1;
    wb->sensors[sensor]->tint = tint;
    if (wb->mode != WB_MODE_BYPASS)
        wb->update_needed = true;
    return 0;
}

int wb_set_color_matrix(wb_state* wb, int sensor, int index)
{
    if (!wb)
        return -1;
    return wb->ops->set_color_matrix(wb, sensor, index);
}

int wb_get_color_matrix_index(wb_state* wb, int sensor)
{
    if (!wb || wb->sensor_count == 0)
        return 0;
    // A negative sensor becomes a huge unsigned value and, like one that is too large, reads the
    // last sensor. The test for zero sensors above keeps this from becoming -1.
    if (static_cast<unsigned>(sensor) >= wb->sensor_count)
        sensor = static_cast<int>(wb->sensor_count) - 1;
    return wb->sensors[sensor]->matrix_index;
}

int wb_set_zoom_limit(wb_state* wb, int value)
{
    if (!wb)
        return -1;
    WB_PRINT(wb, "wb_zoom_limit input(%d)\n", value);
    if (value < ZOOM_LIMIT_MIN || value > ZOOM_LIMIT_MAX) {
        WB_PRINT(wb, "Unsupported value(%d)\n", value);
        return -1;
    }
    // Raises no update: the new limit counts from the next time the backend compares the zoom
    // position.
    wb->zoom_limit = value;
    return 0;
}

int wb_get_zoom_limit(wb_state* wb)
{
    return wb ? wb->zoom_limit : 0;
}

wb_state* wb_info(wb_state* wb)
{
    if (!wb)
        return wb;
    // The report goes through the debug printer, so debug is forced on for its duration and put
    // back at the end. The "Debug" line shows this saved value, not the forced one.
    const bool debug = wb->debug;
    wb->debug = true;
    WB_PRINT(wb, "White Balance\n");
    WB_PRINT(wb, "%d Image Pipeline(s), %d Sensor(S)\n", wb->ipp_count, wb->sensor_count);
    WB_PRINT(wb, "State: %d (%s) %s (0x%x)\n", wb->state, wb_state_name(wb->state), wb->smart ? "(SMART)" : "",
             wb->smart);
    WB_PRINT(wb, "Error: %d\n", wb->error);
    WB_PRINT(wb, "Debug: %s\n", debug ? "On" : "Off");
    WB_PRINT(wb, "Manual White Balance Index: %d, temp: %dK\n", wb->manual_index,
             wb_index_temperature(wb->manual_table_index));
    const float* c = wb->current_wp;
    const float* m = wb->measured_wp;
    WB_PRINT(wb, "Current Whitepoint XYZ :%.3f %.3f %.3f\n", c[0], c[1], c[2]);
    WB_PRINT(wb, "Measured Whitepoint XYZ:%.3f %.3f %.3f\n", m[0], m[1], m[2]);
    WB_PRINT(wb, "\nMeasured Whitepoint xyz %.3f %.3f %.3f %dK\n", m[0], m[1], m[2],
             wb_index_temperature(wb->measured_index));
    const unsigned n = wb->sensor_count;
    for (unsigned i = 0; i < n; ++i) {
        const wb_sensor_data* d = wb->sensors[i];
        print_candidate(wb, "Whitepoint GrayW Sensor %d: xyz %.3f %.3f %.3f RGB %.2f %.2f %.2f %dK dsqr:%f\n", i,
                        d->grayw_xyz, d->grayw_rgb, d->grayw_index, d->grayw_dsqr);
    }
    for (unsigned i = 0; i < n; ++i) {
        const wb_sensor_data* d = wb->sensors[i];
        print_candidate(wb, "Whitepoint Banan Sensor %d: xyz %.3f %.3f %.3f RGB %.2f %.2f %.2f %dK dsqr:%f\n", i,
                        d->banana_xyz, d->banana_rgb, d->banana_index, d->banana_dsqr);
    }
    for (unsigned i = 0; i < n; ++i) {
        const wb_sensor_data* d = wb->sensors[i];
        print_candidate(wb, "Whitepoint Max Sensor %d: xyz %.3f %.3f %.3f RGB %.2f %.2f %.2f %dK dsqr:%f\n", i,
                        d->max_xyz, d->max_rgb, d->max_index, d->max_dsqr);
    }
    for (unsigned i = 0; i < n; ++i) {
        const wb_sensor_data* d = wb->sensors[i];
        const float* x = d->overlap_xyz;
        const float* r = d->overlap_rgb;
        WB_PRINT(wb, "Whitepoint Overlap Sensor %d: xyz %.3f %.3f %.3f RGB %.2f %.2f %.2f %dK dxy %.4f %.4f N %d\n", i,
                 x[0], x[1], x[2], r[0], r[1], r[2], wb_index_temperature(d->overlap_index), d->dx, d->dy,
                 d->overlap_cells);
    }
    for (unsigned i = 0; i < n; ++i) {
        const wb_sensor_data* d = wb->sensors[i];
        const float* x = d->overlap2_xyz;
        const float* r = d->overlap2_rgb;
        WB_PRINT(wb, "Whitepoint Overlap2 Sensor %d: xyz %.3f %.3f %.3f RGB %.2f %.2f %.2f %dK N %d \n", i, x[0], x[1],
                 x[2], r[0], r[1], r[2], wb_index_temperature(d->overlap2_index), d->overlap2_cells);
    }
    for (unsigned i = 0; i < n; ++i) {
        const wb_sensor_data* d = wb->sensors[i];
        WB_PRINT(wb, "Sensor %d tint:%d dx:%.4f dy:%.4f RGB2XYZ matrix:%u\n", i, d->tint, d->dx, d->dy,
                 static_cast<unsigned>(d->matrix_index));
    }
    WB_PRINT(wb, "Digital Gain Matrix: %.04f, %.04f, %.04f\n", wb->dgain[0], wb->dgain[1], wb->dgain[2]);
    for (int k = 0; k < wb->ipp_count; ++k) {
        const wb_ipp_data* ipp = wb->ipps[k];
        WB_PRINT(wb, "\nIpp %d Sensor %d\n", k, ipp->sensor);
        WB_PRINT(wb, "Mtot:\n");
        // mtot is stored by columns, so each printed line is one column of the matrix, not a row.
        for (int row = 0; row < 3; ++row)
            WB_PRINT(wb, "%.04f  %.04f  %.04f  \n", ipp->mtot[3 * row], ipp->mtot[3 * row + 1], ipp->mtot[3 * row + 2]);
        WB_PRINT(wb, "Digital gains: R: %d  G:%d  B:%d\n", ipp->dgain_reg[0], ipp->dgain_reg[1], ipp->dgain_reg[2]);
        WB_PRINT(wb, "Black offsets: R: %d  G:%d  B:%d\n", ipp->black_reg[0], ipp->black_reg[1], ipp->black_reg[2]);
        WB_PRINT(wb, "IPP Color Matrix:\n");
        // The cast shows the 16-bit pattern: a coefficient of -1 would print as 65535.
        for (int row = 0; row < 3; ++row)
            WB_PRINT(wb, "%d  %d  %d  \n", static_cast<uint16_t>(ipp->cc_reg[3 * row]),
                     static_cast<uint16_t>(ipp->cc_reg[3 * row + 1]), static_cast<uint16_t>(ipp->cc_reg[3 * row + 2]));
    }
    wb->debug = debug;
    return wb;
}

} // extern "C"
