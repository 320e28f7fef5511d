// The digital pan and tilt engines: one axis description each, the same
// steps for both.
#include "engine.h"
#include "fpga/fpga_regs.h"
#include "irq/fpga_event.h"
#include "logging/hlog.h"
#include "motor/dzoom.h"
#include "tumbel_runtime/tumbel_clock.h"

namespace {

constexpr int wait_timeout_ms = 3000;

struct Axis {
    const char* init_error;
    const char* no_subscription;
    int event;
    int centre;  // native value of position 0
    float scale; // half of the native range at the narrowest zoom
    int limit;
    int minpos;
    int maxpos;
    int speed_profiles[DPTZ_MAXSPEED + 1];
    fpga_event_subscr* subscription;
    int initialized;
    void (*enable)();
    void (*disable)();
    void (*interrupt_enable)();
    void (*interrupt_disable)();
    void (*end_clear)();
    int (*ongoing)();
    int (*end_flag)();
    void (*set_target)(int);
    void (*set_delta)(int);
    void (*set_acc)(int);
    int (*current)();
};

Axis pan = {
    "dpan: failed to create subscriber for interrupt event\n",
    "dpan: Error, no subscription\n",
    FPGA_EVENT_DPAN_END,
    3849,
    1924.5f,
    DPAN_LIMIT,
    -DPAN_LIMIT,
    DPAN_LIMIT,
    {47, 94, 188, 376, 3849},
    nullptr,
    0,
    ipp_dzoom_pan_enable,
    ipp_dzoom_pan_disable,
    ipp_dzoom_pan_interrupt_enable,
    ipp_dzoom_pan_interrupt_disable,
    ipp_dzoom_end_of_pan_clear,
    ipp_dzoom_pan_ongoing,
    ipp_dzoom_end_of_pan,
    ipp_dzoom_set_target_pan,
    ipp_dzoom_set_delta_pan,
    ipp_dzoom_set_acc_factor_pan,
    ipp_dzoom_get_current_pan,
};

Axis tilt = {
    "dtilt: failed to create subscriber for interrupt event\n",
    "ipp_dtilt: Error, no subscription\n",
    FPGA_EVENT_DTILT_END,
    2169,
    1084.5f,
    DTILT_LIMIT,
    -DTILT_LIMIT,
    DTILT_LIMIT,
    {26, 53, 106, 212, 2169},
    nullptr,
    0,
    ipp_dzoom_tilt_enable,
    ipp_dzoom_tilt_disable,
    ipp_dzoom_tilt_interrupt_enable,
    ipp_dzoom_tilt_interrupt_disable,
    ipp_dzoom_end_of_tilt_clear,
    ipp_dzoom_tilt_ongoing,
    ipp_dzoom_end_of_tilt,
    ipp_dzoom_set_target_tilt,
    ipp_dzoom_set_delta_tilt,
    ipp_dzoom_set_acc_factor_tilt,
    ipp_dzoom_get_current_tilt,
};

int init(Axis& a)
{
    a.subscription = fpga_event_create_subscr(a.event);
    if (a.subscription == nullptr) {
        hlog_error("%s", a.init_error);
        return -1;
    }
    a.initialized = 1;
    return 0;
}

void stop(Axis& a)
{
    a.disable();
    a.interrupt_disable();
    a.end_clear();
}

int exit_axis(Axis& a)
{
    a.initialized = 0;
    fpga_event_delete_subscr(a.subscription);
    // Forgotten as well, so that a later set_fd or wait cannot reach the
    // freed subscription.
    a.subscription = nullptr;
    a.interrupt_disable();
    a.disable();
    a.end_clear();
    return 0;
}

// The crop can travel less the wider the view: nothing at the widest zoom.
void native_range(const Axis& a, int* min, int* max)
{
    unsigned zoom = static_cast<unsigned>(dzoom_get_currentpos() - DZOOM_MINPOS);
    int half = static_cast<int>(static_cast<float>(zoom) * (1.0f / 8192.0f) * a.scale);
    *min = a.centre - half;
    *max = a.centre + half;
}

int get_range(const Axis& a, int* min, int* max)
{
    native_range(a, min, max);
    *min -= a.centre;
    *max -= a.centre;
    if (*min < a.minpos)
        *min = a.minpos;
    if (*max > a.maxpos)
        *max = a.maxpos;
    return 0;
}

int set_range(Axis& a, int min, int max)
{
    a.minpos = min < -a.limit ? -a.limit : (min > a.limit ? a.limit : min);
    a.maxpos = max < -a.limit ? -a.limit : (max > a.limit ? a.limit : max);
    return 0;
}

int clamp(const Axis& a, int position)
{
    int min = 0;
    int max = 0;
    get_range(a, &min, &max);
    if (position < min)
        position = min;
    if (position > max)
        position = max;
    return position;
}

void set_speed(Axis& a, int speed)
{
    unsigned index = static_cast<unsigned>(speed);
    int acceleration = 2;
    if (index >= DPTZ_MAXSPEED) {
        index = DPTZ_MAXSPEED;
        acceleration = 0;
    }
    a.set_delta(a.speed_profiles[index]);
    a.set_acc(acceleration);
}

void start(Axis& a, int target, int speed)
{
    a.set_target(target);
    set_speed(a, speed);
    dptz::drain_queue(a.subscription);
    a.interrupt_enable();
    a.enable();
}

int move_to_dir(Axis& a, int direction, int speed)
{
    stop(a);
    int min = 0;
    int max = 0;
    native_range(a, &min, &max);
    if (direction != 0 && direction != 1)
        return -1;
    start(a, direction == 0 ? max : min, speed);
    return 0;
}

int move_to_pos(Axis& a, int position, int speed)
{
    stop(a);
    start(a, a.centre - clamp(a, position), speed);
    return 0;
}

int wait_completion(Axis& a)
{
    tumbel_clock_msleep(static_cast<unsigned>(dptz::frame_ms()));
    int result = 0;
    if (a.ongoing())
        result = dptz::wait_queue(a.subscription, wait_timeout_ms);
    stop(a);
    return result;
}

void set_fd(Axis& a, int fd)
{
    if (a.subscription == nullptr) {
        hlog_error("%s", a.no_subscription);
        return;
    }
    fpga_event_set_fd(a.subscription, fd);
}

int get_fd(const Axis& a)
{
    return a.subscription != nullptr ? fpga_event_get_fd(a.subscription) : -1;
}

// The engine's own wait listens on the queue, which is fed only while no
// descriptor takes the events.
int recentre(Axis& a)
{
    int fd = get_fd(a);
    if (a.subscription != nullptr)
        fpga_event_set_fd(a.subscription, -1);
    int result = move_to_pos(a, 0, DPTZ_MAXSPEED);
    result |= wait_completion(a);
    if (a.subscription != nullptr)
        fpga_event_set_fd(a.subscription, fd);
    return result;
}

void set_delta(Axis& a, int index, int step)
{
    if (static_cast<unsigned>(index) <= DPTZ_MAXSPEED)
        a.speed_profiles[index] = step;
}

int get_delta(const Axis& a, int index)
{
    return static_cast<unsigned>(index) <= DPTZ_MAXSPEED ? a.speed_profiles[index] : 0;
}

} // namespace

