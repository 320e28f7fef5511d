// The physical motors (focus, iris, pan, tilt, zoom) as the kernel's
// motor-class driver offers them: one device node "/dev/<name>" per motor
// and one attribute directory "/sys/class/motor/<name>".
#pragma once

#include "motor/motor_funcs.h"

#ifdef __cplusplus
extern "C" {
#endif

// The driver's requests (type '3'), as the kernel numbers them: several
// that return data are encoded as write-only, and the size field is that
// of a pointer on the board, so they are written out rather than built.
#define PHY_MOTOR_IOC_GET_RANGE 0x80043300u
#define PHY_MOTOR_IOC_GET_CURRENTPOS 0x80043301u
#define PHY_MOTOR_IOC_GET_MAXSPEED 0x80043302u
#define PHY_MOTOR_IOC_IS_MOVING 0x80043303u
#define PHY_MOTOR_IOC_MOVE_TO_DIR 0x40043304u
#define PHY_MOTOR_IOC_MOVE_TO_POS 0x40043305u
#define PHY_MOTOR_IOC_STOP 0x00003306u
#define PHY_MOTOR_IOC_FLIP 0x00003307u
#define PHY_MOTOR_IOC_CALIBRATE 0x00003308u
#define PHY_MOTOR_IOC_FLIP_HWDIR 0x00003309u
#define PHY_MOTOR_IOC_SET_RANGE 0x4004330Au
#define PHY_MOTOR_IOC_TEST_GOTO_PI 0xC048330Bu
#define PHY_MOTOR_IOC_SET_SPEED_PROFILE 0x4004330Cu
#define PHY_MOTOR_IOC_GET_SPEED_PROFILE 0x4004330Du
#define PHY_MOTOR_IOC_SET_PARAM 0x4004330Eu
#define PHY_MOTOR_IOC_GET_PARAM 0x4004330Fu
#define PHY_MOTOR_IOC_POWER_ON 0x00003310u
#define PHY_MOTOR_IOC_POWER_OFF 0x00003311u
#define PHY_MOTOR_IOC_SUBSCRIBE_EVENT 0x40043312u
#define PHY_MOTOR_IOC_UNSUBSCRIBE_EVENT 0x40043313u
#define PHY_MOTOR_IOC_WAIT_FOR_EVENT 0x80043314u
#define PHY_MOTOR_IOC_WRITE_REG 0x40043315u
#define PHY_MOTOR_IOC_READ_REG 0x40043316u
#define PHY_MOTOR_IOC_SET_FORCE 0x40043317u
#define PHY_MOTOR_IOC_GET_FORCE 0x80043318u
#define PHY_MOTOR_IOC_GET_OUTER_RANGE 0x80043319u

#define PHY_MOTOR_INFO_SIZE 64
#define PHY_MOTOR_EVENT_MASK 3

// Request layouts.
struct phy_motor_pair {
    int first;
    int second;
};
struct phy_motor_speed_profile {
    int index;
    int value1;
    int value2;
};
struct phy_motor_set_param_arg {
    int parameter;
    int length;
    unsigned char data[4];
};
struct phy_motor_goto_pi_reply {
    int first;
    int second;
    char text[PHY_MOTOR_INFO_SIZE];
};

extern const struct motor_funcs phy_motor_funcs;          // focus, iris, zoom
extern const struct motor_funcs phy_motor_funcs_pan_tilt; // pan, tilt

int phy_motor_open(struct motor_device* dev);
int phy_motor_close(struct motor_device* dev);
int phy_motor_wait_completion(struct motor_device* dev);
int phy_motor_get_property(const char* name, const char* attribute);
int phy_motor_set_property(const char* name, const char* attribute, int value);

#ifdef __cplusplus
}
#endif
