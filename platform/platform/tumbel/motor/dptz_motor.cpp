#include "motor/dptz_motor.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "engine.h"
#include "logging/hlog.h"
#include "motor/dzoom.h"
#include "motor/motor.h"

namespace {

constexpr int wait_timeout_ms = 5000;
constexpr unsigned max_not_open_lines = 10;
unsigned not_open_lines = 0;

// One engine as the adapters see it.
struct Engine {
    int (*is_initialized)();
    int (*get_range)(int*, int*);
    int (*set_range)(int, int);
    int (*current)();
    int (*is_moving)();
    int (*move_to_dir)(int, int);
    int (*move_to_pos)(int, int);
    void (*stop)();
    void (*set_step)(int, int);
    int (*get_step)(int);
    void (*set_fd)(int);
    int (*get_fd)();
    // Where calibration leaves it: zoom at its widest, pan and tilt centred.
    bool calibrate_to_middle;
};

const Engine zoom = {dzoom_is_initialized,
                     dzoom_get_range,
                     dzoom_set_range,
                     dzoom_get_currentpos,
                     dzoom_is_moving,
                     dzoom_move_to_dir,
                     dzoom_move_to_pos,
                     dzoom_stop,
                     dzoom_set_delta_stride,
                     dzoom_get_delta_stride,
                     dzoom_set_fd,
                     dzoom_get_fd,
                     false};
const Engine pan = {dpan_is_initialized,
                    dpan_get_range,
                    dpan_set_range,
                    dpan_get_currentpos,
                    dpan_is_moving,
                    dpan_move_to_dir,
                    dpan_move_to_pos,
                    dpan_stop,
                    dpan_set_delta_pan,
                    dpan_get_delta_pan,
                    dpan_set_fd,
                    dpan_get_fd,
                    true};
const Engine tilt = {dtilt_is_initialized,
                     dtilt_get_range,
                     dtilt_set_range,
                     dtilt_get_currentpos,
                     dtilt_is_moving,
                     dtilt_move_to_dir,
                     dtilt_move_to_pos,
                     dtilt_stop,
                     dtilt_set_delta_tilt,
                     dtilt_get_delta_tilt,
                     dtilt_set_fd,
                     dtilt_get_fd,
                     true};

const Engine* engine_of(const motor_device* dev)
{
    switch (dev->id) {
    case DIGZOOM: return &zoom;
    case DIGPAN: return &pan;
    case DIGTILT: return &tilt;
    default: return nullptr;
    }
}

// The dispatcher signals the motor's own eventfd at the end of the move,
// and an end left over from an earlier move must not end the coming wait.
void prepare_move(motor_device* dev, const Engine& e)
{
    if (e.get_fd() != dev->fd)
        e.set_fd(dev->fd);
    dptz_motor_wait_clear(dev);
}

template <const Engine& E>
int get_range(motor_device*, int* min, int* max)
{
    return E.get_range(min, max);
}

template <const Engine& E>
int set_range(motor_device*, int min, int max)
{
    return E.set_range(min, max);
}

template <const Engine& E>
int get_currentpos(motor_device*, int* position)
{
    *position = E.current();
    return 0;
}

template <const Engine& E>
int get_initpos(motor_device*)
{
    int min = 0;
    int max = 0;
    E.get_range(&min, &max);
    return min;
}

int get_maxspeed(motor_device*, uint8_t* speed)
{
    *speed = DPTZ_MAXSPEED;
    return 0;
}

template <const Engine& E>
int move_to_dir(motor_device* dev, int direction, int speed)
{
    prepare_move(dev, E);
    return E.move_to_dir(direction, speed);
}

template <const Engine& E>
int move_to_pos(motor_device* dev, int position, int speed)
{
    prepare_move(dev, E);
    return E.move_to_pos(position, speed);
}

template <const Engine& E>
int stop(motor_device*)
{
    E.stop();
    return 0;
}

template <const Engine& E>
int calibrate(motor_device* dev, char* text, int size)
{
    if (text != nullptr)
        memset(text, 0, static_cast<size_t>(size));
    if (!E.is_initialized())
        return 0;
    int min = 0;
    int max = 0;
    E.get_range(&min, &max);
    int result = move_to_pos<E>(dev, E.calibrate_to_middle ? (min + max) / 2 : min, DPTZ_MAXSPEED);
    if (result != 0)
        return result;
    return dptz_motor_wait_completion(dev);
}

template <const Engine& E>
int set_speed_profile(motor_device*, int index, int value1, int)
{
    E.set_step(index, value1);
    return 0;
}

template <const Engine& E>
int get_speed_profile(motor_device*, int index, int* value1, int* value2)
{
    *value1 = E.get_step(index);
    *value2 = 0;
    return 0;
}

int is_moving(motor_device* dev)
{
    const Engine* e = engine_of(dev);
    return e != nullptr ? e->is_moving() : 0;
}

int is_calibrated(motor_device*)
{
    return 1;
}

int power(motor_device*)
{
    return 0;
}

int write_reg(motor_device*, int reg, int value)
{
    dzoom_write_reg(reg, value);
    return 0;
}

int read_reg(motor_device*, int reg, int* value)
{
    dzoom_read_reg(reg, value);
    return 0;
}

int get_fd(motor_device* dev)
{
    return dev->fd;
}

template <const Engine& E>
constexpr motor_funcs table()
{
    motor_funcs f{};
    f.open = dptz_motor_open;
    f.close = dptz_motor_close;
    f.get_range = get_range<E>;
    f.get_currentpos = get_currentpos<E>;
    f.get_initpos = get_initpos<E>;
    f.get_maxspeed = get_maxspeed;
    f.move_to_dir = move_to_dir<E>;
    f.move_to_pos = move_to_pos<E>;
    f.wait_completion = dptz_motor_wait_completion;
    f.stop = stop<E>;
    f.calibrate = calibrate<E>;
    f.is_moving = is_moving;
    f.is_calibrated = is_calibrated;
    f.set_range = set_range<E>;
    f.set_speed_profile = set_speed_profile<E>;
    f.get_speed_profile = get_speed_profile<E>;
    f.power_on = power;
    f.power_off = power;
    f.write_reg = write_reg;
    f.read_reg = read_reg;
    f.get_fd = get_fd;
    return f;
}

} // namespace

