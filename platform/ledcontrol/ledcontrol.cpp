// The LED task and its request queue.
#include "ledcontrol/ledcontrol.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "eventlog/eventlog.h"
#include "eventlog/peer_lines.h"
#include "fpga/fpga.h"
#include "hwmon_sysfs/hwmon_sysfs.h"
#include "kvos/kvos_ptrq.h"
#include "kvos/kvos_task.h"
#include "kvpath/sysroot.h"
#include "ledcontrol/led_patterns.h"

extern "C" {

namespace {

enum request_type { REQUEST_SET = 0, REQUEST_STOP = 1 };

struct led_request {
    int led;
    int mode;
    int type;
};

constexpr int QUEUE_LENGTH = 10;

KVOS_ptrq* task_queue_ = nullptr;
bool ledControlInit = false;
KVOS_task led_task_id = 0;

int set_status_led(int mode)
{
    const char* word = nullptr;
    switch (mode) {
    case LED_MODE_ON: word = "on"; break;
    case LED_MODE_OFF: word = "off"; break;
    case LED_MODE_ATTENTION: word = "attention"; break;
    case LED_MODE_STANDBY: word = "standby"; break;
    case LED_MODE_BOOT: word = "boot"; break;
    default: eventlog("ledControl: Unused led mode %d\n", mode); return 0;
    }
    char logical[256];
    hwmon_sysfs_file_path("led_command", logical, sizeof logical);
    const std::string path = kvpath::sysroot_path(logical);
    FILE* file = std::fopen(path.c_str(), "w+e");
    if (!file) {
        eventlog("ledcontrol: Failed to open %s\n", logical);
        return 0;
    }
    int ok = 1;
    if (std::fputs(word, file) < 0 || std::fflush(file) != 0) {
        eventlog("ledcontrol: Failed to write %s to LED: %s\n", word, std::strerror(errno));
        ok = 0;
    }
    std::fclose(file);
    return ok;
}

int set_camera_led(int mode)
{
    if (mode == LED_MODE_ON) {
        fpga_frontend_ctrl_modify(0, FRONTEND_CTRL_CAMERA_LED);
        return 1;
    }
    if (mode == LED_MODE_OFF) {
        fpga_frontend_ctrl_modify(FRONTEND_CTRL_CAMERA_LED, 0);
        return 1;
    }
    eventlog("ledControl: Unused led mode: %d\n", mode);
    return 0;
}

int post(int led, int mode, int type)
{
    auto* request = static_cast<led_request*>(std::malloc(sizeof(led_request)));
    if (!request) {
        eventlog("%s: Failed to allocate LED request\n", "ledSet");
        return 0;
    }
    *request = led_request{led, mode, type};
    if (!KVOS_ptrq_try_enqueue(task_queue_, request)) {
        std::free(request);
        return 0;
    }
    return 1;
}

void ledSetTask(void*)
{
    led_engine engine;
    led_engine_init(&engine, internalLedSetMode);
    // A request may come from a codec's call, as often as the codec likes:
    // what handling one writes is limited by kind, as on the caller's thread.
    evlog::PeerLines requestLines;
    for (;;) {
        void* item = nullptr;
        const int wait = led_engine_next_wait(&engine);
        if (wait < 0) {
            if (!KVOS_ptrq_dequeue(task_queue_, &item))
                continue;
        } else {
            const int result = KVOS_ptrq_timed_dequeue(task_queue_, &item, wait);
            if (result == ETIMEDOUT) {
                led_engine_elapse(&engine, wait);
                continue;
            }
            if (result != 0)
                continue;
        }
        auto* request = static_cast<led_request*>(item);
        if (request->type == REQUEST_STOP) {
            std::free(request);
            while ((item = KVOS_ptrq_try_dequeue(task_queue_)))
                std::free(item);
            KVOS_ptrq_destroy(task_queue_);
            task_queue_ = nullptr;
            return;
        }
        if (request->type != REQUEST_SET)
            eventlog_die("%s: unknown command type: %d\n", "ledSetTask", request->type);
        {
            evlog::PeerCall call(requestLines);
            led_engine_apply(&engine, request->led, request->mode);
        }
        std::free(request);
    }
}

} // namespace

int internalLedSetMode(int led, int mode)
{
    if (led == LED_STATUS)
        return set_status_led(mode);
    if (led == LED_CAMERA)
        return set_camera_led(mode);
    eventlog("Failed to set led, invalid led-id %d  (mode %d)\n", led, mode);
    return 0;
}

int internalLedSetBrightness(int led, int brightness)
{
    return internalLedSetMode(led, brightness ? LED_MODE_ON : LED_MODE_OFF);
}

int ledInit(void)
{
    assert(!ledControlInit && !task_queue_ && "ledInit() called twice OR ledInit() called too soon after ledExit()");
    task_queue_ = KVOS_ptrq_create("LED_TASK_QUEUE", QUEUE_LENGTH);
    if (!task_queue_) {
        eventlog("%s: Cannot create queue\n", "initQueue");
        return 0;
    }
    KVOS_taskAttr* attributes = KVOS_taskAttrCreate();
    KVOS_taskAttrSetPriority(attributes, 80);
    KVOS_taskAttrSetStackSize(attributes, 8000);
    KVOS_taskAttrSetStackSegment(attributes, 6);
    KVOS_taskAttrSetJoinable(attributes);
    led_task_id = KVOS_taskCreate("LedTask", ledSetTask, nullptr, attributes);
    KVOS_taskAttrDestroy(attributes);
    if (!led_task_id) {
        KVOS_ptrq_destroy(task_queue_);
        task_queue_ = nullptr;
        eventlog("%s: Cannot create task\n", "initTask");
        return 0;
    }
    ledControlInit = true;
    return 1;
}

int ledExit(void)
{
    assert(ledControlInit);
    ledSet(LED_STATUS, LED_MODE_OFF);
    if (!post(0, 0, REQUEST_STOP))
        eventlog_die("%s: Failed to send NULL to task_queue\n", "destroyTask");
    const int result = KVOS_taskJoin(led_task_id);
    led_task_id = 0;
    ledControlInit = false;
    return result;
}

int ledSet(int led, int mode)
{
    assert(ledControlInit);
    if (!post(led, mode, REQUEST_SET)) {
        eventlog("%s: Failed to post LED set request\n", "ledSet");
        return 0;
    }
    return 1;
}

// The mapping of this board: only the status LED shows the system state.
static int internalLedSetStateQuorlix(int state)
{
    switch (state) {
    case 1: // idle
    case 2: // standby
        return ledSet(LED_STATUS, LED_MODE_ON);
    case 4: // turnoff
        return ledSet(LED_STATUS, LED_MODE_OFF);
    default:
        if (state < 0 || state >= 16)
            return 0;
        eventlog("%s setting of led_system_state to %d not implemented\n", __func__, state);
        return 1;
    }
}

int ledSetState(int state)
{
    return internalLedSetStateQuorlix(state);
}

int ledSetCamera(int state)
{
    switch (state) {
    case 0: return ledSet(LED_CAMERA, LED_MODE_ON);
    case 1: return ledSet(LED_CAMERA, LED_MODE_OFF);
    case 2: return ledSet(LED_CAMERA, LED_MODE_SLOW);
    default: return 0;
    }
}

int ledSetBrightness(int led, int brightness)
{
    return internalLedSetBrightness(led, brightness);
}

} // extern "C"
