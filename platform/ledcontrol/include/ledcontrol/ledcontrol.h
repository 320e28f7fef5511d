// The LED task: callers post LED requests to a bounded queue and the task
// "LedTask" applies them, blinking in software where the LED cannot blink
// itself. The status LED is driven through the hardware monitor's
// "led_command" file, the camera LED through one bit of the FPGA.
//
// Results: 1 for success, 0 for failure.
#pragma once

extern "C" {

// LED numbers, shared with the console's LED command.
enum led_id {
    LED_STATUS = 1,
    LED_ALARM = 2,
    LED_INCALL = 3,
    LED_LOGO = 4,
    LED_POWER = 5,
    LED_MICOFF = 6,
    LED_CAMERA = 7,
    LED_HOME = 8,
    LED_VOLUME = 9,
    LED_RGB = 11,
    LED_RED = 12,
    LED_GREEN = 13,
    LED_BLUE = 14,
    LED_AQUA = 15,
    LED_YELLOW = 16,
    LED_PINK = 17,
    LED_WAKE = 18,
};
#define LED_COUNT 19

enum led_mode {
    LED_MODE_ON = 1,
    LED_MODE_OFF = 2,
    LED_MODE_SLOW = 3,
    LED_MODE_FAST = 4,
    LED_MODE_ATTENTION = 5,
    LED_MODE_STANDBY = 6,
    LED_MODE_SINGLE = 7,
    LED_MODE_BOOT = 8,
    LED_MODE_SHUTDOWN = 9,
    LED_MODE_FACTORYRESET = 10,
    LED_MODE_IDLE = 11,
    LED_MODE_SLEEP = 12,
};

// Starts the queue and the task; 0 when either cannot be made.
int ledInit(void);
// Turns the status LED off, stops the task and waits for it.
int ledExit(void);
// Queues a request without waiting; 0 when the queue is full.
int ledSet(int led, int mode);
// The system state (0 boot .. 15 missedcallidle) as LED requests.
int ledSetState(int state);
// Call LED: 0 on, 1 off, 2 slow blink.
int ledSetCamera(int state);
// On (brightness not 0) or off at once, on the caller's thread.
int ledSetBrightness(int led, int brightness);

// Sets one LED directly, without the task.
int internalLedSetMode(int led, int mode);
int internalLedSetBrightness(int led, int brightness);
}