extern "C" {

int dpan_init(void)
{
    return init(pan);
}
int dpan_exit(void)
{
    return exit_axis(pan);
}
int dpan_is_initialized(void)
{
    return pan.initialized;
}
void dpan_get_native_range(int* min, int* max)
{
    native_range(pan, min, max);
}
int dpan_get_range(int* min, int* max)
{
    return get_range(pan, min, max);
}
int dpan_set_range(int min, int max)
{
    return set_range(pan, min, max);
}
int dpan_get_maxspeed(void)
{
    return DPTZ_MAXSPEED;
}
void dpan_set_delta_pan(int index, int step)
{
    set_delta(pan, index, step);
}
int dpan_get_delta_pan(int index)
{
    return get_delta(pan, index);
}
int dpan_is_moving(void)
{
    return pan.ongoing();
}
int dpan_end_of_pan(void)
{
    return pan.end_flag();
}
void dpan_set_speed(int speed)
{
    set_speed(pan, speed);
}
int dpan_clamp_pan(int position)
{
    return clamp(pan, position);
}
int dpan_get_currentpos(void)
{
    return clamp(pan, pan.centre - pan.current());
}
void dpan_stop(void)
{
    stop(pan);
}
int dpan_wait_completion(void)
{
    return wait_completion(pan);
}
void dpan_set_fd(int fd)
{
    set_fd(pan, fd);
}
int dpan_get_fd(void)
{
    return get_fd(pan);
}
int dpan_move_to_dir(int direction, int speed)
{
    return move_to_dir(pan, direction, speed);
}
int dpan_move_to_pos(int position, int speed)
{
    return move_to_pos(pan, position, speed);
}
int reset_dpan_pos(void)
{
    return recentre(pan);
}

int dtilt_init(void)
{
    return init(tilt);
}
int dtilt_exit(void)
{
    return exit_axis(tilt);
}
int dtilt_is_initialized(void)
{
    return tilt.initialized;
}
void dtilt_get_native_range(int* min, int* max)
{
    native_range(tilt, min, max);
}
int dtilt_get_range(int* min, int* max)
{
    return get_range(tilt, min, max);
}
int dtilt_set_range(int min, int max)
{
    return set_range(tilt, min, max);
}
int dtilt_get_maxspeed(void)
{
    return DPTZ_MAXSPEED;
}
void dtilt_set_delta_tilt(int index, int step)
{
    set_delta(tilt, index, step);
}
int dtilt_get_delta_tilt(int index)
{
    return get_delta(tilt, index);
}
int dtilt_is_moving(void)
{
    return tilt.ongoing();
}
int dtilt_end_of_tilt(void)
{
    return tilt.end_flag();
}
void dtilt_set_speed(int speed)
{
    set_speed(tilt, speed);
}
int dtilt_clamp_tilt(int position)
{
    return clamp(tilt, position);
}
int dtilt_get_currentpos(void)
{
    return clamp(tilt, tilt.centre - tilt.current());
}
void dtilt_stop(void)
{
    stop(tilt);
}
int dtilt_wait_completion(void)
{
    return wait_completion(tilt);
}
void dtilt_set_fd(int fd)
{
    set_fd(tilt, fd);
}
int dtilt_get_fd(void)
{
    return get_fd(tilt);
}
int dtilt_move_to_dir(int direction, int speed)
{
    return move_to_dir(tilt, direction, speed);
}
int dtilt_move_to_pos(int position, int speed)
{
    return move_to_pos(tilt, position, speed);
}
int reset_dtilt_pos(void)
{
    return recentre(tilt);
}

} // extern "C"
