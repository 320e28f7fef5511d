#include <cstdint>

#include "engine.h"
#include "fpga/fpga_regs.h"
#include "fpga/frontend_utils.h"
#include "irq/fpga_event.h"
#include "logging/hlog.h"
#include "motor/dzoom.h"
#include "tumbel_runtime/tumbel_clock.h"

namespace {

constexpr int stride_full = 16384;
constexpr int wait_timeout_ms = 3000;
constexpr int verify_attempts = 20;
constexpr int output_width = 1924;
constexpr int output_height = 1084;

int dzoom_minpos = DZOOM_MINPOS;
int dzoom_maxpos = DZOOM_MAXPOS;
int dzoom_speed_profiles[DPTZ_MAXSPEED + 1] = {100, 200, 400, 800, 8192};
fpga_event_subscr* subscription = nullptr;
int initialized = 0;

int clamp_position(int position)
{
    if (position < dzoom_minpos)
        position = dzoom_minpos;
    if (position > dzoom_maxpos)
        position = dzoom_maxpos;
    return position;
}

void start_move(int target_stride, int speed)
{
    ipp_dzoom_set_target_stride(target_stride);
    dzoom_set_speed(speed);
    dptz::drain_queue(subscription);
    ipp_dzoom_zoom_interrupt_enable();
    ipp_dzoom_zoom_enable();
}

struct Attempt {
    int width;
    int height;
    unsigned vsync_west;
    unsigned vsync_east;
    int hsync_west;
    int hsync_east;
};

} // namespace

