/*
 * Finds defective pixels of each sensor with the FPGA's calibration blocks, merges the lists of
 * the sensors into one and loads that into the correction blocks. Tables are kept per sensor,
 * split into an east and a west half, with one more record for the union. defpix_calibrate fills
 * them by measurement and defpix_use_saved_cal from a file; both then build the union, write it to
 * each pipeline and switch correction on. Calibration borrows the irises, gains, exposure mode and
 * sensor selection and puts them back at the end. The shared tables and registers call for one
 * operation at a time.
 */
#include "defpix/defpix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "eventlog/eventlog.h"
#include "fpga/fpga.h"
#include "ipp/ipp.h"
#include "ipp/ipp_regs.h"
#include "kvpath/regular_file.h"
#include "kvpath/replace_file.h"
#include "kvpath/sysroot.h"
#include "omvar_motor/omvar_motor.h"
#include "sensor/sensor.h"

namespace {

constexpr int MANUAL_EXPOSURE = 3;
constexpr unsigned IRIS_WAIT_MS = 3000;
constexpr unsigned INPUT_SWITCH_MS = 68;
constexpr unsigned PASS_TICK_MS = 34;
constexpr int CALIBRATION_MODE = 7;
constexpr int NOMINAL_VWINPOS = 243;
constexpr uint32_t EMPTY = 0xFFFFFFFF;

// One record per sensor, with the union behind them. Only the sensor records go to and come from
// the file.
defpix_record calibration_config[DEFPIX_SENSORS + 1];

// Stand in until an exposure module sets the callbacks, so calibration can call them without a
// check.
int null_get_mode(void)
{
    return 0;
}
void null_set_mode(int) {}

// Waits through the sensor module's sleep, the counterpart of the sensor_now_us clock used for
// timing here.
void sleep_ms(unsigned ms)
{
    sensor_sleep_us(static_cast<unsigned long>(ms) * 1000);
}

// Unused slots hold EMPTY, but readers go by `count` and not by this marker.
void empty_half(defpix_half* half)
{
    half->value_a = half->lower_count = half->value_b = half->upper_count = half->count = 0;
    for (uint32_t& entry : half->entries)
        entry = EMPTY;
}

void empty_record(defpix_record* record)
{
    empty_half(&record->east);
    empty_half(&record->west);
}

// Each half's blocks lie together in the group, so a block is found from the half's first index
// plus its place within the half.
k90305_block half_block(k90305_block* group, bool east, int block)
{
    return group[(east ? int{IPP_EAST} : int{IPP_WEST}) + block];
}

// Calibration uses the blocks of IPP 0 only, so a sensor must be selected there to be measured.
k90305_block calibration_block(bool east)
{
    return half_block(iomapbus() + K90305_SLOT_IPP(0), east, IPP_HALF_DEFPIX_CALIBRATION);
}

// Pipelines present in the design.
template <typename Fn>
void each_pipeline(Fn fn)
{
    const int count = ipp_count();
    for (int p = 0; p < count; ++p)
        fn(p, get_ipp(p));
}

// Changes one bit in both halves of each pipeline and leaves the others alone, because enable and
// overlay share this control register.
void set_correction_bit(uint32_t bit, int on)
{
    each_pipeline([&](int, k90305_block* group) {
        for (bool east : {false, true}) {
            k90305_block block = half_block(group, east, IPP_HALF_DEFPIX_CORRECTION);
            if (on)
                ioset32(block, DEFPIX_CORR_CONTROL, bit);
            else
                ioclear32(block, DEFPIX_CORR_CONTROL, bit);
        }
    });
}

// Gives 1 only if the bit is set in both halves of each pipeline; one clear bit makes it 0.
// Without pipelines the answer is 1.
int get_correction_bit(uint32_t bit)
{
    int all = 1;
    each_pipeline([&](int, k90305_block* group) {
        for (bool east : {false, true})
            if (!(ioread32(half_block(group, east, IPP_HALF_DEFPIX_CORRECTION), DEFPIX_CORR_CONTROL) & bit))
                all = 0;
    });
    return all;
}

// Input stages of IPP 0 to calibration (1) or back (0), east then west.
void switch_input_stages(uint32_t value)
{
    k90305_block* group = iomapbus() + K90305_SLOT_IPP(0);
    for (bool east : {true, false}) {
        k90305_block writer = half_block(group, east, IPP_HALF_TF_WRITER);
        k90305_block reader = half_block(group, east, IPP_HALF_TF_READER);
        // Reader and writer are stopped and given 68 ms, two ticks of 34 ms, before the input
        // changes, so the switch does not happen while they are enabled.
        ioclear32(reader, 0, TF_FRAME_ENABLE);
        ioclear32(writer, 0, TF_FRAME_ENABLE);
        sleep_ms(INPUT_SWITCH_MS);
        iowrite32(half_block(group, east, IPP_HALF_INPUT_STAGE), 0x0C, value);
        ioset32(reader, 0, TF_FRAME_ENABLE);
        ioset32(writer, 0, TF_FRAME_ENABLE);
    }
}

// Bounds `count` before the record is used, since the merging and loading loops index the entry
// tables by it.
bool counts_valid(const defpix_record& record)
{
    return record.east.count <= DEFPIX_MAX_ENTRIES && record.west.count <= DEFPIX_MAX_ENTRIES;
}

} // namespace

