#include "ledcontrol/led_patterns.h"

#include <cassert>

#include "eventlog/eventlog.h"

extern "C" {

const struct led_pattern_step slowPattern[] = {{1, 850}, {0, 850}, {-1, 0}};
const struct led_pattern_step fastPattern[] = {{1, 250}, {0, 250}, {-1, 0}};
const struct led_pattern_step standbyPattern[] = {{1, 100}, {0, 100}, {-1, 0}};

namespace {

const led_pattern_step* software_pattern(int mode)
{
    switch (mode) {
    case LED_MODE_SLOW: return slowPattern;
    case LED_MODE_FAST: return fastPattern;
    case LED_MODE_STANDBY: return standbyPattern;
    default: return nullptr;
    }
}

void next_step(led_engine* engine, led_status* status)
{
    if (status->pattern[status->position].brightness == -1)
        status->position = 0;
    const led_pattern_step& step = status->pattern[status->position++];
    engine->set_mode(status->led, step.brightness ? LED_MODE_ON : LED_MODE_OFF);
    status->time_left = step.duration_ms;
}

} // namespace

void led_engine_init(struct led_engine* engine, int (*set_mode)(int led, int mode))
{
    for (int led = 0; led < LED_COUNT; ++led)
        engine->status[led] = led_status{led, LED_MODE_OFF, -1, nullptr, 0};
    engine->set_mode = set_mode;
}

void led_engine_apply(struct led_engine* engine, int led, int mode)
{
    assert(led >= 0 && led < LED_COUNT && "We should be aware of all LEDs used by the platform");
    led_status& status = engine->status[led];
    status.position = -1;
    status.pattern = nullptr;
    status.mode = mode;
    if (engine->set_mode(led, mode))
        return;
    const led_pattern_step* pattern = software_pattern(mode);
    if (!pattern) {
        eventlog("%s: Failed to change LED(0x%x) to mode %d\n", "applyLedCommand", led, mode);
        return;
    }
    status.pattern = pattern;
    status.position = 0;
    status.time_left = 0;
}

void led_engine_elapse(struct led_engine* engine, int ms)
{
    for (led_status& status : engine->status) {
        if (status.position < 0)
            continue;
        status.time_left -= ms;
        if (status.time_left <= 0)
            next_step(engine, &status);
    }
}

int led_engine_next_wait(const struct led_engine* engine)
{
    int wait = -1;
    for (const led_status& status : engine->status) {
        if (status.position < 0)
            continue;
        const int left = status.time_left > 0 ? status.time_left : 0;
        if (wait < 0 || left < wait)
            wait = left;
    }
    return wait;
}

} // extern "C"