extern "C" {

const struct motor_funcs dzoom_motor_funcs = table<zoom>();
const struct motor_funcs dpan_motor_funcs = table<pan>();
const struct motor_funcs dtilt_motor_funcs = table<tilt>();

int dptz_motor_open(struct motor_device* dev)
{
    dev->fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (dev->fd < 0) {
        hlog_error("failed to open motor %s\n", dev->name);
        dev->fd = -1;
        return -1;
    }
    return 0;
}

int dptz_motor_close(struct motor_device* dev)
{
    int result = 0;
    if (dev->fd >= 0) {
        // The dispatcher must not signal a descriptor number that may be
        // handed out again.
        const Engine* e = engine_of(dev);
        if (e != nullptr && e->get_fd() == dev->fd)
            e->set_fd(-1);
        result = close(dev->fd);
    }
    dev->fd = -1;
    return result;
}

void dptz_motor_wait_clear(struct motor_device* dev)
{
    uint64_t count = 0;
    if (read(dev->fd, &count, sizeof count) < 0) {
        // Nothing pending: the normal case.
    }
}

int dptz_motor_wait_completion(struct motor_device* dev)
{
    if (dev->fd < 0) {
        if (not_open_lines < max_not_open_lines) {
            ++not_open_lines;
            hlog_error("motor: motor %s not open\n", dev->name);
        }
        return -1;
    }
    const Engine* e = engine_of(dev);
    if (e == nullptr || !e->is_moving())
        return 0;
    short revents = 0;
    int ready = dptz::wait_readable(dev->fd, wait_timeout_ms, &revents);
    if (ready < 0) {
        hlog_error("motor %s: failed to poll fd\n", dev->name);
        return -1;
    }
    if (ready == 0) {
        hlog_error("motor %s: failed to stop in %d milliseconds", dev->name, wait_timeout_ms);
        return -1;
    }
    if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
        hlog_error("motor %s: poll error (revents: 0x%x)\n", dev->name, static_cast<unsigned>(revents));
        return -1;
    }
    dptz_motor_wait_clear(dev);
    return 0;
}

} // extern "C"
