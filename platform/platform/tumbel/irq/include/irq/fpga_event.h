// The FPGA event dispatcher: one task, "FpgaEvent", reads the interrupt
// records of the UIO device "uio_wrapper_interrupts", counts the events and
// hands each to every subscriber that asked for it, through the
// subscriber's pointer queue or as a signal on an eventfd of its choice.
// Subscribing switches the event's interrupt sources on; unsubscribing
// switches them off (for every subscriber of that event).
#pragma once

#include <stdint.h>

#include "kvos/kvos_ptrq.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    FPGA_EVENT_TIMEOUT = 0,
    FPGA_EVENT_USER = 1,
    FPGA_EVENT_VSYNC = 2,
    FPGA_EVENT_FRONT_END = 3,
    FPGA_EVENT_DZOOM_END = 4,
    FPGA_EVENT_DPAN_END = 5,
    FPGA_EVENT_DTILT_END = 6,
    FPGA_EVENT_PLL_FAILURE = 7,
    FPGA_EVENT_COUNT = 8,
} fpga_event_t;

struct fpga_event_subscr {
    KVOS_ptrq* queue; // depth 5
    uint32_t rising;  // rising-edge interrupt bits
    uint32_t falling; // falling-edge interrupt bits
    int event;
    int fd; // -1: events go to the queue
};

int fpga_event_init(void);
// Asks the task to end and waits until it has.
void fpga_event_exit(void);

// A subscription of an interrupt event (FPGA_EVENT_VSYNC and above); null
// when it cannot be made.
struct fpga_event_subscr* fpga_event_create_subscr(int event);
void fpga_event_delete_subscr(struct fpga_event_subscr* subscr);
// 1 with the event stored (0 when timeout_ms ran out), 0 on failure; a
// timeout of -1 waits without limit.
int fpga_event_wait(struct fpga_event_subscr* subscr, int* event, int timeout_ms);
// Events go to the descriptor as an eventfd count of 1 (-1: to the queue).
// Taken under the dispatcher's lock: once it returns, no delivery reaches
// the old descriptor, so the caller may close it.
void fpga_event_set_fd(struct fpga_event_subscr* subscr, int fd);
int fpga_event_get_fd(struct fpga_event_subscr* subscr);

void fpga_event_enable_int(int event);
void fpga_event_disable_int(int event);
int fpga_event_is_int_enabled(int event);
// Events counted since start (events 2 to 7); 0 for any other number.
unsigned fpga_event_get_event_count(int event);
const char* fpga_event_get_event_as_str(int event);
void fpga_event_send_user_event(struct fpga_event_subscr* subscr);
void fpga_event_send_event(struct fpga_event_subscr* subscr, int event);

#ifdef __cplusplus
}
#endif
