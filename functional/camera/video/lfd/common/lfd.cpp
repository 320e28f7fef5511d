// The light-frequency state machine: detection passes at 60 Hz until a pass
// finds 50 Hz flicker (then locked at 50 Hz) or six passes have not (then a
// one-row check at intervals). Requests from the console wait in
// `lfd_ext_in_obj` for the next task.
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "comcore/com.h"
#include "comcore/console_output.h"
#include "eventlog/eventlog.h"
#include "kvos/kv_mutex.h"
#include "lfd_internal.h"
#include "sensor/sensor.h"

namespace {

// Picks the mains frequency that the exposure has to suit and has the sensor driver set to it. On
// each task common_task moves pending requests from ext_in into state, runs one step of the
// automatic or manual mode, and copies the result to ext_out, which the lfd_common getters read,
// so a setter's effect shows there only after the next task. The helpers that touch these objects
// expect the caller to hold the state lock. Debug output has a lock of its own, taken while the
// state lock is held, so code holding the debug lock must not take the state lock.
constexpr int INIT_FAILED = 1;
constexpr int INIT_DONE = 2;
constexpr int MODE_MANUAL = 0;
constexpr int MODE_AUTO = 1;
// Counted in tasks, not in time: at 60 tasks per second, 180 of them last three seconds. Used
// between detection passes and between monitor checks.
constexpr uint8_t STEP_WAIT = 180;
constexpr uint8_t NEGATIVE_PASSES = 5;
constexpr int BANDED_ROWS = 7;

lfd_obj state;
// One place per kind of request, with a changed flag: two calls of the same setter before the next
// task leave only the later value.
lfd_ext_in_obj ext_in;
lfd_ext_out_obj ext_out;
bool is_initialized = false;

// The task runs on the event loop while the console calls in from its own
// threads; every entry point takes the state lock.
kv::mutex& state_lock()
{
    static kv::mutex lock("lfd");
    return lock;
}

// Debug lines come from the task while the enabling session may close; the
// debug lock keeps a closed session from being written. They go through the
// session's asynchronous channel: the task runs on the event loop, which
// must never wait for a console peer.
kv::mutex& debug_lock()
{
    static kv::mutex lock("lfd-debug");
    return lock;
}
// These three are guarded by the debug lock, not by the state lock.
bool is_debug_enabled = false;
int debug_level = 0;
com_session* com = nullptr;

// Indexed by the enumerator's value, so the order must match lfd_auto_state; the same holds for
// monitor_names and lfd_monitor_state.
const char* const auto_names[] = {"AUTO_START",    "AUTO_DATA_COLLECTION", "AUTO_DETECTION",
                                  "AUTO_NEARLOCK", "AUTO_MONITOR",         "AUTO_LOCKED"};
const char* const monitor_names[] = {"MONITOR_START", "MONITOR_DATA_COLLECTION", "MONITOR_DETECTION", "MONITOR_LOCKED"};

template <size_t N>
const char* name_of(const char* const (&names)[N], int value)
{
    return value >= 0 && static_cast<size_t>(value) < N ? names[value] : "unknown";
}

void set_manual_mode()
{
    if (ext_in.mode != MODE_MANUAL) {
        ext_in.mode = MODE_MANUAL;
        ext_in.mode_changed = 1;
        lfd_common_debug(3, "%s: LFD mode set to MANUAL mode\n", "lfd_common_set_manual_mode");
    } else {
        lfd_common_debug(3, "%s: LFD already in MANUAL mode\n", "lfd_common_set_manual_mode");
    }
}

// Only posts the request: auto_state itself changes when common_task takes it. It also switches a
// manual module back to automatic.
void auto_reset()
{
    ext_in.mode = MODE_AUTO;
    ext_in.mode_changed = 1;
    ext_in.auto_state = AUTO_START;
    ext_in.auto_state_changed = 1;
    lfd_common_debug(3, "%s: LFD mode set to AUTO_START\n", "lfd_common_auto_reset");
}

// Tests the requested mode, not the one in force, so a console can ask for manual mode and set a
// frequency at once, before any task has run in between.
bool refuse_outside_manual(const char* name)
{
    if (ext_in.mode == MODE_MANUAL)
        return false;
    lfd_common_debug(0, "%s: Task not allowed...LFD not in manual mode\n", name);
    return true;
}

int set_light_frequency(unsigned hz)
{
    const char* name = "lfd_common_set_light_frequency";
    if (refuse_outside_manual(name))
        return 1;
    if (hz != 50 && hz != 60) {
        lfd_common_debug(0, "%s: Light Frequency should be either 50 or 60\n", name);
        return 1;
    }
    ext_in.light_frequency = hz;
    ext_in.light_frequency_changed = 1;
    lfd_common_debug(3, "%s: LFD Light Frequency set to %u\n", name, hz);
    return 0;
}

// Index 0 means 60 Hz and any other value 50 Hz, the reverse of the driver's numbering.
void update_shutter_index(lfd_obj* s)
{
    // The sensor driver's setter: 0 selects the 50 Hz integration time, 1
    // the 60 Hz one.
    if (s->desired_shutter_index != 0) {
        video_light_set_frequency(0);
        lfd_common_debug(2, "set video light freq to 50 Hz\n");
    } else {
        video_light_set_frequency(1);
        lfd_common_debug(2, "set video light freq to 60 Hz\n");
    }
    // Stored as given, even a value above 1, so that desired and current compare equal and the
    // next task does not program the sensor again.
    s->current_shutter_index = s->desired_shutter_index;
    lfd_common_debug(3, "%s: Shutter index set to %u\n", "lfd_update_shutter_index", s->current_shutter_index);
    // Read back after the driver call, so the reported time belongs to the new setting.
    s->integration_time = sensor_get_integration_time(0);
}

unsigned shutter_index_for(int light_frequency)
{
    return light_frequency == 60 ? 0 : 1;
}

void initialise()
{
    // Zero is also AUTO_START and MONITOR_START, so clearing puts both state machines at their
    // beginning and drops requests still waiting.
    std::memset(&state, 0, sizeof state);
    std::memset(&ext_in, 0, sizeof ext_in);
    std::memset(&ext_out, 0, sizeof ext_out);
    state.init_status = INIT_FAILED;
    state.mode = ext_in.mode = ext_out.mode = MODE_AUTO;
    state.error = NO_ERROR;
    state.light_frequency = 60;
    ext_in.light_frequency = 60;
    ext_out.light_frequency = 60;
    state.sensor_fps = lfd_get_sensor_fps();
    state.desired_shutter_index = shutter_index_for(state.light_frequency);
    // Called without comparing the indices: both are 0 after the clearing, and a comparison would
    // leave the sensor at whatever it was set to before.
    update_shutter_index(&state);
    state.optimal_shutter_index = state.current_shutter_index;
    state.monitor_wait = STEP_WAIT;
    state.init_status = INIT_DONE;
    lfd_common_debug(3, "%s: LFD init done\n", "lfd_common_init");
    lfd_common_debug(0, "%s:Initial Light Frequency %d hz\n", "lfd_common_init", state.light_frequency);
}

// One check is a wait of 180 tasks, one task to start, at least 32 to collect and one to decide.
// The countdown stays at 0 during a check, so its steps run on successive tasks.
void monitor_step(lfd_obj* s)
{
    if (s->monitor_wait > 0) {
        --s->monitor_wait;
        return;
    }
    switch (s->monitor_state) {
    case MONITOR_START:
        // The one-row check keeps its samples in column 0, so the other columns need no clearing
        // here.
        for (auto& slot : s->stats)
            slot[0] = 0;
        s->monitor_state = MONITOR_DATA_COLLECTION;
        lfd_restart_collection(s);
        break;
    case MONITOR_DATA_COLLECTION:
        lfd_collect_lite(s);
        if (s->slot >= LFD_SLOTS)
            s->monitor_state = MONITOR_DETECTION;
        break;
    case MONITOR_DETECTION:
        // Flicker in a single row is only a reason to look again: the full passes restart with
        // their count at zero and without a wait, and the sensor setting stays as it is until they
        // decide.
        if (lfd_monitor_detection(s)) {
            s->auto_state = AUTO_START;
            s->stage_count = s->wait_count = 0;
        }
        s->monitor_state = MONITOR_START;
        s->monitor_wait = STEP_WAIT;
        break;
    case MONITOR_LOCKED:
        s->auto_state = AUTO_LOCKED;
        s->locked = 1;
        break;
    default:
        s->error = ERR_UNKNOWN_MONITOR_STATE;
        s->locked = 0;
        lfd_common_debug(0, "%s: LFD in unknown state\n", "lfd_auto_monitor");
        break;
    }
}

// Takes at most one state step per task and returns -1 only for an unknown state.
int auto_step(lfd_obj* s)
{
    // Takes back an index chosen in manual mode: with optimal 0 and current 1 after the return to
    // automatic, the sensor goes back to index 0 before sampling continues.
    if (s->optimal_shutter_index != s->current_shutter_index) {
        s->desired_shutter_index = s->optimal_shutter_index;
        update_shutter_index(s);
    }
    if (s->wait_count > 0) {
        --s->wait_count;
        if (s->auto_state == AUTO_LOCKED)
            s->locked = 1;
        return 0;
    }
    switch (s->auto_state) {
    case AUTO_START:
        // A pass must not see samples of an earlier one, nor the differences that detection wrote
        // over them.
        std::memset(s->stats, 0, sizeof s->stats);
        s->auto_state = AUTO_DATA_COLLECTION;
        lfd_restart_collection(s);
        break;
    case AUTO_DATA_COLLECTION:
        // A failed read does not advance the slot, so the state stays here and the next task tries
        // again.
        lfd_collect(s);
        if (s->slot >= LFD_SLOTS)
            s->auto_state = AUTO_DETECTION;
        break;
    case AUTO_DETECTION:
        // Several rows have to agree, so that movement in a part of the picture does not pass for
        // mains flicker.
        if (lfd_auto_detection(s) >= BANDED_ROWS) {
            s->light_frequency = 50;
            s->frequency_detected = 1;
            s->desired_shutter_index = 1;
            update_shutter_index(s);
        }
        s->auto_state = AUTO_NEARLOCK;
        // The index now in force becomes the optimal one; otherwise the comparison at the top of
        // auto_step would undo a switch to 50 Hz on the next task.
        s->optimal_shutter_index = s->current_shutter_index;
        break;
    case AUTO_NEARLOCK:
        if (s->stage_count > NEGATIVE_PASSES - 1) {
            s->monitor_wait = STEP_WAIT;
            s->auto_state = AUTO_MONITOR;
        } else if (s->light_frequency == 50) {
            s->stage_count = NEGATIVE_PASSES;
            s->auto_state = AUTO_LOCKED;
            s->locked = 1;
        } else {
            // The first pass raises the count from 0 to 1 and the fifth from 4 to 5; the sixth
            // then finds 5 and goes on to monitoring. The wait spreads the passes over time.
            ++s->stage_count;
            s->wait_count = STEP_WAIT;
            s->auto_state = AUTO_START;
        }
        break;
    case AUTO_MONITOR: monitor_step(s); break;
    // No step leads out of this state; a request for AUTO_START or a new lfd_init does.
    case AUTO_LOCKED: s->locked = 1; break;
    default:
        s->locked = 0;
        s->error = ERR_UNKNOWN_AUTO_STATE;
        lfd_common_debug(0, "%s: LFD in unknown state\n", "lfd_auto");
        return -1;
    }
    if (s->auto_state == AUTO_LOCKED)
        s->locked = 1;
    return 0;
}

// Reports unlocked for the one task that changes the sensor setting, and locked again from the
// next.
void manual_step(lfd_obj* s)
{
    s->locked = 1;
    if (s->desired_shutter_index != s->current_shutter_index) {
        s->locked = 0;
        update_shutter_index(s);
    }
}

const char* error_text(int error)
{
    switch (error) {
    case NO_ERROR: return "Error: NO_ERROR\n";
    case ERR_READ_RGB: return "Error: ERR_READ_RGB\n";
    case ERR_UNKNOWN_SENSOR_FPS: return "Error: ERR_UNKNOWN_SENSOR_FPS\n";
    case ERR_UNKNOWN_LIGHT_FREQUENCY: return "Error: ERR_UNKNOWN_LIGHT_FREQUENCY\n";
    case ERR_SENSOR_QUERY: return "Error: ERR_SENSOR_QUERY\n";
    case ERR_SENSOR_UPDATE: return "Error: ERR_SENSOR_UPDATE\n";
    case ERR_EEPROM_READ: return "Error: ERR_EEPROM_READ\n";
    case ERR_EEPROM_WRITE: return "Error: ERR_EEPROM_WRITE\n";
    default: return "Error: UNKNOWN\n";
    }
}

// Runs after the step, so error and lock status are those of the current task. The lines have
// level 0 and reach the event log even when no debug session is set.
void print_status(const lfd_obj* s)
{
    lfd_common_debug(0, "\n");
    lfd_common_debug(0, s->init_status == INIT_DONE ? "LFD init: SUCCESSFUL\n" : "LFD init: FAILED\n");
    lfd_common_debug(0, s->mode == MODE_MANUAL ? "Mode: MANUAL\n"
                        : s->mode == MODE_AUTO ? "Mode: AUTO\n"
                                               : "Mode: UNKNOWN\n");
    if (s->auto_state >= AUTO_START && s->auto_state <= AUTO_LOCKED)
        lfd_common_debug(0, "Auto State: %s\n", auto_names[s->auto_state]);
    else
        lfd_common_debug(0, "Auto State: UNKNOWN\n");
    lfd_common_debug(0, "%s", error_text(s->error));
    lfd_common_debug(0, s->locked == 1   ? "LFD lock status: LOCKED\n"
                        : s->locked == 0 ? "LFD lock status: NOT_LOCKED\n"
                                         : "LFD lock status: UNKNOWN\n");
    lfd_common_debug(0, "Sensor FPS: %u\n", s->sensor_fps);
    lfd_common_debug(0, s->light_frequency == 60   ? "Light frequency: 60 HZ\n"
                        : s->light_frequency == 50 ? "Light frequency: 50 HZ\n"
                                                   : "Light frequency: UNKNOWN\n");
    lfd_common_debug(0, "LFD STAGE COUNT: %u\n", s->stage_count);
    lfd_common_debug(0, "Desired shutter index: %u\n", s->desired_shutter_index);
    lfd_common_debug(0, "Current shutter index: %u\n", s->current_shutter_index);
    lfd_common_debug(0, "Optimal shutter index: %u\n", s->optimal_shutter_index);
    lfd_common_debug(0, "Current integration time: %.3f ms\n", static_cast<double>(s->integration_time));
    lfd_common_debug(0, "\n");
}

// Takes the requests first, so that the step below already works with them, and publishes the
// results last.
void common_task()
{
    lfd_obj* s = &state;
    if (ext_in.mode_changed) {
        s->mode = ext_in.mode;
        ext_in.mode_changed = 0;
    }
    if (ext_in.auto_state_changed) {
        s->auto_state = ext_in.auto_state;
        ext_in.auto_state_changed = 0;
    }
    if (ext_in.print_status_changed) {
        s->print_status = ext_in.print_status;
        ext_in.print_status_changed = 0;
    }
    if (ext_in.light_frequency_changed) {
        s->light_frequency = static_cast<int>(ext_in.light_frequency);
        s->desired_shutter_index = shutter_index_for(s->light_frequency);
        ext_in.light_frequency_changed = 0;
    }
    // Taken after the frequency, so an explicit index wins when both are pending: 50 Hz followed
    // by index 0 gives light_frequency 50 with desired index 0.
    if (ext_in.shutter_index_changed) {
        s->desired_shutter_index = ext_in.shutter_index;
        ext_in.shutter_index_changed = 0;
    }
    // Set by the detection step of an earlier task, so the message comes one task after the
    // switch.
    if (s->frequency_detected) {
        lfd_common_debug(0, "%s: Light Frequency Detected %d hz\n", "lfd_common_task", s->light_frequency);
        s->frequency_detected = 0;
    }
    // Cleared on each task, so an error describes the latest step only and does not stick.
    s->error = NO_ERROR;
    if (s->mode == MODE_AUTO) {
        if (auto_step(s) < 0)
            lfd_common_debug(0, "%s: Error in Auto LFD\n", "lfd_common_task");
    } else if (s->mode == MODE_MANUAL) {
        manual_step(s);
    } else {
        s->error = ERR_UNKNOWN_MODE;
        lfd_common_debug(0, "%s: LFD is in unknown state\n", "lfd_common_task");
    }
    ext_out.mode = s->mode;
    ext_out.locked = s->locked;
    ext_out.light_frequency = s->light_frequency;
    ext_out.shutter_index = s->current_shutter_index;
    ext_out.integration_time = s->integration_time;
    if (s->print_status)
        print_status(s);
}

// Compares the sessions because another one may have taken over the output since: if A enabled
// debugging and then B did, closing A must leave B's output running.
void close_debug(com_session* session, void*)
{
    std::lock_guard lock(debug_lock());
    if (com == session) {
        com = nullptr;
        is_debug_enabled = false;
    }
}

} // namespace

