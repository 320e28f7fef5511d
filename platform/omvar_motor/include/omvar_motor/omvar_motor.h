// The lens motors (focus0..3, iris0..3): one character device per motor,
// driven through its ioctl requests; the end of a move makes the descriptor
// readable. Results are the system call's (-1 with errno on failure) unless
// a function says otherwise. The library keeps no motor state.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// The motor driver's requests (type 'm'), as the driver numbers them.
#define OMVAR_MOTOR_IOC_RANGE 0x80046D00u
#define OMVAR_MOTOR_IOC_POSITION 0x80046D01u
#define OMVAR_MOTOR_IOC_MOVE 0x40086D05u
#define OMVAR_MOTOR_IOC_CALIBRATE 0x80406D08u
#define OMVAR_MOTOR_IOC_GOTO_PI 0x804C6D0Bu
#define OMVAR_MOTOR_IOC_SET_FORCE 0x40046D17u
#define OMVAR_MOTOR_IOC_GET_FORCE 0x80046D18u
#define OMVAR_MOTOR_IOC_STATUS 0x80046D1Au

// Reply and argument layouts of the requests.
struct omvar_motor_range {
    int32_t min;
    int32_t max;
};
struct omvar_motor_move {
    int32_t target;
    uint32_t reserved; // always 0
};
#define OMVAR_MOTOR_TEXT_SIZE 64
struct omvar_motor_pi_reply {
    int32_t values[3];
    char text[OMVAR_MOTOR_TEXT_SIZE];
};

// Opens "/dev/<name>" read-write. Names are made of [a-z0-9] and shorter
// than 32 characters (a longer one is fatal); any other name fails with
// EINVAL.
int omvar_motor_open(const char* name);
int omvar_motor_close(int fd);
// Stores the range and returns 0, or returns the failure and leaves min and
// max alone.
int omvar_motor_get_range(int fd, int32_t* min, int32_t* max);
int omvar_motor_get_pos(int fd, int32_t* pos);
// Starts a move and returns at once.
int omvar_motor_goto_pos(int fd, int32_t pos);
// Waits for the end of a move: 0 when it ended, 62 (ETIME) after `ms`
// milliseconds, -1 with errno on error.
int omvar_motor_wait(int fd, unsigned ms);
// 1 when the status request succeeds and reports the motor operative.
int is_omvar_motor_operative(int fd);
// Copies at most size - 1 characters of the driver's text, terminated.
int omvar_motor_calibrate(int fd, char* text, size_t size);
int omvar_motor_goto_pi(int fd, int32_t* a, int32_t* b, int32_t* c, char* text, size_t size);
int omvar_motor_set_force(int fd, int32_t force);
int omvar_motor_get_force(int fd, int32_t* force);
}
