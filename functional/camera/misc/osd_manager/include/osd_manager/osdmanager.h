// The OSD manager: a task that owns the overlay display and, every 100 ms,
// lets each registered window entry redraw itself, all on that one task.
//
// Entries are added and removed from any thread; both wait for a refresh
// pass in progress, so once remove returns its callback is never called
// again. A refresh callback must not add or remove entries itself.
#pragma once

extern "C" {

// Called with the entry's context; setting *remove removes the entry after
// the call.
typedef void (*osd_refresh_fn)(void* context, int* remove);
typedef void (*osd_destroy_fn)(void* context);

// Creates the manager's mutex; a failure stops the program.
void osd_manager_init(void);
void osd_manager_exit(void);
// Starts the task and returns once it has bound and cleared the display.
// 0, or -1 (logged) when the list, the semaphores or the task cannot be
// made; the manager then stays stopped. Starting twice stops the program.
int osd_manager_start(const char* name, unsigned stack_size);
// Ends the task, waits for it, then frees every entry (destroy callbacks
// run). Does nothing when not started.
void osd_manager_stop(void);
// 1 when added; 0 for a null refresh callback, a stopped manager or no memory.
int osd_manager_add_window(osd_refresh_fn refresh, osd_destroy_fn destroy, void* context);
// Removes every entry with this refresh callback.
void osd_manager_remove_window(osd_refresh_fn refresh);
}
