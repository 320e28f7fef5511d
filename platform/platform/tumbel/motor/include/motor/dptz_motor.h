// The FPGA's digital zoom, pan and tilt presented as motors: each has an
// eventfd in place of a device node, signalled by the FPGA event dispatcher
// when its engine reports the end of a move.
#pragma once

#include "motor/motor_funcs.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const struct motor_funcs dzoom_motor_funcs;
extern const struct motor_funcs dpan_motor_funcs;
extern const struct motor_funcs dtilt_motor_funcs;

int dptz_motor_open(struct motor_device* dev);
int dptz_motor_close(struct motor_device* dev);
int dptz_motor_wait_completion(struct motor_device* dev);
void dptz_motor_wait_clear(struct motor_device* dev);

#ifdef __cplusplus
}
#endif
