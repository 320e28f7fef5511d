/*
 * Wraps pthread mutexes in named, heap-allocated records that count how often they were taken and
 * how often a caller had to wait. The KVOS_ calls check the handle, pass its record to the
 * linux_mutex_ helpers, which report plain error numbers, and treat an unexpected error as fatal.
 * Creating and deleting a mutex also links or unlinks the caller's handle in one process-wide
 * list, which the dump walks. That list has its own lock, built on first use and held for every
 * change or walk of the list.
 */
#include "kvos/kvos_mutex.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "comcore/console_output.h"
#include "eventlog/eventlog.h"
#include "kvos/kvos_task.h"
#include "kvos/ptrlist.h"

namespace {

// Holds the addresses of the callers' handle variables, not of the records, so a handle must stay
// at the same address from creation to deletion.
ptrlist mutexList;
// The registry's own lock lives in a static record so that making it needs
// no registry; it is still the first entry of its list.
kvos_mutex ml_lock_record;
KVOS_mutex ml_lock = nullptr;
pthread_once_t registry_once = PTHREAD_ONCE_INIT;

// Runs once through pthread_once. It sets up the lock with direct pthread calls because create()
// would call registry_lock() and so enter the same pthread_once again.
void make_registry()
{
    ptrlist_init(&mutexList);
    pthread_mutexattr_t attributes;
    int error = kvos_mutexattr_init(&attributes, PTHREAD_MUTEX_ERRORCHECK);
    if (error == 0) {
        error = pthread_mutex_init(&ml_lock_record.mutex, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    if (error != 0)
        kvos_mutex_fatal("kvos_init_mutex", "N/A", error);
    // The static record starts out zeroed, so copying at most size minus one characters leaves the
    // name terminated.
    strncpy(ml_lock_record.name, "mutexListLock", sizeof ml_lock_record.name - 1);
    ml_lock = &ml_lock_record;
    ptrlist_add(&mutexList, &ml_lock);
}

// Goes through linux_mutex_lock, so the registry lock keeps the same counters as other mutexes and
// its own row in the dump means something.
void registry_lock()
{
    pthread_once(&registry_once, make_registry);
    int error = linux_mutex_lock(ml_lock);
    if (error != 0)
        kvos_mutex_fatal("KVOS_mutexLock", ml_lock->name, error);
}

void registry_unlock()
{
    int error = linux_mutex_unlock(ml_lock);
    if (error != 0)
        kvos_mutex_fatal("KVOS_mutexUnlock", ml_lock->name, error);
}

// Shared by the plain and recursive variants. Returns 0 or an error number, and after a failed
// pthread call the handle is null again and nothing stays allocated.
int create(KVOS_mutex* handle, const char* name, int type)
{
    auto* record = static_cast<kvos_mutex*>(calloc(1, sizeof(kvos_mutex)));
    if (!record)
        return ENOMEM;
    *handle = record;
    strncpy(record->name, name ? name : "", sizeof record->name - 1);
    pthread_mutexattr_t attributes;
    int error = kvos_mutexattr_init(&attributes, type);
    if (error == 0) {
        error = pthread_mutex_init(&record->mutex, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    if (error != 0) {
        free(record);
        *handle = nullptr;
        return error;
    }
    // The handle is listed only once its mutex works, so a dump running at the same time cannot
    // probe a half-built record.
    registry_lock();
    ptrlist_add(&mutexList, handle);
    registry_unlock();
    return 0;
}

const char* name_of(KVOS_mutex* handle)
{
    return handle && *handle ? (*handle)->name : "N/A";
}

// The list item is the address of a handle, hence the extra dereference to reach the record.
void dump_one(void* item, void* user)
{
    auto* channel = static_cast<console_output*>(user);
    kvos_mutex* record = *static_cast<KVOS_mutex*>(item);
    const char* status = "locked";
    // The registry lock is ours for the whole dump; every other mutex is
    // probed without counting the probe as a use.
    if (record != ml_lock && pthread_mutex_trylock(&record->mutex) == 0) {
        pthread_mutex_unlock(&record->mutex);
        status = "unlocked";
    }
    con_out(channel, "%-20s %p %8s %8u  %8u\n", record->name, static_cast<void*>(record), status, record->taken,
            record->blocked);
}

} // namespace

extern "C" {

// Does not return: the message goes to the event log first, then the process aborts. Callers rely
// on this and have no recovery path after it.
void kvos_mutex_fatal(const char* operation, const char* name, int error)
{
    eventlog("%s(): Mutex error for %s: %s (%d)\n", operation, name, strerror(error), error);
    abort();
}

// Cleans up after itself when a later step fails, so a caller destroys the attributes only after a
// 0 result. Priority inheritance is requested only where the process may change scheduling.
int kvos_mutexattr_init(pthread_mutexattr_t* attributes, int type)
{
    int error = pthread_mutexattr_init(attributes);
    if (error != 0)
        return error;
    error = pthread_mutexattr_settype(attributes, type);
    if (error == 0 && is_scheduler_changes_allowed() && is_priority_inheritance_mutex_supported())
        error = pthread_mutexattr_setprotocol(attributes, PTHREAD_PRIO_INHERIT);
    if (error != 0)
        pthread_mutexattr_destroy(attributes);
    return error;
}

int kvos_mutex_create_internal(KVOS_mutex* handle, const char* name)
{
    return create(handle, name, PTHREAD_MUTEX_ERRORCHECK);
}

int kvos_mutex_delete_internal(KVOS_mutex* handle)
{
    if (!handle || !*handle)
        return EINVAL;
    // Unlinking comes before the destroy, so a dump cannot try-lock a mutex that is already gone.
    registry_lock();
    ptrlist_remove(&mutexList, handle);
    registry_unlock();
    int error = pthread_mutex_destroy(&(*handle)->mutex);
    if (error == 0) {
        free(*handle);
        *handle = nullptr;
    }
    return error;
}

// Tries first so that contention can be told apart: a free mutex adds one to taken, a busy one
// adds one to both taken and blocked. The counters change only while the mutex is held, which
// makes the mutex itself their guard. An error-checking mutex already held by the caller ends in
// an error with neither counter changed.
int linux_mutex_lock(kvos_mutex* record)
{
    int error = pthread_mutex_trylock(&record->mutex);
    if (error == EBUSY) {
        error = pthread_mutex_lock(&record->mutex);
        if (error == 0)
            record->blocked++;
    }
    if (error == 0)
        record->taken++;
    return error;
}

int linux_mutex_trylock(kvos_mutex* record)
{
    int error = pthread_mutex_trylock(&record->mutex);
    // A priority-inheritance mutex tells its owner EDEADLK; to a try-lock a
    // mutex held by the caller is simply held.
    if (error == EDEADLK)
        error = EBUSY;
    if (error == 0)
        record->taken++;
    return error;
}

// The deadline is an absolute CLOCK_REALTIME time, not a duration. A wait here is not added to
// blocked, even when it succeeds.
int linux_mutex_timedlock(kvos_mutex* record, const struct timespec* deadline)
{
    int error = pthread_mutex_timedlock(&record->mutex, deadline);
    if (error == 0)
        record->taken++;
    return error;
}

int linux_mutex_unlock(kvos_mutex* record)
{
    return pthread_mutex_unlock(&record->mutex);
}

int KVOS_mutexCreate(KVOS_mutex* handle, const char* name)
{
    int error = kvos_mutex_create_internal(handle, name);
    if (error != 0)
        kvos_mutex_fatal("KVOS_mutexCreate", name ? name : "N/A", error);
    return 1;
}

// Running out of memory aborts without a log entry; other errors are logged under "N/A" instead of
// the given name.
int kvos_recursiveMutexCreate(KVOS_mutex* handle, const char* name)
{
    int error = create(handle, name, PTHREAD_MUTEX_RECURSIVE);
    if (error == ENOMEM)
        abort();
    if (error != 0)
        kvos_mutex_fatal("kvos_init_recursive_mutex", "N/A", error);
    return 1;
}

int KVOS_mutexDelete(KVOS_mutex* handle)
{
    // The name is copied before the delete so that the error message does not depend on the record
    // afterwards.
    char name[sizeof(kvos_mutex::name)];
    snprintf(name, sizeof name, "%s", name_of(handle));
    int error = kvos_mutex_delete_internal(handle);
    if (error != 0)
        kvos_mutex_fatal("KVOS_mutexDelete", name, error);
    return 1;
}

// Success is 0 here and in the unlock, but 1 in create, delete and try-lock. A null or empty
// handle becomes EINVAL and is therefore fatal.
int KVOS_mutexLock(KVOS_mutex* handle)
{
    int error = handle && *handle ? linux_mutex_lock(*handle) : EINVAL;
    if (error != 0)
        kvos_mutex_fatal("KVOS_mutexLock", name_of(handle), error);
    return 0;
}

// Returns 1 when taken and 0 when the mutex is busy; other errors do not return.
int KVOS_mutexTryLock(KVOS_mutex* handle)
{
    int error = handle && *handle ? linux_mutex_trylock(*handle) : EINVAL;
    if (error == 0)
        return 1;
    if (error == EBUSY)
        return 0;
    kvos_mutex_fatal("KVOS_mutexTryLock", name_of(handle), error);
}

int KVOS_mutexUnlock(KVOS_mutex* handle)
{
    int error = handle && *handle ? linux_mutex_unlock(*handle) : EINVAL;
    if (error != 0)
        kvos_mutex_fatal("KVOS_mutexUnlock", name_of(handle), error);
    return 0;
}

void KVOS_mutexDump(console_output* channel)
{
    con_out(channel, "Mutex                Address    Status     #Taken  #Blocked\n"
                     "-----------------------------------------------------------\n");
    // Taking the lock counts as a use, so the registry lock's own row already includes this dump.
    registry_lock();
    ptrlist_for_each(&mutexList, dump_one, channel);
    // The list figures are copied under the lock and printed after its release, so they agree with
    // each other.
    unsigned long size = mutexList.size, capacity = mutexList.capacity;
    unsigned long additions = mutexList.additions, removals = mutexList.removals;
    unsigned long reallocations = mutexList.reallocations;
    registry_unlock();
    con_out(channel, "List info: size %lu, capacity %lu, additions %lu, removals %lu reallocations %lu\n", size,
            capacity, additions, removals, reallocations);
}
}
