// The process-wide record of motor failures that callers poll.
#include <cstddef>

#include "kvos/kvos_mutex.h"
#include "logging/hlog.h"
#include "motor/motor.h"

namespace {

constexpr size_t max_software_lines = 10;

KVOS_mutex error_lock = nullptr;
// Bits are only ever added, so a failure stays visible to every later poll.
unsigned error_mask = 0;
size_t software_lines = 0;

// The mask bits run in their own order, not that of the motor ids.
unsigned bit_of(int id)
{
    switch (id) {
    case IRIS: return 0x0001;
    case FOCUS: return 0x0002;
    case PAN: return 0x0004;
    case TILT: return 0x0008;
    case ZOOM: return 0x0010;
    default: return 0;
    }
}

// Expects a digital id, as the caller has checked; others would get the last name.
const char* software_name(int id)
{
    switch (id) {
    case DIGZOOM: return "digital-zoom";
    case DIGPAN: return "digital-pan";
    default: return "digital-tilt";
    }
}

} // namespace

extern "C" {

// Must run before the other calls, which lock this mutex. Repeating it is harmless, and a failed
// creation leaves null so that a later call can try again.
int motor_error_init(void)
{
    if (error_lock != nullptr)
        return 0;
    if (KVOS_mutexCreate(&error_lock, "motorError") != 1) {
        error_lock = nullptr;
        hlog_error("motor_error: Failed to create mutex\n");
        return -1;
    }
    return 0;
}

void motor_error_exit(void) {}

int motor_error_is_error(unsigned* mask)
{
    KVOS_mutexLock(&error_lock);
    *mask = error_mask;
    KVOS_mutexUnlock(&error_lock);
    return *mask != 0 ? 1 : 0;
}

void motor_error_set_error(int id)
{
    KVOS_mutexLock(&error_lock);
    // Digital motors are only logged, at most ten times in all, and never enter the mask.
    if (id >= DIGZOOM && id <= DIGTILT) {
        if (software_lines <= 9)
            hlog_error("motor_error(%zu): Fail on software motor %s\n", software_lines, software_name(id));
        ++software_lines;
    } else {
        // 0x8000 accompanies every failure recorded here, so TILT gives 0x8008.
        error_mask |= 0x8000 | bit_of(id);
    }
    KVOS_mutexUnlock(&error_lock);
}

} // extern "C"
