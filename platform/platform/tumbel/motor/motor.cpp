/*
 * Public motor calls take an id, find the motor's record in one static table and pass the call to
 * its driver operation, with a fixed answer where the entry is null. Most failures run through one
 * check, which logs a limited number of lines per motor and, for operations such as moves, power
 * and calibration, also marks the motor in the shared error record. Moves and calibration requests
 * first write a timeout suited to the motor and speed. The zoom configuration is shared state:
 * motor_config has to supply it before motor_init runs for ZOOM, and calibration takes the brake
 * settings from it.
 */
#include "motor/motor.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "logging/hlog.h"
#include "motor/dptz_motor.h"
#include "motor/phy_motor.h"

namespace {

// Counts the closing notice too: failures 1 to 9 of a motor are logged in full, the tenth prints
// that the limit is exceeded, and later ones are silent.
constexpr unsigned max_fatal_lines = 10;

// Rows must stand in the order of the ids, because motor_device_get uses the id as the index.
motor_device motor[MOTOR_COUNT] = {
    {FOCUS, "focus", -1, &phy_motor_funcs},      {IRIS, "iris", -1, &phy_motor_funcs},
    {PAN, "pan", -1, &phy_motor_funcs_pan_tilt}, {TILT, "tilt", -1, &phy_motor_funcs_pan_tilt},
    {ZOOM, "zoom", -1, &phy_motor_funcs},        {DIGZOOM, "digzoom", -1, &dzoom_motor_funcs},
    {DIGPAN, "digpan", -1, &dpan_motor_funcs},   {DIGTILT, "digtilt", -1, &dtilt_motor_funcs},
};

const motor_zoom_config* zoom_mode = nullptr;
// Failures counted per motor. Nothing resets them, so the log limit holds for the life of the
// process.
unsigned fatal_lines[MOTOR_COUNT];

// Callers use the result without a test of their own; the assertion is what stops an id outside 0
// to MOTOR_COUNT - 1.
motor_device* lookup(int id)
{
    motor_device* dev = motor_device_get(id);
    assert(dev != NULL && "motor != NULL");
    return dev;
}

// 0 for a result of 0 or more; 1, counted, logged and (when asked)
// recorded, for a failure.
int check_fatal_error(int result, motor_device* dev, const char* function, bool record)
{
    if (result >= 0)
        return 0;
    // Without a record there is no id to pick a counter, so this case returns before the limit and
    // is logged each time.
    if (dev == nullptr) {
        hlog_error("motor %s: fatal error in %s (%d)\n", "(unknown)", function, result);
        return 1;
    }
    // Recording comes before the log limit, so the error mask is still set once logging has gone
    // quiet.
    if (record)
        motor_error_set_error(dev->id);
    unsigned& count = fatal_lines[dev->id];
    if (count < max_fatal_lines - 1)
        hlog_error("motor %s: fatal error in %s (%d)\n", dev->name, function, result);
    else if (count == max_fatal_lines - 1)
        hlog_error("motor %s: log limit exceeded, stop logging of errors\n", dev->name);
    // Stopping at the limit keeps the counter from wrapping to 0 and starting the log again.
    if (count < max_fatal_lines)
        ++count;
    return 1;
}

// Forms the rest of a function body: it needs a parameter called id, declares dev and returns. The
// driver's result is reduced to a status, so -5 becomes 1 and 3 becomes 0, while a null entry
// gives -1. __func__ expands in the public function and puts its name in the log.
#define STATUS_CALL(op, record, ...)                                                                                   \
    motor_device* dev = lookup(id);                                                                                    \
    if (dev->ops->op == nullptr)                                                                                       \
        return -1;                                                                                                     \
    return check_fatal_error(dev->ops->op(dev __VA_OPT__(, ) __VA_ARGS__), dev, __func__, record)

// Differs from STATUS_CALL in that the driver's own result is returned unchanged, a null entry
// gives -2, and a failure is always recorded in the error mask.
#define MOTION_CALL(op, ...)                                                                                           \
    motor_device* dev = lookup(id);                                                                                    \
    if (dev->ops->op == nullptr)                                                                                       \
        return -2;                                                                                                     \
    int result = dev->ops->op(dev __VA_OPT__(, ) __VA_ARGS__);                                                         \
    check_fatal_error(result, dev, __func__, true);                                                                    \
    return result

// Hands the driver's result through without counting or logging it, so a returned value survives.
// A result of -1 may also mean that the entry is null.
#define PLAIN_CALL(op, ...)                                                                                            \
    motor_device* dev = lookup(id);                                                                                    \
    if (dev->ops->op == nullptr)                                                                                       \
        return -1;                                                                                                     \
    return dev->ops->op(dev __VA_OPT__(, ) __VA_ARGS__)

// A predicate of the driver: 1 for 1 or more, else 0.
int flag(int id, int (*motor_funcs::*op)(motor_device*))
{
    motor_device* dev = lookup(id);
    if (dev->ops->*op == nullptr)
        return 0;
    // A driver failure is negative and therefore reads as 0.
    return (dev->ops->*op)(dev) >= 1 ? 1 : 0;
}

// A value the driver reports: 0 without the operation; after a failure,
// counted and logged, whatever the driver left in it.
template <typename T>
T value_of(int id, int (*motor_funcs::*op)(motor_device*, T*), const char* function)
{
    motor_device* dev = lookup(id);
    T value = 0;
    if (dev->ops->*op == nullptr)
        return 0;
    // The caller passes its own name, since __func__ here would name this template in the log.
    check_fatal_error((dev->ops->*op)(dev, &value), dev, function, false);
    return value;
}

// A setting of the zoom configuration; 0 for a motor without one.
int zoom_setting(int id, int motor_zoom_config::*setting)
{
    if (id == ZOOM)
        assert(zoom_mode != NULL && "zoom_mode != NULL");
    return zoom_mode ? zoom_mode->*setting : 0;
}

// Puts the zoom motor on its braked or its off settings; other motors are left alone and give 0.
// The zoom configuration must already be set.
int zoom_stop_mode_if_zoom(int id, bool brake)
{
    if (id != ZOOM)
        return 0;
    assert(zoom_mode != NULL && "zoom_mode != NULL");
    return brake ? motor_zoom_stop_mode(1, zoom_mode->brake_min_movement, zoom_mode->brake_stop_delta)
                 : motor_zoom_stop_mode(0, zoom_mode->off_min_movement, zoom_mode->off_stop_delta);
}

// Runs LED on, brake settings on, calibration, brake settings off, LED off. The caller must have
// checked that calibrate is not null. The result is 0 or 1, never the driver's own code, and each
// failure counted here is also recorded.
int calibrate_procedure(motor_device* dev, char* text, int size)
{
    static const char* const name = "calibrate_procedure";
    if (dev->ops->pi_led_enable != nullptr) {
        int result = check_fatal_error(dev->ops->pi_led_enable(dev), dev, name, true);
        if (result != 0)
            return result;
    }
    // Follows the LED step, so a failed LED returns with the zoom settings untouched.
    zoom_stop_mode_if_zoom(dev->id, true);
    int result = check_fatal_error(dev->ops->calibrate(dev, text, size), dev, name, true);
    // Done before the result is looked at, so a failed calibration also leaves the zoom motor on
    // its off settings.
    zoom_stop_mode_if_zoom(dev->id, false);
    if (dev->ops->pi_led_disable != nullptr) {
        // After a failed calibration the LED is still switched off, but the outcome of that is
        // dropped so that the first failure is the one reported.
        if (result != 0)
            dev->ops->pi_led_disable(dev);
        else
            result = check_fatal_error(dev->ops->pi_led_disable(dev), dev, name, true);
    }
    return result;
}

// Built like the calibration sequence, but failures are only counted and logged, not recorded. The
// caller must have checked test_goto_pi. A failed run returns the driver's negative code, whereas
// an LED failure returns 1.
int goto_pi_procedure(motor_device* dev, int* first, int* second, char* text, int size)
{
    static const char* const name = "goto_pi_procedure";
    if (dev->ops->pi_led_enable != nullptr) {
        int result = check_fatal_error(dev->ops->pi_led_enable(dev), dev, name, false);
        if (result != 0)
            return result;
    }
    zoom_stop_mode_if_zoom(dev->id, true);
    // The raw code is kept because the check below reduces it to 0 or 1.
    int raw = dev->ops->test_goto_pi(dev, first, second, text, size);
    zoom_stop_mode_if_zoom(dev->id, false);
    if (check_fatal_error(raw, dev, name, false) != 0)
        return raw;
    int result = 0;
    if (dev->ops->pi_led_disable != nullptr)
        result = check_fatal_error(dev->ops->pi_led_disable(dev), dev, name, false);
    return result;
}

// Caps the second value of each speed profile at 1000; `inclusive` also
// visits the index of the maximum speed itself. The index is wider than the
// 8-bit maximum, so a maximum of 255 still ends the loop. The maximum is
// asked of the drive once, not once a profile.
void cap_speed_profiles(int id, bool inclusive)
{
    // With a maximum of 100 the loop visits indexes 0 to 99, or 0 to 100 when inclusive. A failed
    // or missing maximum that reads as 0 leaves no index, or just index 0.
    const unsigned end = unsigned{motor_get_maxspeed(id)} + (inclusive ? 1 : 0);
    for (unsigned i = 0; i < end; ++i) {
        int value1 = 0;
        int value2 = 0;
        if (motor_get_speed_profile(id, static_cast<int>(i), &value1, &value2) != 0)
            continue; // writing back what was never read would corrupt the profile
        // The cast turns a negative value into a very large one, so -1 is set to 1000 as well.
        if (static_cast<unsigned>(value2) > 1000)
            value2 = 1000;
        motor_set_speed_profile(id, static_cast<int>(i), value1, value2);
    }
}

// Register 50 chooses what register 52 then reads or writes, so this call has to come directly
// before each access to 52.
int tilt_select(int id, int selector)
{
    assert(id == TILT && "id == TILT");
    return motor_write_reg(id, 50, selector);
}

int tilt_read(int id, int selector)
{
    tilt_select(id, selector);
    // Starts at 0 because the result of the read is not examined; a failure shows up in the log
    // only.
    int value = 0;
    motor_read_reg(id, 52, &value);
    return value;
}

void assert_pan_tilt(int id)
{
    // With assertions compiled out the parameter would be unused, which the cast below keeps from
    // raising a warning.
    assert((id == TILT || id == PAN) && "id == TILT || id == PAN");
    (void)id;
}

} // namespace