extern "C" {

// Called without a null check; a module that goes away should put back a working function, not
// null.
int (*defpix_exposure_get_mode_cb)(void) = null_get_mode;
void (*defpix_exposure_set_mode_cb)(int) = null_set_mode;

int defpix_reset(void)
{
    for (defpix_record& record : calibration_config)
        empty_record(&record);
    return 0;
}

// Refuses the index of the union as well, which has its own getter.
defpix_record* defpix_get_calibration(int i)
{
    return i >= 0 && i < DEFPIX_SENSORS ? &calibration_config[i] : nullptr;
}

defpix_record* defpix_get_calibration_union(void)
{
    return &calibration_config[DEFPIX_UNION];
}

int defpix_set_enable(int on)
{
    set_correction_bit(DEFPIX_CORR_ON, on);
    return 0;
}

int defpix_get_enable(void)
{
    return get_correction_bit(DEFPIX_CORR_ON);
}

int defpix_set_overlay_enable(int on)
{
    set_correction_bit(DEFPIX_CORR_OVERLAY, on);
    return 0;
}

int defpix_get_overlay_enable(void)
{
    return get_correction_bit(DEFPIX_CORR_OVERLAY);
}

// Merges four ascending lists into one ascending list and drops values found in more than one.
// From {3,7}, {3,9}, {} and {7} it makes {3,7,9}. Returns 0 if the result does not fit; `out` then
// holds the smallest DEFPIX_MAX_ENTRIES values. The lists must be sorted, because only the head of
// each is compared.
int take_half_union(const defpix_half* const sources[4], defpix_half* out)
{
    uint32_t next[4] = {};
    // A count past the table would read past the entries.
    uint32_t ends[4];
    for (int s = 0; s < 4; ++s)
        ends[s] = sources[s]->count < DEFPIX_MAX_ENTRIES ? sources[s]->count : DEFPIX_MAX_ENTRIES;
    out->count = 0;
    for (;;) {
        bool any = false;
        uint32_t smallest = 0;
        for (int s = 0; s < 4; ++s) {
            // `any` marks whether a smallest value exists yet, so no entry value has to be
            // reserved as a start value.
            if (next[s] < ends[s] && (!any || sources[s]->entries[next[s]] < smallest)) {
                smallest = sources[s]->entries[next[s]];
                any = true;
            }
        }
        if (!any)
            return 1;
        // Tested only while an entry is left over, so a union of exactly DEFPIX_MAX_ENTRIES still
        // succeeds.
        if (out->count >= DEFPIX_MAX_ENTRIES)
            return 0;
        out->entries[out->count++] = smallest;
        // Steps past the value in each list that has it at its head, which is what removes
        // duplicates between sensors.
        for (int s = 0; s < 4; ++s)
            if (next[s] < ends[s] && sources[s]->entries[next[s]] == smallest)
                ++next[s];
    }
}

// Rebuilds the union from the sensor records. It is emptied first, so if east fails, west is left
// empty and not stale.
int take_calibration_union(void)
{
    defpix_record* all = defpix_get_calibration_union();
    empty_record(all);
    const defpix_half* east[4];
    const defpix_half* west[4];
    for (int s = 0; s < 4; ++s) {
        east[s] = &calibration_config[s].east;
        west[s] = &calibration_config[s].west;
    }
    if (!take_half_union(east, &all->east)) {
        eventlog("Defect Pixel Calibration: Failed to take union of east\n");
        return 0;
    }
    if (!take_half_union(west, &all->west)) {
        eventlog("Defect Pixel Calibration: Failed to take union of west\n");
        return 0;
    }
    return 1;
}

// Gives each pipeline the same union, so correction does not depend on which sensor the pipeline
// shows.
void load_current_calibration_to_fpga(void)
{
    const defpix_record* all = defpix_get_calibration_union();
    each_pipeline([&](int, k90305_block* group) {
        for (bool east : {true, false}) {
            const defpix_half& half = east ? all->east : all->west;
            k90305_block correction = half_block(group, east, IPP_HALF_DEFPIX_CORRECTION);
            k90305_block port = half_block(group, east, IPP_HALF_CORRECTION_DATA);
            const uint32_t count = half.count < DEFPIX_MAX_ENTRIES ? half.count : DEFPIX_MAX_ENTRIES;
            for (uint32_t k = 0; k < count; ++k) {
                // The address goes first: it picks the slot that the following data write fills.
                iowrite32(correction, DEFPIX_CORR_ADDRESS, k);
                fpga_port_write(port, DEFPIX_DATA_PORT, half.entries[k]);
            }
        }
    });
}

// Copies the found pixels out of the calibration RAM. Both counts must be in `half` already, so
// this runs after both passes. With lower_count 5 and upper_count 7 it reads slots 0 to 11.
void read_calibration_control_ram(volatile uint32_t* block, defpix_half* half)
{
    const uint32_t n = half->lower_count + half->upper_count;
    half->count = n;
    uint32_t k = 0;
    for (; k < n && k < DEFPIX_RAM_ENTRIES; ++k) {
        // For each entry the strobe is lowered, the address set and the strobe raised again, so
        // each read sees a new rising edge. The other control bits are kept.
        const uint32_t control = ioread32(block, DEFPIX_CAL_CONTROL) & ~DEFPIX_CAL_RAM_STROBE;
        iowrite32(block, DEFPIX_CAL_CONTROL, control);
        fpga_port_write(block, DEFPIX_CAL_RAM_ADDRESS, k);
        fpga_port_write(block, DEFPIX_CAL_CONTROL, control | DEFPIX_CAL_RAM_STROBE);
        half->entries[k] = ioread32(block, DEFPIX_CAL_RAM_DATA);
    }
    ioclear32(block, DEFPIX_CAL_CONTROL, DEFPIX_CAL_RAM_STROBE);
    if (k < n) {
        eventlog("Defect pixel calibration: Too many entries, some were lost\n");
        // The count is cut to what was really read, so later loops stay within the filled entries.
        half->count = k;
    }
}

// Runs one pass over part of sensor i: `half` 0 is the upper and 1 the lower pass. Each fills only
// its own value and count in the record, so both are needed before the RAM is read.
void calibrate_upperlower_half(defpix_record* record, int i, int half)
{
    // Moves the sensor window to 0 or 486, on either side of the nominal 243 that defpix_calibrate
    // restores.
    each_pipeline([&](int p, k90305_block*) { sensor_set_vwinpos(i, 486 * half, p); });
    const uint32_t h = static_cast<uint32_t>(half);
    k90305_block west = calibration_block(false);
    k90305_block east = calibration_block(true);
    for (k90305_block block : {west, east}) {
        // Pass 0 covers rows 0 to 1943, pass 1 rows 972 to 2915. The position offset is 0 in the
        // first and 1944 * 2544 = 4945536 in the second.
        iowrite32(block, DEFPIX_CAL_FIRST_ROW, 972 * h);
        iowrite32(block, DEFPIX_CAL_LAST_ROW, 972 * h + 1943);
        iowrite32(block, DEFPIX_CAL_POSITION_OFFSET, 1944 * 2544 * h);
        iowrite32(block, DEFPIX_CAL_WAIT_A, 10);
        // Written last, because it starts the pass with the settings above. The low two bits are
        // replaced and bit 1 carries the half.
        iowrite32(block, DEFPIX_CAL_CONTROL, (ioread32(block, DEFPIX_CAL_CONTROL) & ~3u) | (h << 1) | DEFPIX_CAL_START);
    }
    const uint32_t w = ioread32(west, DEFPIX_CAL_WAIT_A);
    const uint32_t x = ioread32(west, DEFPIX_CAL_WAIT_B);
    // Both come from the FPGA: a wild value must not stall the camera.
    const uint32_t ticks = (w < 1000 ? w : 1000) + (x < 1000 ? x : 1000) + 3;
    // With waits of 10 and 20 this is 33 ticks of 34 ms, or 1122 ms. The caps limit it to 2003
    // ticks, about 68 seconds.
    sleep_ms(ticks * PASS_TICK_MS);

    for (bool is_east : {true, false}) {
        k90305_block block = is_east ? east : west;
        defpix_half& out = is_east ? record->east : record->west;
        if (half == 1) {
            out.value_a = ioread32(block, DEFPIX_CAL_VALUE);
            out.lower_count = ioread32(block, DEFPIX_CAL_LOWER_COUNT);
        } else {
            out.value_b = ioread32(block, DEFPIX_CAL_VALUE);
            out.upper_count = ioread32(block, DEFPIX_CAL_UPPER_COUNT);
        }
    }
    // An unfinished pass is only logged; the counts read above are kept and calibration goes on.
    const bool east_done = ioread32(east, DEFPIX_CAL_STATUS) & DEFPIX_CAL_PASS_DONE;
    const bool west_done = ioread32(west, DEFPIX_CAL_STATUS) & DEFPIX_CAL_PASS_DONE;
    if (!east_done || !west_done)
        eventlog("Defect pixel calibration: Incomplete %s %s %s\n", half ? "lower" : "upper", east_done ? "" : "east",
                 west_done ? "" : "west");
    // Writes the control again without the start flag, so that setting it for the next pass is a
    // new start.
    for (k90305_block block : {west, east})
        iowrite32(block, DEFPIX_CAL_CONTROL, (ioread32(block, DEFPIX_CAL_CONTROL) & ~3u) | (h << 1));
}

int defpix_calibrate(void)
{
    const int64_t start = sensor_now_us();
    // Correction is off during the measurement, so that it does not hide the pixels being looked
    // for.
    defpix_set_enable(0);
    defpix_reset();

    const int saved_select[2] = {ipp_sensor_select_get(0), ipp_sensor_select_get(1)};
    const int saved_mode = defpix_exposure_get_mode_cb();
    defpix_exposure_set_mode_cb(MANUAL_EXPOSURE);

    int iris[DEFPIX_SENSORS];
    int32_t iris_saved[DEFPIX_SENSORS] = {};
    for (int i = 0; i < DEFPIX_SENSORS; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "iris%d", i);
        iris[i] = omvar_motor_open(name);
        if (iris[i] < 0) {
            int error = errno;
            eventlog("Defect pixel calibration: Failed to open %s, error %d (%s)\n", name, -error,
                     std::strerror(error));
            continue;
        }
        int32_t min = 0, max = 0;
        omvar_motor_get_pos(iris[i], &iris_saved[i]);
        // All irises start moving here and are waited for one by one in the next loop, so their
        // travel times overlap. The far end of the range is the closed position, which keeps light
        // off the sensor.
        if (omvar_motor_get_range(iris[i], &min, &max) == 0)
            omvar_motor_goto_pos(iris[i], max);
    }

    for (int i = 0; i < DEFPIX_SENSORS; ++i) {
        ipp_wait_for_shregs_done(0);
        ipp_sensor_select(0, i);
        // IPP 1 gets the next sensor, wrapping from 3 to 0, so the two pipelines never show the
        // same one.
        ipp_sensor_select(1, (i + 1) % 4);
        // A motor that failed to open is not waited for.
        if (iris[i] >= 0) {
            int result = omvar_motor_wait(iris[i], IRIS_WAIT_MS);
            if (result != 0) {
                // A negative result leaves its reason in errno, a positive one is itself the error
                // number.
                int error = result < 0 ? errno : result;
                eventlog("Defect pixel calibration: Close iris failed, error = %d (%s)\n", -error,
                         std::strerror(error));
            }
        }
        const float saved_gain = sensor_get_analog_gain(i);
        // Highest gain makes defects stand out. The old gain is saved per sensor and restored at
        // the end of the round.
        sensor_set_analog_gain(i, sensor_max_analog_gain());

        k90305_block* ipp0 = iomapbus() + K90305_SLOT_IPP(0);
        for (bool east : {false, true})
            iowrite32(half_block(ipp0, east, IPP_HALF_DEFPIX_CALIBRATION), DEFPIX_CAL_MODE, CALIBRATION_MODE);
        ipp_update_regs(0);
        // The inputs stay on calibration for all four sensors: switched before the first, given
        // time to settle, and switched back after the last.
        if (i == 0) {
            switch_input_stages(1);
            ipp_update_regs(0);
            sleep_ms(INPUT_SWITCH_MS);
        }
        calibrate_upperlower_half(&calibration_config[i], i, 0);
        calibrate_upperlower_half(&calibration_config[i], i, 1);
        read_calibration_control_ram(calibration_block(true), &calibration_config[i].east);
        read_calibration_control_ram(calibration_block(false), &calibration_config[i].west);
        if (i == 3)
            switch_input_stages(0);
        each_pipeline([&](int p, k90305_block*) { sensor_set_vwinpos(i, NOMINAL_VWINPOS, p); });
        sensor_set_analog_gain(i, saved_gain);
    }

    for (int i = 0; i < DEFPIX_SENSORS; ++i) {
        if (iris[i] < 0)
            continue;
        // Sends each iris back and closes it without waiting for the move; irises that failed to
        // open were never moved.
        omvar_motor_goto_pos(iris[i], iris_saved[i]);
        omvar_motor_close(iris[i]);
    }

    ipp_sensor_select(0, saved_select[0]);
    ipp_sensor_select(1, saved_select[1]);
    ipp_update_regs(0);
    defpix_exposure_set_mode_cb(saved_mode);

    take_calibration_union();
    load_current_calibration_to_fpga();
    // Correction ends up on, whatever its state was before calibration.
    defpix_set_enable(1);
    const int64_t elapsed = sensor_now_us() - start;
    // Seconds and milliseconds from microseconds: 12345678 prints as 12.345.
    eventlog("Defect pixel calibration: Completed in %ld.%03ld s\n", static_cast<long>(elapsed / 1000000),
             static_cast<long>(elapsed / 1000 % 1000));
    return 0;
}

