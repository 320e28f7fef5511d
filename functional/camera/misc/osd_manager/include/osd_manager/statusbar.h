// The status bar: the camera's address and software version along the top
// of the picture, and under it a message about the link to the codec. It
// redraws on the OSD manager's task when something changed, and every 51st
// tick otherwise.
//
// The setters are called from any thread; the state is guarded by one lock,
// always taken after the manager's.
#pragma once

extern "C" {

#define STATUSBAR_MESSAGE_NONE 0
#define STATUSBAR_MESSAGE_NOT_CONNECTED 1
#define STATUSBAR_MESSAGE_INCOMPATIBLE_SOFTWARE 2
#define STATUSBAR_MESSAGE_INCOMPATIBLE_HARDWARE 3

// The bar's refresh callback for the OSD manager; it never asks to go.
void statusbar_updatetick(void* context, int* remove);
void statusbar_set_message(unsigned message);
void statusbar_visibility(int on);
void statusbar_visibility_main(int on);
void statusbar_visibility_fpga(int on);
void statusbar_visibility_paired(int on);
void statusbar_visibility_sgi(int on);

// Hooks the application installs into the drivers.
void statusbar_ipp0_sensor_select_cb(int sensor);
void statusbar_sensor_set_analog_gain_cb(int sensor, double dB);
void statusbar_iris_motor_goto_pos_cb(int sensor, int position);
}
