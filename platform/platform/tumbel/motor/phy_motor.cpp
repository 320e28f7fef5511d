#include "motor/phy_motor.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devops/devops.h"
#include "kvpath/regular_file.h"
#include "logging/hlog.h"
#include "motor/motor.h"
#include "tumbel_utils/gpio_utils.h"
#include "tumbel_utils/system_ctrl.h"

namespace {

const kv_devops* devops()
{
    return kv_devops_of(KV_DEVCLASS_MOTOR_CLASS);
}

constexpr unsigned max_not_open_lines = 10;
constexpr unsigned max_poll_error_lines = 10;
constexpr int path_size = 64;
// The kernel ends a move itself once its timeout attribute has run out; the
// wait gives it this long beyond that to say so before it calls the motor
// lost.
constexpr int wait_grace_ms = 1000;
constexpr int default_timeout_ms = 40000;

unsigned not_open_lines = 0;
unsigned poll_errors[MOTOR_COUNT];

int check_fd(const motor_device* dev)
{
    if (dev->fd >= 0)
        return 0;
    if (not_open_lines < max_not_open_lines) {
        ++not_open_lines;
        hlog_error("motor: motor %s not open\n", dev->name);
    }
    return -1;
}

int request(const motor_device* dev, unsigned long number, void* arg)
{
    return kv_dev_ioctl(devops(), dev->fd, number, arg);
}

// The path of an attribute; false (logged) when it does not fit.
bool attribute_path(const char* name, const char* attribute, char (&path)[path_size])
{
    int length = snprintf(path, sizeof path, "/sys/class/motor/%s/%s", name, attribute);
    if (length < 0 || length >= path_size) {
        hlog_error("motor: failed motor path too short (%zu, requre %d)\n", static_cast<size_t>(path_size), length);
        return false;
    }
    return true;
}

// The info text of the kernel's reply fills its 64 bytes and need not end
// there: the copy never reads past them.
void copy_info(const motor_device* dev, const char* info, char* text, int size)
{
    if (text == nullptr || size == 0)
        return;
    size_t length = strnlen(info, PHY_MOTOR_INFO_SIZE);
    snprintf(text, static_cast<size_t>(size), "%.*s", static_cast<int>(length), info);
    if (length >= static_cast<size_t>(size))
        hlog_error("motor %s: info buffer overflow error (%zu, expected %d)\n", dev->name, static_cast<size_t>(size),
                   static_cast<int>(length));
}

int check_speed(motor_device* dev, int speed)
{
    uint8_t max = 0;
    request(dev, PHY_MOTOR_IOC_GET_MAXSPEED, &max);
    return static_cast<unsigned>(speed) < max ? speed : max;
}

int check_destination(motor_device* dev, int position)
{
    phy_motor_pair range = {0, 0};
    request(dev, PHY_MOTOR_IOC_GET_RANGE, &range);
    if (position < range.first)
        return range.first;
    return position < range.second ? position : range.second;
}

int motor_id2led_id(const motor_device* dev)
{
    switch (dev->id) {
    case FOCUS: return 0;
    case IRIS: return 1;
    case ZOOM: return 2;
    default: assert(false); return -1;
    }
}

int read_range(motor_device* dev, unsigned long number, int* min, int* max)
{
    if (check_fd(dev))
        return -1;
    phy_motor_pair range = {0, 0};
    if (request(dev, number, &range) != 0)
        return -1;
    *min = range.first;
    *max = range.second;
    return 0;
}

int get_range(motor_device* dev, int* min, int* max)
{
    return read_range(dev, PHY_MOTOR_IOC_GET_RANGE, min, max);
}

int get_outer_range(motor_device* dev, int* min, int* max)
{
    return read_range(dev, PHY_MOTOR_IOC_GET_OUTER_RANGE, min, max);
}

int get_currentpos(motor_device* dev, int* position)
{
    return check_fd(dev) ? -1 : request(dev, PHY_MOTOR_IOC_GET_CURRENTPOS, position);
}

int get_initpos(motor_device* dev)
{
    return phy_motor_get_property(dev->name, "initpos");
}

int get_maxspeed(motor_device* dev, uint8_t* speed)
{
    return check_fd(dev) ? -1 : request(dev, PHY_MOTOR_IOC_GET_MAXSPEED, speed);
}

int move_to_dir(motor_device* dev, int direction, int speed)
{
    if (check_fd(dev))
        return -1;
    phy_motor_pair arg = {direction, check_speed(dev, speed)};
    return request(dev, PHY_MOTOR_IOC_MOVE_TO_DIR, &arg);
}

int move_to_pos(motor_device* dev, int position, int speed)
{
    if (check_fd(dev))
        return -1;
    phy_motor_pair arg = {check_destination(dev, position), check_speed(dev, speed)};
    return request(dev, PHY_MOTOR_IOC_MOVE_TO_POS, &arg);
}

int simple_request(motor_device* dev, unsigned long number)
{
    return check_fd(dev) ? -1 : request(dev, number, nullptr);
}

int stop(motor_device* dev)
{
    return simple_request(dev, PHY_MOTOR_IOC_STOP);
}

int is_flipped(motor_device* dev)
{
    return phy_motor_get_property(dev->name, "flipdir");
}

int flip(motor_device* dev, int flipped)
{
    if (check_fd(dev))
        return -1;
    if (is_flipped(dev) == flipped)
        return 0;
    return request(dev, PHY_MOTOR_IOC_FLIP, nullptr);
}

int calibrate(motor_device* dev, char* text, int size)
{
    if (check_fd(dev))
        return -1;
    char info[PHY_MOTOR_INFO_SIZE] = {};
    int result = request(dev, PHY_MOTOR_IOC_CALIBRATE, info);
    copy_info(dev, info, text, size);
    return result;
}

int is_moving(motor_device* dev)
{
    if (check_fd(dev))
        return -1;
    uint8_t moving = 0;
    if (request(dev, PHY_MOTOR_IOC_IS_MOVING, &moving) != 0)
        return -1;
    return moving;
}

int is_calibrated(motor_device* dev)
{
    return phy_motor_get_property(dev->name, "calibrated");
}

int is_hw_flipped(motor_device* dev)
{
    return phy_motor_get_property(dev->name, "fliphwdir");
}

int flip_hwdir(motor_device* dev)
{
    return simple_request(dev, PHY_MOTOR_IOC_FLIP_HWDIR);
}

int set_range(motor_device* dev, int min, int max)
{
    if (check_fd(dev))
        return -1;
    phy_motor_pair arg = {min, max};
    return request(dev, PHY_MOTOR_IOC_SET_RANGE, &arg);
}

int test_goto_pi(motor_device* dev, int* first, int* second, char* text, int size)
{
    if (check_fd(dev))
        return -1;
    phy_motor_goto_pi_reply reply = {};
    int result = request(dev, PHY_MOTOR_IOC_TEST_GOTO_PI, &reply);
    *first = reply.first;
    *second = reply.second;
    copy_info(dev, reply.text, text, size);
    return result;
}

int set_speed_profile(motor_device* dev, int index, int value1, int value2)
{
    if (check_fd(dev))
        return -1;
    phy_motor_speed_profile arg = {index, value1, value2};
    return request(dev, PHY_MOTOR_IOC_SET_SPEED_PROFILE, &arg);
}

int get_speed_profile(motor_device* dev, int index, int* value1, int* value2)
{
    if (check_fd(dev))
        return -1;
    int arg[2] = {index, 0};
    if (request(dev, PHY_MOTOR_IOC_GET_SPEED_PROFILE, arg) != 0)
        return -1;
    *value1 = arg[0];
    *value2 = arg[1];
    return 0;
}

int set_param(motor_device* dev, int parameter, const uint8_t data[4], int length)
{
    if (check_fd(dev))
        return -1;
    phy_motor_set_param_arg arg = {parameter, length, {}};
    memcpy(arg.data, data, sizeof arg.data);
    return request(dev, PHY_MOTOR_IOC_SET_PARAM, &arg);
}

int get_param(motor_device* dev, int parameter, uint8_t data[4])
{
    if (check_fd(dev))
        return -1;
    int arg[4] = {parameter, 0, 0, 0};
    if (request(dev, PHY_MOTOR_IOC_GET_PARAM, arg) != 0)
        return -1;
    for (int k = 0; k < 4; ++k)
        data[k] = static_cast<uint8_t>(arg[k] & 0xff);
    return 0;
}

int power_on(motor_device* dev)
{
    return simple_request(dev, PHY_MOTOR_IOC_POWER_ON);
}

int power_off(motor_device* dev)
{
    return simple_request(dev, PHY_MOTOR_IOC_POWER_OFF);
}

int write_reg(motor_device* dev, int reg, int value)
{
    if (check_fd(dev))
        return -1;
    phy_motor_pair arg = {reg, value};
    return request(dev, PHY_MOTOR_IOC_WRITE_REG, &arg);
}

int read_reg(motor_device* dev, int reg, int* value)
{
    if (check_fd(dev))
        return -1;
    int arg = reg;
    if (request(dev, PHY_MOTOR_IOC_READ_REG, &arg) != 0)
        return -1;
    *value = arg;
    return 0;
}

int set_mode(motor_device* dev, int mode)
{
    return write_reg(dev, 36, mode);
}

int get_mode(motor_device* dev, int* mode)
{
    return read_reg(dev, 36, mode);
}

int set_force(motor_device* dev, int force)
{
    if (check_fd(dev))
        return -1;
    return request(dev, PHY_MOTOR_IOC_SET_FORCE, &force);
}

int get_force(motor_device* dev, int* force)
{
    return check_fd(dev) ? -1 : request(dev, PHY_MOTOR_IOC_GET_FORCE, force);
}

int event_request(motor_device* dev, unsigned long number)
{
    if (check_fd(dev))
        return -1;
    int mask = PHY_MOTOR_EVENT_MASK;
    return request(dev, number, &mask);
}

int subscribe_event(motor_device* dev)
{
    return event_request(dev, PHY_MOTOR_IOC_SUBSCRIBE_EVENT);
}

int unsubscribe_event(motor_device* dev)
{
    return event_request(dev, PHY_MOTOR_IOC_UNSUBSCRIBE_EVENT);
}

int wait_for_event(motor_device* dev, int* event)
{
    if (check_fd(dev))
        return -1;
    int value = 0;
    int result = request(dev, PHY_MOTOR_IOC_WAIT_FOR_EVENT, &value);
    *event = result == 0 ? value : 0;
    return result;
}

int set_manual_pos_time(motor_device* dev, int time)
{
    return write_reg(dev, 32, time);
}

int get_manual_pos_time(motor_device* dev, int* time)
{
    return read_reg(dev, 32, time);
}

int pi_led_enable(motor_device* dev)
{
    gpio_pi_led_enable(motor_id2led_id(dev));
    return 0;
}

int pi_led_disable(motor_device* dev)
{
    gpio_pi_led_disable(motor_id2led_id(dev));
    return 0;
}

int pi_led_get(motor_device* dev, uint8_t* on)
{
    *on = static_cast<uint8_t>(gpio_pi_led_enabled(motor_id2led_id(dev)));
    return 0;
}

int pi_get(motor_device* dev, uint8_t* state)
{
    int level;
    switch (dev->id) {
    case FOCUS: level = system_ctrl_get_pi_focus(); break;
    case IRIS: level = system_ctrl_get_pi_iris(); break;
    case ZOOM: level = system_ctrl_get_pi_zoom(); break;
    default: return -1;
    }
    *state = level != 0 ? 1 : 0;
    return 0;
}

int get_fd(motor_device* dev)
{
    return dev->fd;
}

// The external encoder's correction table lives behind a selector
// register: one entry is the index write plus two 16-bit halves.
int get_extenc_corr(motor_device* dev, int index, int* value)
{
    if (dev->id != PAN)
        return -1;
    int low = 0;
    int high = 0;
    if (write_reg(dev, 82, index) != 0 || read_reg(dev, 84, &low) != 0 || read_reg(dev, 86, &high) != 0)
        return -1;
    *value = static_cast<int>((static_cast<unsigned>(high) << 16) | static_cast<unsigned>(low));
    return 0;
}

int set_extenc_corr(motor_device* dev, int index, unsigned value)
{
    if (dev->id != PAN)
        return -1;
    if (write_reg(dev, 82, index) != 0 || write_reg(dev, 84, static_cast<int>(value & 0xffff)) != 0 ||
        write_reg(dev, 86, static_cast<int>(value >> 16)) != 0)
        return -1;
    return 0;
}

int set_brake_mode(motor_device* dev, int mode)
{
    return phy_motor_set_property(dev->name, "brake_enable", mode);
}

int is_brake_enabled(motor_device* dev)
{
    return phy_motor_get_property(dev->name, "brake_enable");
}

int set_min_movement(motor_device* dev, int value)
{
    return phy_motor_set_property(dev->name, "min_movement", value);
}

int get_min_movement(motor_device* dev)
{
    return phy_motor_get_property(dev->name, "min_movement");
}

int set_stop_delta(motor_device* dev, int value)
{
    return phy_motor_set_property(dev->name, "stop_delta", value);
}

int get_stop_delta(motor_device* dev)
{
    return phy_motor_get_property(dev->name, "stop_delta");
}

// The kernel's own move timeout, read back so that the wait outlasts it.
int wait_limit_ms(const motor_device* dev)
{
    int units = phy_motor_get_property(dev->name, "timeout");
    if (units < 0 || units > 2000000)
        return default_timeout_ms + wait_grace_ms;
    return units * 10 + wait_grace_ms;
}

// What every physical motor's driver answers; the lens motors and the
// pan-tilt drives each add their own requests.
constexpr motor_funcs common_table()
{
    motor_funcs f{};
    f.open = phy_motor_open;
    f.close = phy_motor_close;
    f.get_range = get_range;
    f.get_outer_range = get_outer_range;
    f.get_currentpos = get_currentpos;
    f.get_initpos = get_initpos;
    f.get_maxspeed = get_maxspeed;
    f.move_to_dir = move_to_dir;
    f.move_to_pos = move_to_pos;
    f.wait_completion = phy_motor_wait_completion;
    f.stop = stop;
    f.flip = flip;
    f.calibrate = calibrate;
    f.is_moving = is_moving;
    f.is_flipped = is_flipped;
    f.is_calibrated = is_calibrated;
    f.is_hw_flipped = is_hw_flipped;
    f.flip_hwdir = flip_hwdir;
    f.set_range = set_range;
    f.test_goto_pi = test_goto_pi;
    f.set_speed_profile = set_speed_profile;
    f.get_speed_profile = get_speed_profile;
    f.set_param = set_param;
    f.get_param = get_param;
    f.power_on = power_on;
    f.power_off = power_off;
    f.set_force = set_force;
    f.get_force = get_force;
    f.write_reg = write_reg;
    f.read_reg = read_reg;
    f.get_fd = get_fd;
    return f;
}

// Focus, iris and zoom: position sensors with their LEDs, and the brake.
constexpr motor_funcs lens_table()
{
    motor_funcs f = common_table();
    f.pi_led_enable = pi_led_enable;
    f.pi_led_disable = pi_led_disable;
    f.pi_led_get = pi_led_get;
    f.pi_get = pi_get;
    f.set_brake_mode = set_brake_mode;
    f.is_brake_enabled = is_brake_enabled;
    f.set_min_movement = set_min_movement;
    f.get_min_movement = get_min_movement;
    f.set_stop_delta = set_stop_delta;
    f.get_stop_delta = get_stop_delta;
    return f;
}

// Pan and tilt: modes, events, manual positioning and the external encoder.
constexpr motor_funcs pan_tilt_table()
{
    motor_funcs f = common_table();
    f.set_mode = set_mode;
    f.get_mode = get_mode;
    f.subscribe_event = subscribe_event;
    f.unsubscribe_event = unsubscribe_event;
    f.wait_for_event = wait_for_event;
    f.set_manual_pos_time = set_manual_pos_time;
    f.get_manual_pos_time = get_manual_pos_time;
    f.get_extenc_corr = get_extenc_corr;
    f.set_extenc_corr = set_extenc_corr;
    return f;
}

} // namespace

