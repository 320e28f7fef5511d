#include "osd_manager/osdmanager.h"

#include <atomic>
#include <cassert>
#include <cstdlib>

#include "fpga/fpga.h"
#include "kv/require/require.h"
#include "kvos/kvos_mutex.h"
#include "kvos/kvos_semaphore.h"
#include "kvos/kvos_task.h"
#include "kvos/kvos_task_attrib.h"
#include "kvos/kvos_time.h"
#include "libkvc/llist.h"
#include "logging/hlog.h"
#include "osd_simple/osd_display.h"

#define MANAGER_REQUIRE(cond) KV_REQUIRE(cond, #cond, "functional/camera/misc/osd_manager/korvane/osdmanager", __func__)

namespace {

struct osd_window_entry {
    osd_refresh_fn refresh;
    osd_destroy_fn destroy;
    void* context;
};

list* win_list = nullptr;
KVOS_mutex lock = nullptr;
// Set by stop on another thread while the task runs.
std::atomic<bool> end_task{false};
KVOS_semaphore shutdown = nullptr;
KVOS_task task_handle = 0;

constexpr unsigned REFRESH_MS = 100;

void free_entry(void* item)
{
    auto* entry = static_cast<osd_window_entry*>(item);
    if (entry->destroy)
        entry->destroy(entry->context);
    free(entry);
}

int post_shutdown(void* arg)
{
    MANAGER_REQUIRE(arg);
    KVOS_semaphorePost(static_cast<KVOS_semaphore*>(arg));
    return 0;
}

void refresh(void)
{
    KVOS_mutexLock(&lock);
    if (win_list) {
        list_iterator it = list_first(win_list);
        while (!list_end(it)) {
            auto* entry = static_cast<osd_window_entry*>(list_get(it));
            int remove = 0;
            if (entry->refresh)
                entry->refresh(entry->context, &remove);
            if (remove)
                it.node = list_delete(win_list, it.node, free_entry);
            else
                it = list_next(it);
        }
    }
    KVOS_mutexUnlock(&lock);
}

void osd_manager_task(void* startup)
{
    KVOS_taskOnExit(post_shutdown, &shutdown);
    const int ret = osd_display_init(fpga_overlay_framebuffer(), FPGA_OVERLAY_WIDTH, FPGA_OVERLAY_HEIGHT, 4);
    MANAGER_REQUIRE(ret == 0);
    osd_display_clear();
    KVOS_semaphorePost(static_cast<KVOS_semaphore*>(startup));
    hlog_info("osd_manager: start\n");
    while (!end_task.load()) {
        KVOS_msleep(REFRESH_MS);
        if (!end_task.load())
            refresh();
    }
    osd_display_exit();
    hlog_info("osd_manager: stop\n");
}

int compare_refresh(const void* key, const void* item)
{
    return static_cast<const osd_window_entry*>(item)->refresh == *static_cast<const osd_refresh_fn*>(key) ? 0 : 1;
}

} // namespace

void osd_manager_init(void)
{
    const int ret = KVOS_mutexCreate(&lock, "osd_manager");
    MANAGER_REQUIRE(ret);
}

void osd_manager_exit(void)
{
    KVOS_mutexDelete(&lock);
}

int osd_manager_start(const char* name, unsigned stack_size)
{
    KVOS_mutexLock(&lock);
    const bool started = win_list != nullptr;
    KVOS_mutexUnlock(&lock);
    MANAGER_REQUIRE(!started);
    // The task sees the list only once it exists, so the list is published
    // after the task is known to run.
    list* entries = list_new(nullptr, nullptr);
    if (!entries) {
        hlog_error("osd_manager: Failed to create list\n");
        return -1;
    }
    KVOS_semaphore startup = nullptr;
    if (!KVOS_semaphoreCreate(&shutdown, "osd_manager_shutdown", 0) ||
        !KVOS_semaphoreCreate(&startup, "osd_manager_startup", 0)) {
        hlog_error("workertask: Failed to create semaphores\n");
        if (shutdown)
            KVOS_semaphoreDelete(&shutdown);
        list_free(entries, nullptr);
        return -1;
    }
    end_task.store(false);
    KVOS_taskAttr* attributes = KVOS_taskAttrCreate();
    KVOS_taskAttrSetStackSize(attributes, stack_size);
    KVOS_taskAttrSetStackSegment(attributes, 6);
    // Joined by stop, so that nothing of the task outlives the semaphore it
    // posts on its way out.
    KVOS_taskAttrSetJoinable(attributes);
    const KVOS_task task = KVOS_taskCreate(name, osd_manager_task, &startup, attributes);
    KVOS_taskAttrDestroy(attributes);
    if (!task) {
        // Waiting for a task that never started would hang the caller.
        hlog_error("osd_manager: Failed to create task %s\n", name);
        KVOS_semaphoreDelete(&startup);
        KVOS_semaphoreDelete(&shutdown);
        list_free(entries, nullptr);
        return -1;
    }
    KVOS_semaphoreWait(&startup);
    KVOS_semaphoreDelete(&startup);
    task_handle = task;
    KVOS_mutexLock(&lock);
    win_list = entries;
    KVOS_mutexUnlock(&lock);
    return 0;
}

void osd_manager_stop(void)
{
    KVOS_mutexLock(&lock);
    const bool started = win_list != nullptr;
    KVOS_mutexUnlock(&lock);
    if (!started)
        return;
    // The task ends before the entries go, so no refresh pass can be
    // walking them while they are freed.
    end_task.store(true);
    KVOS_semaphoreWait(&shutdown);
    KVOS_taskJoin(task_handle);
    task_handle = 0;
    KVOS_semaphoreDelete(&shutdown);
    KVOS_mutexLock(&lock);
    list_free(win_list, free_entry);
    win_list = nullptr;
    KVOS_mutexUnlock(&lock);
}

int osd_manager_add_window(osd_refresh_fn refresh_fn, osd_destroy_fn destroy, void* context)
{
    if (!refresh_fn)
        return 0;
    int added = 0;
    KVOS_mutexLock(&lock);
    if (win_list) {
        auto* entry = static_cast<osd_window_entry*>(malloc(sizeof(osd_window_entry)));
        if (entry) {
            *entry = osd_window_entry{refresh_fn, destroy, context};
            if (list_add(win_list, entry))
                added = 1;
            else
                free(entry);
        }
    }
    KVOS_mutexUnlock(&lock);
    return added;
}

void osd_manager_remove_window(osd_refresh_fn refresh_fn)
{
    KVOS_mutexLock(&lock);
    if (win_list) {
        for (list_node* node; (node = list_find(win_list, &refresh_fn, compare_refresh));)
            list_delete(win_list, node, free_entry);
    }
    KVOS_mutexUnlock(&lock);
}
