// For tests only: puts the task layer's start time where a test needs it.
#pragma once

#include <time.h>

extern "C" {

// With null the layer is as before KVOS_init (KVOS_ticksCurrent logs and
// returns 0); otherwise it counts ticks from *init_time on the monotonic
// clock.
void KVOS_resetInitForTest(const struct timespec* init_time);
}