extern "C" {

int dzoom_init(void)
{
    subscription = fpga_event_create_subscr(FPGA_EVENT_DZOOM_END);
    if (subscription == nullptr) {
        hlog_error("dzoom: failed to create subscriber for interrupt event\n");
        return -1;
    }
    initialized = 1;
    return 0;
}

int dzoom_exit(void)
{
    initialized = 0;
    fpga_event_delete_subscr(subscription);
    subscription = nullptr;
    dzoom_disable();
    return 0;
}

int dzoom_is_initialized(void)
{
    return initialized;
}

void dzoom_disable(void)
{
    ipp_dzoom_output_disable();
    ipp_dzoom_zoom_interrupt_disable();
    ipp_dzoom_zoom_disable();
    ipp_dzoom_end_of_zoom_clear();
}

void dzoom_bypass(int on)
{
    if (on)
        ipp_dzoom_bypass_enable();
    else
        ipp_dzoom_bypass_disable();
}

int dzoom_get_range(int* min, int* max)
{
    *min = dzoom_minpos;
    *max = dzoom_maxpos;
    return 0;
}

int dzoom_set_range(int min, int max)
{
    if (max > DZOOM_MAXPOS || min < DZOOM_MINPOS)
        return -1;
    dzoom_minpos = min;
    dzoom_maxpos = max;
    return 0;
}

int dzoom_get_currentstride(void)
{
    return ipp_dzoom_get_current_stride();
}

int dzoom_get_currentpos(void)
{
    return clamp_position(stride_full - dzoom_get_currentstride());
}

int dzoom_get_maxspeed(void)
{
    return DPTZ_MAXSPEED;
}

void dzoom_set_delta_stride(int index, int step)
{
    if (static_cast<unsigned>(index) <= DPTZ_MAXSPEED)
        dzoom_speed_profiles[index] = step;
}

int dzoom_get_delta_stride(int index)
{
    return static_cast<unsigned>(index) <= DPTZ_MAXSPEED ? dzoom_speed_profiles[index] : 0;
}

int dzoom_is_moving(void)
{
    return ipp_dzoom_zoom_ongoing();
}

int dzoom_end_of_zoom(void)
{
    return ipp_dzoom_end_of_zoom();
}

void dzoom_set_speed(int speed)
{
    unsigned index = static_cast<unsigned>(speed);
    int acceleration = 2;
    if (index >= DPTZ_MAXSPEED) {
        index = DPTZ_MAXSPEED;
        acceleration = 0;
    }
    ipp_dzoom_set_delta_stride(dzoom_speed_profiles[index]);
    ipp_dzoom_set_acc_factor_stride(acceleration);
}

void dzoom_stop(void)
{
    ipp_dzoom_zoom_disable();
    ipp_dzoom_zoom_interrupt_disable();
    ipp_dzoom_end_of_zoom_clear();
}

int dzoom_move_to_dir(int direction, int speed)
{
    dzoom_stop();
    int target;
    if (direction == 0)
        target = stride_full - dzoom_maxpos;
    else if (direction == 1)
        target = stride_full - (dzoom_minpos < dzoom_maxpos ? dzoom_minpos : dzoom_maxpos);
    else
        return -1;
    start_move(target, speed);
    return 0;
}

int dzoom_move_to_pos(int position, int speed)
{
    dzoom_stop();
    start_move(stride_full - clamp_position(position), speed);
    return 0;
}

int dzoom_move_to_corrected_stride(int stride, int ch0, int ch2)
{
    dzoom_stop();
    ipp_dzoom_set_target_stride(stride);
    ipp_dzoom_set_stride_corr_fact_ch0(ch0);
    ipp_dzoom_set_stride_corr_fact_ch2(ch2);
    ipp_dzoom_set_delta_stride(0);
    ipp_dzoom_zoom_enable();
    dzoom_stop();
    return 0;
}

int dzoom_wait_completion(void)
{
    tumbel_clock_msleep(static_cast<unsigned>(dptz::frame_ms()));
    int result = 0;
    if (dzoom_is_moving())
        result = dptz::wait_queue(subscription, wait_timeout_ms);
    dzoom_stop();
    return result;
}

int dzoom_enable_and_verify(void)
{
    const bool slow = is_frontend_30p_enabled();
    const unsigned settle_ms = slow ? 68 : 34;
    const unsigned off_ms = slow ? 34 : 17;

    ipp_dzoom_vsync_count_disable();
    ipp_dzoom_hsync_count_disable();
    ipp_dzoom_vsync_count_enable();
    ipp_dzoom_hsync_count_enable();
    ipp_dzoom_output_enable();

    Attempt attempts[verify_attempts];
    for (int n = 0; n < verify_attempts; ++n) {
        tumbel_clock_msleep(settle_ms);
        Attempt& a = attempts[n];
        a.width = ipp_dzoom_get_active_width();
        a.height = ipp_dzoom_get_active_height();
        a.vsync_west = static_cast<unsigned>(ipp_dzoom_get_vsync_counter_west());
        a.vsync_east = static_cast<unsigned>(ipp_dzoom_get_vsync_counter_east());
        a.hsync_west = ipp_dzoom_get_hsync_counter_west();
        a.hsync_east = ipp_dzoom_get_hsync_counter_east();
        if (a.width == output_width && a.height == output_height && a.vsync_west > 1 && a.vsync_east > 1) {
            ipp_dzoom_vsync_count_disable();
            ipp_dzoom_hsync_count_disable();
            int fd = dzoom_get_fd();
            if (subscription != nullptr)
                fpga_event_set_fd(subscription, -1);
            dzoom_move_to_pos(dzoom_minpos, DPTZ_MAXSPEED);
            dzoom_wait_completion();
            if (subscription != nullptr)
                fpga_event_set_fd(subscription, fd);
            reset_dpan_pos();
            reset_dtilt_pos();
            return n + 1;
        }
        ipp_dzoom_output_disable();
        tumbel_clock_msleep(off_ms);
        ipp_dzoom_output_enable();
    }
    for (int n = 0; n < verify_attempts; ++n) {
        const Attempt& a = attempts[n];
        hlog_error("dzoom_enable_and_verify: attempt no %d, active_width=%d, active_height=%d\n", n, a.width, a.height);
        hlog_error("dzoom_enable_and_verify: attempt no %d, vsync_count=%d/%d, hsync_count=%d/%d\n", n,
                   static_cast<int>(a.vsync_west), static_cast<int>(a.vsync_east), a.hsync_west, a.hsync_east);
    }
    return -1;
}

void dzoom_set_fd(int fd)
{
    if (subscription == nullptr) {
        hlog_error("ipp_dzoom: Error, no subscription\n");
        return;
    }
    fpga_event_set_fd(subscription, fd);
}

int dzoom_get_fd(void)
{
    return subscription != nullptr ? fpga_event_get_fd(subscription) : -1;
}

int dzoom_write_reg(int reg, int value)
{
    return ipp_dzoom_write_reg(reg, value);
}

int dzoom_read_reg(int reg, int* value)
{
    return ipp_dzoom_read_reg(reg, value);
}

} // extern "C"
