// Light-frequency detection: the sensors start with the integration time of
// 60 Hz mains light; a periodic brightness change of the wide image's rows
// over time shows 50 Hz light, and the integration time switches to 50 Hz.
// Runs once per frame on the event loop (`lfd_task`); the console calls the
// rest from its own threads.
#pragma once

#include <stdint.h>

struct com_session;

extern "C" {

enum lfd_auto_state { AUTO_START, AUTO_DATA_COLLECTION, AUTO_DETECTION, AUTO_NEARLOCK, AUTO_MONITOR, AUTO_LOCKED };
enum lfd_monitor_state { MONITOR_START, MONITOR_DATA_COLLECTION, MONITOR_DETECTION, MONITOR_LOCKED };

int lfd_init(void);
int lfd_exit(void);
// `stable`: exposure and focus have settled.
void lfd_task(int stable);
void lfd_reset(void);
int lfd_is_enabled(void);
int lfd_get_auto_state(void);
int lfd_get_monitor_state(void);
const char* lfd_get_auto_state_as_string(int state);
const char* lfd_get_monitor_state_as_string(int state);
// 60 or 50.
int lfd_get_light_freq(void);
void lfd_order_printout(void);

// Debug lines go to `session` until disabled or until the session closes.
void lfd_enable_debug(com_session* session);
void lfd_disable_debug(void);
int lfd_is_debug(void);
void lfd_set_debug_level(int level);
int lfd_get_debug_level(void);

// Requests, taken at the next task. The setters answer 0, or 1 refused.
void lfd_common_set_auto_mode(void);
void lfd_common_set_manual_mode(void);
void lfd_common_auto_reset(void);
int lfd_common_set_light_frequency(unsigned hz);
int lfd_common_set_shutter_index(unsigned index);
void lfd_common_set_print_status(void);
int lfd_common_get_mode(void);
int lfd_common_get_light_frequency(void);
unsigned lfd_common_get_shutter_index(void);
float lfd_common_get_osd_params(void);
}
