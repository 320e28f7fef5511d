// The motor record and the table of driver operations through which the
// motor framework reaches every motor of the second board, physical or
// digital. A driver that lacks an operation leaves its entry null.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// motor_move_to_dir asserts that its direction is one of these two values.
#define MOTOR_DIRECTION_FORWARD 0
#define MOTOR_DIRECTION_REVERSE 1

struct motor_funcs;

// The id doubles as the index of the record in the motor table and of its failure counter, so it
// must match the row the record stands in.
struct motor_device {
    int id;
    // For a physical motor also its device node under /dev and its
    // attribute directory under /sys/class/motor.
    const char* name;
    int fd; // -1 while closed
    // Must point to a table: callers test single entries for null, but not this pointer.
    const struct motor_funcs* ops;
};

// A negative result means failure and 0 or more means success. Values come back through pointers,
// except where an entry has no pointer to fill and the result is itself the value.
struct motor_funcs {
    // motor_init_fd_only and motor_exit_fd_only call open and close on every motor without a null
    // test, so each table has to fill both.
    int (*open)(struct motor_device* dev);
    int (*close)(struct motor_device* dev);
    int (*get_range)(struct motor_device* dev, int* min, int* max);
    int (*get_outer_range)(struct motor_device* dev, int* min, int* max);
    int (*get_currentpos)(struct motor_device* dev, int* position);
    // The position is the result itself, so a negative position cannot be told from a failure.
    int (*get_initpos)(struct motor_device* dev);
    int (*get_maxspeed)(struct motor_device* dev, uint8_t* speed);
    int (*move_to_dir)(struct motor_device* dev, int direction, int speed);
    int (*move_to_pos)(struct motor_device* dev, int position, int speed);
    int (*wait_completion)(struct motor_device* dev);
    int (*stop)(struct motor_device* dev);
    int (*flip)(struct motor_device* dev, int flipped);
    int (*calibrate)(struct motor_device* dev, char* text, int size);
    // For the four is_ entries from here to is_hw_flipped, 1 or more means yes. A negative result
    // reads as no and is not logged.
    int (*is_moving)(struct motor_device* dev);
    int (*is_flipped)(struct motor_device* dev);
    int (*is_calibrated)(struct motor_device* dev);
    int (*is_hw_flipped)(struct motor_device* dev);
    int (*flip_hwdir)(struct motor_device* dev);
    int (*set_range)(struct motor_device* dev, int min, int max);
    int (*test_goto_pi)(struct motor_device* dev, int* first, int* second, char* text, int size);
    int (*set_speed_profile)(struct motor_device* dev, int index, int value1, int value2);
    int (*get_speed_profile)(struct motor_device* dev, int index, int* value1, int* value2);
    int (*set_param)(struct motor_device* dev, int parameter, const uint8_t data[4], int length);
    int (*get_param)(struct motor_device* dev, int parameter, uint8_t data[4]);
    int (*power_on)(struct motor_device* dev);
    int (*power_off)(struct motor_device* dev);
    int (*set_mode)(struct motor_device* dev, int mode);
    int (*get_mode)(struct motor_device* dev, int* mode);
    int (*set_force)(struct motor_device* dev, int force);
    int (*get_force)(struct motor_device* dev, int* force);
    int (*write_reg)(struct motor_device* dev, int reg, int value);
    int (*read_reg)(struct motor_device* dev, int reg, int* value);
    // motor_init and motor_exit call this entry and the next without a null test for pan and tilt,
    // so the tables of those two must fill them.
    int (*subscribe_event)(struct motor_device* dev);
    int (*unsubscribe_event)(struct motor_device* dev);
    int (*wait_for_event)(struct motor_device* dev, int* event);
    int (*set_manual_pos_time)(struct motor_device* dev, int time);
    int (*get_manual_pos_time)(struct motor_device* dev, int* time);
    int (*pi_led_enable)(struct motor_device* dev);
    int (*pi_led_disable)(struct motor_device* dev);
    int (*pi_led_get)(struct motor_device* dev, uint8_t* on);
    int (*pi_get)(struct motor_device* dev, uint8_t* state);
    int (*get_fd)(struct motor_device* dev);
    int (*get_extenc_corr)(struct motor_device* dev, int index, int* value);
    int (*set_extenc_corr)(struct motor_device* dev, int index, unsigned value);
    int (*set_brake_mode)(struct motor_device* dev, int mode);
    int (*is_brake_enabled)(struct motor_device* dev);
    int (*set_min_movement)(struct motor_device* dev, int value);
    int (*get_min_movement)(struct motor_device* dev);
    int (*set_stop_delta)(struct motor_device* dev, int value);
    int (*get_stop_delta)(struct motor_device* dev);
};

#ifdef __cplusplus
}
#endif