extern "C" {

void lfd_common_debug(int level, const char* format, ...)
{
    va_list args;
    // Level 0 goes to the event log whether or not a session listens.
    if (level == 0) {
        va_start(args, format);
        veventlog(format, args);
        va_end(args);
    }
    std::lock_guard lock(debug_lock());
    // A line passes when its level is not above the set one: at the initial level 0 a session gets
    // only level 0 lines, at 2 it gets levels 0 to 2.
    if (!com || !is_debug_enabled || debug_level < level)
        return;
    // Started anew because veventlog may have used up the first argument list.
    va_start(args, format);
    con_vout(com_getAsyncCo(com), format, args);
    va_end(args);
}

int lfd_init(void)
{
    std::lock_guard lock(state_lock());
    // The console may enable a running module: detection starts afresh.
    initialise();
    is_initialized = true;
    return 0;
}

// Stops the task from doing anything but keeps state and ext_out, so the getters go on answering
// with the last results and the sensor keeps its integration time.
int lfd_exit(void)
{
    std::lock_guard lock(state_lock());
    is_initialized = false;
    return 0;
}

void lfd_task(int stable)
{
    std::lock_guard lock(state_lock());
    if (!is_initialized)
        return;
    const int old_auto = state.auto_state;
    const int old_monitor = state.monitor_state;
    // Samples taken while exposure or focus moves would look like flicker. The request is taken by
    // common_task just below, which in the same task clears the series and starts collecting
    // again, so no state change is logged.
    if (state.auto_state == AUTO_DATA_COLLECTION && !stable)
        auto_reset();
    common_task();
    // Makes a requested printout appear once and not on each following task.
    state.print_status = 0;
    if (state.auto_state != old_auto)
        lfd_common_debug(2, "state change: %s --> %s\n", lfd_get_auto_state_as_string(old_auto),
                         lfd_get_auto_state_as_string(state.auto_state));
    if (state.monitor_state != old_monitor)
        lfd_common_debug(2, "monitor state change: %s --> %s\n", lfd_get_monitor_state_as_string(old_monitor),
                         lfd_get_monitor_state_as_string(state.monitor_state));
}

void lfd_reset(void)
{
    std::lock_guard lock(state_lock());
    lfd_common_debug(0, "lfd_reset()\n");
    // The frequency setter refuses outside manual mode, so manual is requested first and
    // overwritten by auto_reset. The lock is held throughout, so the task sees only the outcome:
    // automatic mode, AUTO_START and 60 Hz.
    set_manual_mode();
    set_light_frequency(60);
    auto_reset();
}

int lfd_is_enabled(void)
{
    std::lock_guard lock(state_lock());
    return is_initialized;
}

int lfd_get_auto_state(void)
{
    std::lock_guard lock(state_lock());
    return state.auto_state;
}

int lfd_get_monitor_state(void)
{
    std::lock_guard lock(state_lock());
    return state.monitor_state;
}

const char* lfd_get_auto_state_as_string(int value)
{
    return name_of(auto_names, value);
}

const char* lfd_get_monitor_state_as_string(int value)
{
    return name_of(monitor_names, value);
}

int lfd_get_light_freq(void)
{
    // Takes no lock here because the called getter takes it; doing both would lock it twice in one
    // thread.
    return lfd_common_get_light_frequency();
}

void lfd_order_printout(void)
{
    lfd_common_set_print_status();
}

void lfd_enable_debug(com_session* session)
{
    // A session without an asynchronous channel cannot take lines from the
    // event loop.
    if (session && !com_getAsyncCo(session)->print)
        session = nullptr;
    {
        std::lock_guard lock(debug_lock());
        // The newest session replaces the previous one; null, or a session turned away above,
        // switches the output off.
        com = session;
        is_debug_enabled = session != nullptr;
    }
    // Registered after the debug lock is released, since close_debug takes that lock itself.
    if (session)
        com_atclose(session, close_debug, nullptr);
}

void lfd_disable_debug(void)
{
    // The session stays recorded, but lines flow again only after another lfd_enable_debug.
    std::lock_guard lock(debug_lock());
    is_debug_enabled = false;
}

int lfd_is_debug(void)
{
    std::lock_guard lock(debug_lock());
    return is_debug_enabled;
}

void lfd_set_debug_level(int level)
{
    std::lock_guard lock(debug_lock());
    debug_level = level;
}

int lfd_get_debug_level(void)
{
    std::lock_guard lock(debug_lock());
    return debug_level;
}

// Unlike lfd_common_auto_reset this leaves auto_state alone, so detection resumes at the state
// where manual mode interrupted it.
void lfd_common_set_auto_mode(void)
{
    std::lock_guard lock(state_lock());
    if (ext_in.mode == MODE_AUTO) {
        lfd_common_debug(3, "%s: LFD already in AUTO mode\n", "lfd_common_set_auto_mode");
        return;
    }
    ext_in.mode = MODE_AUTO;
    ext_in.mode_changed = 1;
    lfd_common_debug(3, "%s: LFD set to AUTO mode\n", "lfd_common_set_auto_mode");
}

void lfd_common_set_manual_mode(void)
{
    std::lock_guard lock(state_lock());
    set_manual_mode();
}

void lfd_common_auto_reset(void)
{
    std::lock_guard lock(state_lock());
    auto_reset();
}

int lfd_common_set_light_frequency(unsigned hz)
{
    std::lock_guard lock(state_lock());
    return set_light_frequency(hz);
}

int lfd_common_set_shutter_index(unsigned index)
{
    std::lock_guard lock(state_lock());
    const char* name = "lfd_common_set_shutter_index";
    if (refuse_outside_manual(name))
        return 1;
    // Not limited to 0 and 1, and light_frequency does not follow it, so the status may show 60 Hz
    // beside index 1.
    ext_in.shutter_index = index;
    ext_in.shutter_index_changed = 1;
    lfd_common_debug(3, "%s: LFD shutter index set to %u\n", name, index);
    return 0;
}

void lfd_common_set_print_status(void)
{
    std::lock_guard lock(state_lock());
    ext_in.print_status = 1;
    ext_in.print_status_changed = 1;
}

int lfd_common_get_mode(void)
{
    std::lock_guard lock(state_lock());
    // Answers 0 for manual, 1 for automatic and 2 for anything above.
    return ext_out.mode > 1 ? 2 : ext_out.mode;
}

int lfd_common_get_light_frequency(void)
{
    std::lock_guard lock(state_lock());
    // Whatever is not 60 reads as 50, including the 0 held before the first lfd_init.
    return ext_out.light_frequency == 60 ? 60 : 50;
}

unsigned lfd_common_get_shutter_index(void)
{
    std::lock_guard lock(state_lock());
    return ext_out.shutter_index;
}

float lfd_common_get_osd_params(void)
{
    std::lock_guard lock(state_lock());
    // In milliseconds; 0 between lfd_init and the first task, because only the task fills it in.
    return ext_out.integration_time;
}

} // extern "C"
