// The boot-progress scratch register of the board controller.
#pragma once

extern "C" {

// Writes n and a line feed to the hardware-monitor attribute
// "hwmon_scratch1"; failures are ignored, progress is only a hint.
void debug_log_progress(int n);
}
