// Pipeline discovery, shadow registers, sensor selection, frames, raw output
// and suspension.
#include "ipp/ipp.h"

#include <unistd.h>

#include "eventlog/eventlog.h"
#include "ipp_internal.h"
#include "kvos/kvos_time.h"

// The mutex must be recursive because locked operations call one another: `ramp_start`, for
// instance, reaches `ipp_wait_for_shregs_done`, `ipp_roll` and `pan_tilt_zoom` while already
// holding it, and a plain mutex would deadlock there. As a function-local static it is constructed
// on first use.
std::recursive_mutex& ipp_register_lock()
{
    static std::recursive_mutex lock;
    return lock;
}

extern "C" {

void null_ipp0_sensor_select_cb(int) {}
void (*ipp0_sensor_select_cb)(int sensor) = null_ipp0_sensor_select_cb;

namespace {

// Unlike `get_ipp` this does not check the index. `ipp_count` depends on it, so it cannot itself
// go through `get_ipp`.
k90305_block* table_group(int ipp)
{
    return iomapbus() + K90305_SLOT_IPP(ipp);
}

k90305_block sensor_select_block()
{
    return iomapbus()[K90305_SLOT_SENSOR_SELECT];
}

bool pipelines_suspended()
{
    return !(ioread32(iomapbus()[K90305_SLOT_CSR], CSR_SYSTEM_CONTROL) & CSR_CONTROL_IPP_RUNNING);
}

// Only `bit` changes, and it ends up clear whatever it was before: with the register at 0x1, an
// update pulse writes 0x3 and then 0x1.
void pulse(k90305_block control, uint32_t bit)
{
    const uint32_t value = ioread32(control, IPP_CONTROL_SHADOW);
    // A pulse is an event for the pipeline, not a level: port writes.
    fpga_port_write(control, IPP_CONTROL_SHADOW, value | bit);
    fpga_port_write(control, IPP_CONTROL_SHADOW, value & ~bit);
}

bool shadow_off(k90305_block control)
{
    return !(ioread32(control, IPP_CONTROL_SHADOW) & IPP_SHADOW_ON);
}

void clear_update_request(k90305_block control)
{
    iowrite32(control, IPP_CONTROL_SHADOW, ioread32(control, IPP_CONTROL_SHADOW) & ~IPP_SHADOW_UPDATE);
}

} // namespace

// Pipeline 1 counts only when pipeline 0 is present, so valid indices run from 0 without a gap.
int ipp_count(void)
{
    if (!ipp_group_present(table_group(0)))
        return 0;
    if (!ipp_group_present(table_group(1)))
        return 1;
    return 2;
}

k90305_block* get_ipp(int ipp)
{
    IPP_REQUIRE(0 <= ipp && ipp < ipp_count());
    return table_group(ipp);
}

void ipp_pulse_update(k90305_block* group)
{
    pulse(group[IPP_CONTROL], IPP_SHADOW_UPDATE);
}

void ipp_update_regs(int ipp)
{
    IPP_LOCKED();
    ipp_pulse_update(get_ipp(ipp));
}

void ipp_freeze_and_update_regs(int ipp)
{
    IPP_LOCKED();
    pulse(get_ipp(ipp)[IPP_CONTROL], IPP_SHADOW_FREEZE_AND_UPDATE);
}

// Holds the register lock for the whole wait, so other register writers block for as long as it
// polls. The bound counts 1 ms sleeps, so the real time can be somewhat longer.
int ipp_wait_for_shregs_done(int ipp)
{
    IPP_LOCKED();
    k90305_block control = get_ipp(ipp)[IPP_CONTROL];
    if (shadow_off(control))
        return 0;
    // A suspended pipeline would never report the load, so this logs and returns at once. The
    // caller gets 0, the same as for a finished load.
    if (pipelines_suspended()) {
        eventlog("%s: ERROR: trying to load shadow registers on suspended IPP\n", "ipp_wait_for_shregs_done");
        return 0;
    }
    // The request bit is dropped before the done bit is polled; `ipp_is_shregs_done` does the
    // same.
    clear_update_request(control);
    // The load follows at the next frame; a pipeline that has not taken it
    // after a few frames is stuck, and the main thread must not hang on it.
    for (int waited = 0; !(ioread32(control, IPP_CONTROL_STATUS) & IPP_STATUS_SHREGS_DONE); ++waited) {
        if (waited >= IPP_SHREGS_WAIT_MS) {
            eventlog("%s: ERROR: IPP%d did not load its shadow registers within %d ms\n", "ipp_wait_for_shregs_done",
                     ipp, IPP_SHREGS_WAIT_MS);
            return -1;
        }
        KVOS_msleep(1);
    }
    return 0;
}

// The non-blocking form of the wait: one look at the status. Shadowing switched off or suspended
// pipelines count as done, here without a log entry.
int ipp_is_shregs_done(int ipp)
{
    IPP_LOCKED();
    k90305_block control = get_ipp(ipp)[IPP_CONTROL];
    if (shadow_off(control) || pipelines_suspended())
        return 1;
    clear_update_request(control);
    return (ioread32(control, IPP_CONTROL_STATUS) & IPP_STATUS_SHREGS_DONE) ? 1 : 0;
}

void ipp_sensor_select(int ipp, int sensor)
{
    // The hook runs before the register write, so while it executes the previous sensor is still
    // selected.
    if (ipp == 0)
        ipp0_sensor_select_cb(sensor);
    IPP_LOCKED();
    // An index other than 0 or 1 writes nothing here, whereas `ipp_sensor_select_get` treats it as
    // fatal.
    if (ipp == 0) {
        iowrite32(sensor_select_block(), SENSOR_SELECT_IPP0, static_cast<uint32_t>(sensor));
    } else if (ipp == 1) {
        iowrite32(sensor_select_block(), SENSOR_SELECT_IPP1, static_cast<uint32_t>(sensor));
    }
}

int ipp_sensor_select_get(int ipp)
{
    if (ipp != 0 && ipp != 1)
        IPP_REQUIRE(false);
    return static_cast<int>(ioread32(sensor_select_block(), ipp == 0 ? SENSOR_SELECT_IPP0 : SENSOR_SELECT_IPP1));
}

void ipp_sensor_select_init(void)
{
    IPP_LOCKED();
    const int count = ipp_count();
    iowrite32(sensor_select_block(), SENSOR_SELECT_08, 0);
    // The test on `count` avoids a division by zero. One pipeline gives 1 % 1 = 0, two give 1 % 2
    // = 1.
    iowrite32(sensor_select_block(), SENSOR_SELECT_0C, count > 0 ? static_cast<uint32_t>(1 % count) : 0);
}

uint32_t get_frame_counter(void)
{
    return ioread32(table_group(0)[IPP_FRAMEBUFFER], FB_FRAME_COUNTER);
}

void framebuffer_control_read_enable(k90305_block* group, int on)
{
    IPP_LOCKED();
    if (!ipp_group_present(group))
        return;
    k90305_block fb = group[IPP_FRAMEBUFFER];
    // Bit 1 is rebuilt in a local value and stored with one write, so enabling an already enabled
    // reader does not switch it off in between. The other control bits are kept.
    const uint32_t control = ioread32(fb, FB_CONTROL) & ~(1u << 1);
    iowrite32(fb, FB_CONTROL, control | (on ? 1u << 1 : 0));
}

// Three blocks have to agree on the mode: bit 0 of the input window, the low two mode bits of the
// control block and the raw output switch. Switching off clears both mode bits.
void ipp_output_raw_sensor(int ipp, int on)
{
    IPP_LOCKED();
    k90305_block* group = get_ipp(ipp);
    const uint32_t bit = on ? 1 : 0;
    k90305_block window = group[IPP_INPUT_WINDOW];
    iowrite32(window, 0x00, (ioread32(window, 0x00) & ~1u) | bit);
    k90305_block control = group[IPP_CONTROL];
    iowrite32(control, IPP_CONTROL_MODE, (ioread32(control, IPP_CONTROL_MODE) & ~3u) | (on ? 3u : 0));
    iowrite32(group[IPP_RAW_OUTPUT], RAW_OUTPUT_ON, bit);
}

void ipp_raw_sensor_crop(int ipp, int x, int y)
{
    IPP_LOCKED();
    k90305_block* group = get_ipp(ipp);
    // The limits keep the fixed-size window in range. Last positions are inclusive, so the window
    // is 1924 columns by 1084 rows: x = 1000 is clamped to 589 and gives columns 589 to 2512.
    const uint32_t column = static_cast<uint32_t>(x < 0 ? 0 : x > 589 ? 589 : x);
    const uint32_t row = static_cast<uint32_t>(y < 0 ? 0 : y > 1706 ? 1706 : y);
    k90305_block window = group[IPP_INPUT_WINDOW];
    iowrite32(window, IPP_INPUT_FIRST_COLUMN, column);
    iowrite32(window, IPP_INPUT_LAST_COLUMN, column + 1923);
    iowrite32(window, IPP_INPUT_FIRST_ROW, row);
    iowrite32(window, IPP_INPUT_LAST_ROW, row + 1083);
    ioclear32(group[IPP_CONTROL], IPP_CONTROL_MODE, 1u << 2);
}

// The order matters: first the framebuffer and the temporal filter's frame writers and readers are
// told to stop, then a frame passes, and only then is the running bit cleared. Clearing it earlier
// could cut off a memory transfer. The lock is held through the sleep.
void ipp_suspend(k90305_block* table)
{
    IPP_LOCKED();
    for (int ipp = 0; ipp < 2; ++ipp) {
        k90305_block* group = table + K90305_SLOT_IPP(ipp);
        if (!ipp_group_present(group))
            continue;
        ioclear32(group[IPP_FRAMEBUFFER], FB_CONTROL, 3u);
        for (int half = 0; half < 2; ++half) {
            ioclear32(ipp_half(group, half, IPP_HALF_TF_WRITER), 0x00, TF_FRAME_ENABLE);
            ioclear32(ipp_half(group, half, IPP_HALF_TF_READER), 0x00, TF_FRAME_ENABLE);
        }
    }
    for (int ipp = 0; ipp < 2; ++ipp) {
        k90305_block* group = table + K90305_SLOT_IPP(ipp);
        for (int half = 0; half < 2; ++half)
            ioset32(ipp_half(group, half, IPP_HALF_TEMPORAL), 0x00, TFILTER_BYPASS);
    }
    // One frame, so that the memory masters finish the frame they are on.
    usleep(33334);
    ioclear32(table[K90305_SLOT_CSR], CSR_SYSTEM_CONTROL, CSR_CONTROL_IPP_RUNNING);
    ioset32(table[K90305_SLOT_SENSOR_SELECT], SENSOR_SELECT_SUSPENDED, 1u);
}

int ipp_suspended(k90305_block* table)
{
    return (ioread32(table[K90305_SLOT_CSR], CSR_SYSTEM_CONTROL) & CSR_CONTROL_IPP_RUNNING) ? 0 : 1;
}

// The running bit comes back before the pipelines are initialised. The enable and bypass bits that
// `ipp_suspend` changed are not restored here; that is left to `init_ipp`.
void ipp_resume(k90305_block* table)
{
    IPP_LOCKED();
    ioset32(table[K90305_SLOT_CSR], CSR_SYSTEM_CONTROL, CSR_CONTROL_IPP_RUNNING);
    ioclear32(table[K90305_SLOT_SENSOR_SELECT], SENSOR_SELECT_SUSPENDED, 1u);
    init_ipp(table + K90305_SLOT_IPP(0), IPP0_MEMORY_BASE);
    init_ipp(table + K90305_SLOT_IPP(1), IPP1_MEMORY_BASE);
}

int sensor_is_ipp2_available(void)
{
    return ipp_count() == 2 ? 1 : 0;
}

void sensor_enable_ipp2(int on)
{
    IPP_LOCKED();
    if (!sensor_is_ipp2_available())
        return;
    k90305_block control = table_group(1)[IPP_CONTROL];
    const uint32_t value = ioread32(control, IPP_CONTROL_IPP2_DISABLE) & ~1u;
    // The register bit means disabled, so `on` is stored inverted: a non-zero `on` writes 0.
    iowrite32(control, IPP_CONTROL_IPP2_DISABLE, value | (on ? 0u : 1u));
}

// Returns 0 both when the second pipeline is absent and when it is present but disabled.
int sensor_get_ipp2_status(void)
{
    if (!sensor_is_ipp2_available())
        return 0;
    return (ioread32(table_group(1)[IPP_CONTROL], IPP_CONTROL_IPP2_DISABLE) & 1u) ? 0 : 1;
}

} // extern "C"