extern "C" {

// Both limits are cleared first, so a missing operation returns -1 with a defined range of 0 to 0.
// Neither pointer may be null.
int motor_get_range(int id, int* min, int* max)
{
    *min = 0;
    *max = 0;
    STATUS_CALL(get_range, false, min, max);
}

int motor_get_outer_range(int id, int* min, int* max)
{
    *min = 0;
    *max = 0;
    STATUS_CALL(get_outer_range, false, min, max);
}

int motor_flip(int id, int flipped)
{
    STATUS_CALL(flip, false, flipped);
}

int motor_flip_hwdir(int id)
{
    STATUS_CALL(flip_hwdir, false);
}

int motor_set_speed_profile(int id, int index, int value1, int value2)
{
    STATUS_CALL(set_speed_profile, false, index, value1, value2);
}

// The outputs are not preset, so they may be used only after a result of 0; cap_speed_profiles
// relies on that result.
int motor_get_speed_profile(int id, int index, int* value1, int* value2)
{
    STATUS_CALL(get_speed_profile, false, index, value1, value2);
}

// The length goes to the driver unchecked, and data must hold four bytes.
int motor_set_param(int id, int parameter, const uint8_t data[4], int length)
{
    STATUS_CALL(set_param, false, parameter, data, length);
}

int motor_get_param(int id, int parameter, uint8_t data[4])
{
    STATUS_CALL(get_param, false, parameter, data);
}

int motor_set_mode(int id, int mode)
{
    STATUS_CALL(set_mode, false, mode);
}

int motor_write_reg(int id, int reg, int value)
{
    STATUS_CALL(write_reg, false, reg, value);
}

int motor_read_reg(int id, int reg, int* value)
{
    STATUS_CALL(read_reg, false, reg, value);
}

int motor_set_manual_pos_time(int id, int time)
{
    STATUS_CALL(set_manual_pos_time, false, time);
}

int motor_pi_led_enable(int id)
{
    STATUS_CALL(pi_led_enable, false);
}

int motor_pi_led_disable(int id)
{
    STATUS_CALL(pi_led_disable, false);
}

// Power failures, here and in motor_power_off, also reach the error mask, unlike those of the
// settings above.
int motor_power_on(int id)
{
    STATUS_CALL(power_on, true);
}

int motor_power_off(int id)
{
    STATUS_CALL(power_off, true);
}

int motor_move_to_dir(int id, int direction, int speed)
{
    assert((direction == MOTOR_DIRECTION_FORWARD || direction == MOTOR_DIRECTION_REVERSE) &&
           "dir == MOTOR_DIRECTION_FORWARD || dir == MOTOR_DIRECTION_REVERSE");
    // Written ahead of the move, so that the driver has it when the move begins: PAN at speed 1
    // gets 20000 ms. Digital motors have no timeout file, and the -1 they get here is ignored.
    motor_timeout_set(id, motor_timeout_get_adapted(id, speed));
    MOTION_CALL(move_to_dir, direction, speed);
}

int motor_move_to_pos(int id, int position, int speed)
{
    motor_timeout_set(id, motor_timeout_get_adapted(id, speed));
    MOTION_CALL(move_to_pos, position, speed);
}

int motor_wait_completion(int id)
{
    MOTION_CALL(wait_completion);
}

int motor_stop(int id)
{
    MOTION_CALL(stop);
}

// A result of 0 can be a real position as well as a missing operation.
int motor_get_currentpos(int id)
{
    return value_of(id, &motor_funcs::get_currentpos, __func__);
}

int motor_get_initpos(int id)
{
    motor_device* dev = lookup(id);
    if (dev->ops->get_initpos == nullptr)
        return 0;
    int position = dev->ops->get_initpos(dev);
    // The position doubles as the status: -3 is logged as a failure and becomes 0, while 120 is
    // returned as it is.
    return check_fatal_error(position, dev, __func__, false) ? 0 : position;
}

uint8_t motor_get_maxspeed(int id)
{
    return value_of(id, &motor_funcs::get_maxspeed, __func__);
}

int motor_is_moving(int id)
{
    return flag(id, &motor_funcs::is_moving);
}

int motor_is_flipped(int id)
{
    return flag(id, &motor_funcs::is_flipped);
}

int motor_is_calibrated(int id)
{
    return flag(id, &motor_funcs::is_calibrated);
}

int motor_is_hw_flipped(int id)
{
    return flag(id, &motor_funcs::is_hw_flipped);
}

// Returns 0 for a missing operation or a failure, and a failure is also recorded in the error
// mask.
int motor_wait_for_event(int id)
{
    motor_device* dev = lookup(id);
    int event = 0;
    if (dev->ops->wait_for_event == nullptr)
        return 0;
    if (check_fatal_error(dev->ops->wait_for_event(dev, &event), dev, __func__, true))
        return 0;
    return event;
}

int motor_get_manual_pos_time(int id)
{
    motor_device* dev = lookup(id);
    int time = 0;
    if (dev->ops->get_manual_pos_time == nullptr)
        return 0;
    // Unlike value_of, a failure discards whatever the driver wrote and gives 0.
    if (check_fatal_error(dev->ops->get_manual_pos_time(dev, &time), dev, __func__, false))
        return 0;
    return time;
}

int motor_get_mode(int id)
{
    return value_of(id, &motor_funcs::get_mode, __func__);
}

int motor_get_force(int id)
{
    return value_of(id, &motor_funcs::get_force, __func__);
}

uint8_t motor_pi_led_is_enabled(int id)
{
    return value_of(id, &motor_funcs::pi_led_get, __func__);
}

uint8_t motor_pi_get(int id)
{
    return value_of(id, &motor_funcs::pi_get, __func__);
}

int motor_get_fd(int id)
{
    PLAIN_CALL(get_fd);
}

int motor_get_extenc_corr(int id, int index, int* value)
{
    PLAIN_CALL(get_extenc_corr, index, value);
}

int motor_set_extenc_corr(int id, int index, unsigned value)
{
    PLAIN_CALL(set_extenc_corr, index, value);
}

int motor_set_brake_mode(int id, int mode)
{
    PLAIN_CALL(set_brake_mode, mode);
}

// A missing operation gives -1 rather than 0, which a bare truth test would take for yes.
int motor_is_brake_enabled(int id)
{
    PLAIN_CALL(is_brake_enabled);
}

int motor_set_min_movement(int id, int value)
{
    PLAIN_CALL(set_min_movement, value);
}

int motor_get_min_movement(int id)
{
    PLAIN_CALL(get_min_movement);
}

int motor_set_stop_delta(int id, int value)
{
    PLAIN_CALL(set_stop_delta, value);
}

int motor_get_stop_delta(int id)
{
    PLAIN_CALL(get_stop_delta);
}

int motor_set_range(int id, int min, int max)
{
    motor_device* dev = lookup(id);
    // Equal limits are accepted. A reversed range is refused with -1 before the driver sees it and
    // is not counted as a failure.
    if (max < min || dev->ops->set_range == nullptr)
        return -1;
    return check_fatal_error(dev->ops->set_range(dev, min, max), dev, __func__, false);
}

int motor_set_force(int id, int force)
{
    motor_device* dev = lookup(id);
    if (dev->ops->set_force == nullptr)
        return -1;
    return check_fatal_error(dev->ops->set_force(dev, force), dev, __func__, false);
}

int motor_calibrate(int id, char* text, int size)
{
    motor_device* dev = lookup(id);
    if (dev->ops->calibrate == nullptr)
        return -1;
    // Speed 0 selects the longest timeout each motor has, such as 60000 ms for FOCUS and 100000 ms
    // for PAN.
    motor_timeout_set(id, motor_timeout_get_adapted(id, 0));
    return calibrate_procedure(dev, text, size);
}

// Returns -1 without the operation, 1 when an LED step fails, and the driver's negative code when
// the run itself fails.
int motor_test_goto_pi(int id, int* first, int* second, char* text, int size)
{
    motor_device* dev = lookup(id);
    if (dev->ops->test_goto_pi == nullptr)
        return -1;
    motor_timeout_set(id, motor_timeout_get_adapted(id, 0));
    return goto_pi_procedure(dev, first, second, text, size);
}

int motor_get_timeout(int id)
{
    return motor_timeout_get(id);
}

const char* motor_get_name(int id)
{
    // Avoids lookup and its assertion, so an unknown id yields a printable name.
    motor_device* dev = motor_device_get(id);
    return dev != nullptr ? dev->name : "none";
}

// Gives the table's own record, not a copy, so changes made through it are seen by every later
// call. An id out of range gives null.
struct motor_device* motor_device_get(int id)
{
    return id >= 0 && id < MOTOR_COUNT ? &motor[id] : nullptr;
}

void motor_config(int id, const struct motor_zoom_config* cfg)
{
    if (id != ZOOM)
        return;
    assert(cfg != NULL && "cfg != NULL");
    // Only the address is kept, so the caller's structure must stay alive and in place while the
    // zoom motor is in use.
    zoom_mode = cfg;
}

int camera_hwconfig_has_iris(void)
{
    return 1;
}

// Opens and powers the motor, opens its timeout file, applies the zoom settings, calibrates, caps
// the pan or tilt speed profiles and subscribes to events. Later steps go on after a failed open
// or power-on; only calibration is skipped. The result is 0 when open, power, calibration and
// subscription all succeeded.
int motor_init(int id)
{
    assert(id < MOTOR_COUNT && "id < MOTOR_COUNT");
    motor_device* dev = lookup(id);
    int opened = dev->ops->open ? dev->ops->open(dev) : -1;
    int powered = dev->ops->power_on ? dev->ops->power_on(dev) : -1;
    // A missing operation counts as -1, and the OR keeps the sign bit, so 0 | -1 is still negative
    // and one failure is enough to fail both.
    int result = opened | powered;
    check_fatal_error(result, dev, "motor_init", true);
    motor_timeout_init(id);
    const bool usable = result == 0;
    if (id == ZOOM) {
        assert(zoom_mode != NULL && "zoom_mode != NULL");
        hlog_info("set full zoom motor driving force\n");
        motor_set_force(id, 100);
        if (motor_set_range(id, zoom_mode->range_min, zoom_mode->range_max) != 0)
            hlog_error("%s: Failed to set range for zoom motor\n", "motor_init");
        // flip_hwdir takes no target direction, so it is called only when the two disagree. Both
        // sides are reduced to zero or nonzero first: a driver value of 0 against a configured 1
        // flips, 2 against 1 does not.
        if (dev->ops->is_hw_flipped && dev->ops->flip_hwdir &&
            (dev->ops->is_hw_flipped(dev) == 0) != (zoom_mode->hw_flipped == 0))
            check_fatal_error(dev->ops->flip_hwdir(dev), dev, "motor_set_fliphwdir", false);
    }
    // Goes straight to the procedure, so no timeout is written here as motor_calibrate would. The
    // text is discarded.
    if (usable && dev->ops->calibrate != nullptr) {
        char scratch[128];
        result = calibrate_procedure(dev, scratch, sizeof scratch);
    }
    if (id == PAN)
        cap_speed_profiles(id, true);
    else if (id == TILT)
        cap_speed_profiles(id, false);
    if (id == PAN || id == TILT) {
        int subscribed = dev->ops->subscribe_event(dev);
        // The OR keeps an earlier failure from being hidden by a successful subscription.
        result |= subscribed;
        check_fatal_error(subscribed, dev, "motor_init", true);
    }
    return result;
}

// Unsubscribing and powering off are requests to the driver, so they come before the close. Their
// results are ignored and the function returns 0.
int motor_exit(int id)
{
    assert(id < MOTOR_COUNT && "id < MOTOR_COUNT");
    motor_device* dev = lookup(id);
    if (id == PAN || id == TILT)
        dev->ops->unsubscribe_event(dev);
    if (dev->ops->power_off)
        dev->ops->power_off(dev);
    if (dev->ops->close)
        dev->ops->close(dev);
    motor_timeout_exit(id);
    return 0;
}

// Opens each device and timeout file without powering, calibrating or subscribing. The results are
// ORed, so one failure does not keep the remaining motors from being opened.
int motor_init_fd_only(void)
{
    int result = 0;
    for (int id = 0; id < MOTOR_COUNT; ++id) {
        result |= motor[id].ops->open(&motor[id]);
        result |= motor_timeout_init(id);
    }
    return result;
}

void motor_exit_fd_only(void)
{
    for (int id = 0; id < MOTOR_COUNT; ++id)
        motor[id].ops->close(&motor[id]);
}

int motor_zoom_stop_mode(int brake, int min_movement, int stop_delta)
{
    // Unlike ||, the | operator makes all three calls even when one fails, and a -1 from one of
    // them makes the whole result negative. The language leaves their order open.
    return motor_set_brake_mode(ZOOM, brake) | motor_set_min_movement(ZOOM, min_movement) |
           motor_set_stop_delta(ZOOM, stop_delta);
}

int motor_get_brake_mode_min_movement(int id)
{
    return zoom_setting(id, &motor_zoom_config::brake_min_movement);
}

int motor_get_brake_mode_stop_delta(int id)
{
    return zoom_setting(id, &motor_zoom_config::brake_stop_delta);
}

int motor_get_off_mode_min_movement(int id)
{
    return zoom_setting(id, &motor_zoom_config::off_min_movement);
}

int motor_get_off_mode_stop_delta(int id)
{
    return zoom_setting(id, &motor_zoom_config::off_stop_delta);
}

// Valid for TILT only, as the assertion in tilt_select demands; the same holds for the other
// compensation calls except is_motor_compensated.
int motor_is_hall_compensation_allowed(int id)
{
    return tilt_read(id, 769) != 0 ? 1 : 0;
}

int motor_is_hall_compensation_enabled(int id)
{
    return tilt_read(id, 768) != 0 ? 1 : 0;
}

int motor_enable_hall_compensation(int id)
{
    // The selector has to be set first, or the write would land on whatever was selected last.
    tilt_select(id, 768);
    return motor_write_reg(id, 52, 1);
}

int motor_disable_hall_compensation(int id)
{
    tilt_select(id, 768);
    return motor_write_reg(id, 52, 0);
}

int motor_enable_compensation(int id)
{
    for (int pass = 0; pass < 2; ++pass) {
        tilt_select(id, 1032);
        // Read as unsigned, -1 is 0xffffffff, above the 0xffff that is_motor_compensated compares
        // with.
        motor_write_reg(id, 52, -1);
    }
    return 0;
}

int motor_disable_compensation(int id)
{
    tilt_select(id, 1032);
    motor_write_reg(id, 52, 0);
    return 0;
}

int is_motor_compensated(int id)
{
    // Tested first because tilt_read would assert on another motor.
    if (id != TILT)
        return 0;
    // 0xffff gives 0 and 0x10000 gives 1; the cast makes a negative reading count as compensated.
    return static_cast<unsigned>(tilt_read(id, 1032)) > 0xffff ? 1 : 0;
}

int motor_pan_tilt_debug_data_start(int id, unsigned channels, int setting)
{
    assert_pan_tilt(id);
    if (channels == 0)
        return 0;
    motor_write_reg(id, 66, setting);
    // Only the low 14 bits pass, so 0x4001 is written as 0x0001. The setting goes in before this
    // write, the one that motor_pan_tilt_debug_data_stop undoes with 0.
    motor_write_reg(id, 64, static_cast<int>(channels & 0x3fff));
    return 0;
}

// Writes 0 to register 64, copies the length from register 68 to 72, then reads register 70 once
// per sample. The buffer must have room for count entries.
int motor_pan_tilt_debug_data_stop(int id, int* samples, unsigned count)
{
    assert_pan_tilt(id);
    motor_write_reg(id, 64, 0);
    int length = 0;
    motor_read_reg(id, 68, &length);
    motor_write_reg(id, 72, length);
    // Clears the whole buffer, so entries past the maximum length read as 0.
    memset(samples, 0, count * sizeof *samples);
    unsigned n = count < MOTOR_PAN_TILT_DEBUG_DATA_LENGTH ? count : MOTOR_PAN_TILT_DEBUG_DATA_LENGTH;
    for (unsigned i = 0; i < n; ++i)
        motor_read_reg(id, 70, &samples[i]);
    return 0;
}

int motor_get_pan_tilt_debug_data_length(void)
{
    return MOTOR_PAN_TILT_DEBUG_DATA_LENGTH;
}

int motor_get_sno(int id, char* buffer, size_t size)
{
    assert(size != 0 && "size != 0");
    if (id == PAN || id == TILT) {
        // motor_get_serial leaves this untouched on failure, so 0 covers both a failed read and a
        // motor that reports no number.
        uint32_t serial = 0;
        motor_get_serial(id, &serial);
        if (serial != 0) {
            int length = motor_format_serial(id, serial, buffer, size);
            // snprintf returns the length without the terminator, so a length equal to size
            // already means the text was cut: ten digits need 11 bytes.
            if (length >= static_cast<int>(size)) {
                hlog_error("%s: buffer too small (is %zu, require %d)\n", "motor_get_sno", size, length);
                return -1;
            }
            return 0;
        }
    }
    // The replacement text has 7 characters and needs 8 bytes. The result is -1 even when it fits,
    // which tells it from a real number.
    snprintf(buffer, size, "%s", "No ser#");
    if (size <= 7)
        hlog_error("%s: buffer too small (is %zu, require %d)\n", "motor_get_sno", size, 7);
    return -1;
}

int motor_get_serial(int id, uint32_t* serial)
{
    uint8_t data[4] = {};
    int result = motor_get_param(id, MOTOR_PARAM_SERIAL, data);
    // The lowest byte comes first: 0x34 0x12 0 0 gives 0x1234. Widening before the shift keeps a
    // high top byte out of the sign bit of an int.
    if (result == 0)
        *serial = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                  static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
    return result;
}

int motor_format_serial(int id, uint32_t serial, char* buffer, size_t size)
{
    // With a top byte of 0xFF only the low 16 bits count: 0xFF001234 becomes 4660, printed for PAN
    // as 8000004660. Ids other than PAN get the prefix 81.
    if ((serial >> 24) == 0xFF)
        serial &= 0xFFFF;
    return snprintf(buffer, size, "%02u%08u", id == PAN ? 80u : 81u, serial);
}

} // extern "C"