// Returns 0 once the file's tables are in the FPGA and correction is on, or a negative number that
// differs by the step that failed.
int defpix_use_saved_cal(const char* path)
{
    FILE* file = kvpath_fopen_regular(path);
    if (file == nullptr) {
        eventlog("Defect pixel calibration: Cannot open calibration file\n");
        return -2;
    }
    // Read into a separate buffer so that records can be checked before they replace the live
    // ones; static because the tables are large for a stack.
    static defpix_record loaded[DEFPIX_SENSORS];
    const size_t read = std::fread(loaded, sizeof loaded[0], DEFPIX_SENSORS, file);
    std::fclose(file);
    bool valid = true;
    for (size_t r = 0; r < read; ++r)
        valid = valid && counts_valid(loaded[r]);
    // A count past the table would overrun it: such a file is refused whole
    // and the calibration in memory stays as it was.
    if (!valid) {
        eventlog("Defect pixel calibration: Failed to read calibration file\n");
        return -5;
    }
    std::memcpy(calibration_config, loaded, read * sizeof loaded[0]);
    if (read < DEFPIX_SENSORS) {
        eventlog("Defect pixel calibration: Failed to read calibration file\n");
        return -5;
    }
    // The file holds no union, so it is worked out again from the sensor records.
    if (!take_calibration_union()) {
        eventlog("Defect pixel calibration: Failed to create calibration union\n");
        return -34;
    }
    load_current_calibration_to_fpga();
    defpix_set_enable(1);
    return 0;
}

// Writes the sensor records as they lie in memory, without the union. The layout of defpix_record
// is thus the file format: changing it makes earlier files unreadable.
int defpix_save_current_cal(const char* path)
{
    const int error = kvpath_replace_file(path, reinterpret_cast<const char*>(calibration_config),
                                          sizeof calibration_config[0] * DEFPIX_SENSORS, 0644);
    if (error == 0)
        return 0;
    // Errors of making a file in the directory at all; the rest happen once
    // it is there.
    if (error == ENOENT || error == ENOTDIR || error == EACCES || error == EPERM || error == EROFS ||
        error == ENAMETOOLONG || error == ELOOP) {
        eventlog("Defect pixel calibration: Cannot create calibration file\n");
        return -2;
    }
    eventlog("Defect pixel calibration: Failed to write calibration file\n");
    return -5;
    return 0;
}
}
