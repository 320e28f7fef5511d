// The LED task's state: the last mode of every LED and the software blink
// patterns, advanced by the time the task has waited. It holds no clock of
// its own, so tests run it on simulated time.
#pragma once

#include "ledcontrol/ledcontrol.h"

extern "C" {

// {brightness, duration}; a brightness of -1 ends the table.
struct led_pattern_step {
    int brightness;
    int duration_ms;
};

extern const struct led_pattern_step slowPattern[];
extern const struct led_pattern_step fastPattern[];
extern const struct led_pattern_step standbyPattern[];

struct led_status {
    int led;
    int mode;
    int position; // -1: no pattern running
    const struct led_pattern_step* pattern;
    int time_left; // ms in the current step
};

struct led_engine {
    struct led_status status[LED_COUNT];
    // Sets a mode directly: internalLedSetMode, or a test's stand-in.
    int (*set_mode)(int led, int mode);
};

void led_engine_init(struct led_engine* engine, int (*set_mode)(int led, int mode));
// A set request: stops the LED's pattern, then sets the mode directly or
// starts the mode's software pattern.
void led_engine_apply(struct led_engine* engine, int led, int mode);
// After a wait of `ms` that no request ended: every running pattern loses
// that time, and those at 0 or less take their next step.
void led_engine_elapse(struct led_engine* engine, int ms);
// How long to wait for the next request: -1 without a running pattern.
int led_engine_next_wait(const struct led_engine* engine);
}
