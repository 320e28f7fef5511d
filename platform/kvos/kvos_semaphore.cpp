/*
 * Wraps unnamed POSIX semaphores in named heap records and lists the callers' handles for
 * enumeration and counting. Waits share one retry loop that hides signal interruptions and ends
 * the process on an invalid semaphore. The list is guarded by a KVOS mutex that is created with it
 * on first use; waiting and posting never touch that lock.
 */
#include "kvos/kvos_semaphore.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

#include "eventlog/eventlog.h"
#include "kvos/kvos_mutex.h"
#include "kvos/kvos_time.h"
#include "kvos/ptrlist.h"

namespace {

// Stores addresses of handle variables, so a handle must not move while its semaphore exists.
ptrlist semaphoreList;
KVOS_mutex semListLock = nullptr;
pthread_once_t registry_once = PTHREAD_ONCE_INIT;

void make_registry()
{
    ptrlist_init(&semaphoreList);
    KVOS_mutexCreate(&semListLock, "semListLock");
}

void registry_lock()
{
    pthread_once(&registry_once, make_registry);
    KVOS_mutexLock(&semListLock);
}

void registry_unlock()
{
    KVOS_mutexUnlock(&semListLock);
}

[[noreturn]] void invalid_wait()
{
    eventlog_die("KVOS_semaphoreWait: invalid semaphore!\n");
}

// Repeats an interrupted wait; 0 when taken, else the error number. An
// invalid semaphore is fatal.
template <typename Wait>
int retry_interrupted(Wait wait)
{
    // The wait reports failure through errno, so errno is read before any other call could change
    // it.
    while (wait() != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EINVAL)
            invalid_wait();
        return errno;
    }
    return 0;
}

struct ListCursor {
    void** out;
    int max;
    int stored;
};

// Once the output array is full, further items are passed over while the walk runs on.
void collect(void* item, void* user)
{
    auto* cursor = static_cast<ListCursor*>(user);
    if (cursor->stored < cursor->max)
        cursor->out[cursor->stored++] = item;
}

} // namespace

extern "C" {

// Nothing to prepare: the registry builds itself on first use through pthread_once.
void kvos_semaphore_init(void) {}

// Returns 1, or 0 with a null handle when the start value is refused. A negative value is refused
// too: -1 becomes 4294967295 as unsigned, above the largest value Linux allows. Failing to
// allocate aborts.
int KVOS_semaphoreCreate(KVOS_semaphore* handle, const char* name, int value)
{
    auto* record = static_cast<kvos_semaphore*>(calloc(1, sizeof(kvos_semaphore)));
    if (!record)
        abort();
    *handle = record;
    if (sem_init(&record->semaphore, 0, static_cast<unsigned>(value)) != 0) {
        // Nothing can use the record, so it is not kept.
        free(record);
        *handle = nullptr;
        return 0;
    }
    strncpy(record->name, name ? name : "", sizeof record->name - 1);
    registry_lock();
    ptrlist_add(&semaphoreList, handle);
    registry_unlock();
    return 1;
}

int KVOS_semaphoreDelete(KVOS_semaphore* handle)
{
    if (sem_destroy(&(*handle)->semaphore) != 0)
        eventlog_die("KVOS_semaphoreDelete: Not a valid semaphore!\n");
    registry_lock();
    ptrlist_remove(&semaphoreList, handle);
    registry_unlock();
    free(*handle);
    *handle = nullptr;
    return 1;
}

// Returns 1 on success, the reverse of the timed and try variants, which return 0 on success and
// an error number otherwise.
int KVOS_semaphoreWait(KVOS_semaphore* handle)
{
    return retry_interrupted([handle] { return sem_wait(&(*handle)->semaphore); }) == 0 ? 1 : 0;
}

int KVOS_semaphoreTimedWait(KVOS_semaphore* handle, unsigned ms)
{
    // The deadline is absolute and computed once, so retries after signals do not lengthen the
    // wait. It uses CLOCK_REALTIME because sem_timedwait measures against that clock.
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct timespec deadline = kvos_timespec_add_ms(now, ms);
    return retry_interrupted([&] { return sem_timedwait(&(*handle)->semaphore, &deadline); });
}

int KVOS_semaphoreTryWait(KVOS_semaphore* handle)
{
    return retry_interrupted([handle] { return sem_trywait(&(*handle)->semaphore); });
}

int KVOS_semaphorePost(KVOS_semaphore* handle)
{
    return sem_post(&(*handle)->semaphore) == 0 ? 1 : 0;
}

// Takes until nothing is left: with a count of 3, three tries succeed, the fourth fails with
// EAGAIN and the result is 1.
int KVOS_semaphoreReset(KVOS_semaphore* handle)
{
    while (sem_trywait(&(*handle)->semaphore) == 0) {
    }
    return errno == EAGAIN ? 1 : 0;
}

// A result of 0 can mean an empty semaphore or a failed query.
int KVOS_semaphoreShow(KVOS_semaphore* handle)
{
    int value = 0;
    if (sem_getvalue(&(*handle)->semaphore, &value) != 0)
        return 0;
    return value;
}

const char* KVOS_semaphoreGetName(KVOS_semaphore* handle)
{
    return (*handle)->name;
}

// Fills the array with handle addresses, at most max of them, and returns how many were stored.
int KVOS_semaphoreList(void** out, int max)
{
    ListCursor cursor{out, max, 0};
    registry_lock();
    ptrlist_for_each(&semaphoreList, collect, &cursor);
    registry_unlock();
    return cursor.stored;
}

int KVOS_semaphoreCount(void)
{
    registry_lock();
    int count = static_cast<int>(semaphoreList.size);
    registry_unlock();
    return count;
}
}
