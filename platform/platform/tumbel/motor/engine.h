// What the digital zoom, pan and tilt engines share: the frame time, and
// waits that take their time from the board clock, so that a simulated
// board drives them frame by frame.
#pragma once

#include "irq/fpga_event.h"

namespace dptz {

// One frame of the sensor front end in milliseconds (30 or 60 frames/s).
int frame_ms();
// Takes queued events without waiting until none is left or a 0 is taken.
void drain_queue(fpga_event_subscr* subscr);
// 1 when an event came or timeout_ms ran out, 0 when the wait failed.
int wait_queue(fpga_event_subscr* subscr, int timeout_ms);
// 1 when the descriptor became readable, 0 when timeout_ms ran out, -1
// when poll failed; `revents` holds what poll reported.
int wait_readable(int fd, int timeout_ms, short* revents);

} // namespace dptz