extern "C" {

int phy_motor_get_property(const char* name, const char* attribute)
{
    char path[path_size];
    if (!attribute_path(name, attribute, path))
        return -1;
    int fd = kvpath_open_attribute(path, 0);
    if (fd < 0) {
        hlog_error("motor: failed to open %s\n", path);
        return -1;
    }
    char text[17] = {};
    ssize_t got = read(fd, text, 16);
    close(fd);
    if (got < 1 || got > 15) {
        hlog_error("motor: read of %s failed\n", path);
        return -1;
    }
    text[got] = '\0';
    char* end = nullptr;
    long value = strtol(text, &end, 0);
    if (end == text) {
        hlog_error("motor: invalid number read from %s\n", path);
        return -1;
    }
    return static_cast<int>(value);
}

int phy_motor_set_property(const char* name, const char* attribute, int value)
{
    char path[path_size];
    if (!attribute_path(name, attribute, path))
        return -1;
    // The board's power switches are attributes written the same way.
    return set_sensorboard_power(path, value);
}

int phy_motor_open(struct motor_device* dev)
{
    char path[15];
    snprintf(path, sizeof path, "/dev/%s", dev->name);
    dev->fd = kv_dev_open(devops(), path, O_RDONLY);
    if (dev->fd < 0) {
        hlog_error("failed to open motor %s\n", dev->name);
        dev->fd = -1;
        return -1;
    }
    return 0;
}

int phy_motor_close(struct motor_device* dev)
{
    int result = dev->fd;
    if (dev->fd >= 0)
        result = kv_dev_close(devops(), dev->fd);
    dev->fd = -1;
    return result;
}

int phy_motor_wait_completion(struct motor_device* dev)
{
    if (check_fd(dev))
        return -1;
    struct pollfd p = {dev->fd, POLLIN, 0};
    int n = kv_dev_poll(devops(), &p, 1, wait_limit_ms(dev));
    if (n < 0) {
        hlog_error("motor %s: failed to poll fd\n", dev->name);
        return -1;
    }
    if (n == 0) {
        hlog_error("motor %s: Unexpected timeout\n", dev->name);
        return -1;
    }
    if (!(p.revents & (POLLERR | POLLHUP)))
        return 0;
    unsigned& count = poll_errors[static_cast<unsigned>(dev->id) % MOTOR_COUNT];
    if (count < max_poll_error_lines - 1)
        hlog_error("motor %s: poll error (revents: 0x%x)\n", dev->name, static_cast<unsigned>(p.revents));
    else if (count == max_poll_error_lines - 1)
        hlog_error("motor %s: log limit exceeded, stop logging of pollerror\n", dev->name);
    if (count < max_poll_error_lines)
        ++count;
    return (p.revents & POLLHUP) ? -3 : -1;
}

const struct motor_funcs phy_motor_funcs = lens_table();
const struct motor_funcs phy_motor_funcs_pan_tilt = pan_tilt_table();

} // extern "C"
