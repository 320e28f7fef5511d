#include "kvos/kvos_ptrq.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "comcore/console_output.h"
#include "kvos/kvos_mutex.h"
#include "kvos/kvos_time.h"

namespace {

constexpr int table_size = 100;
ptrqueue* sPtrqArray[table_size];
pthread_mutex_t sPtrqArrayLock = PTHREAD_MUTEX_INITIALIZER;

void init_condition(pthread_cond_t* condition, const char* which)
{
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    if (pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) != 0) {
        printf("Failed to set clock MONOTONIC");
        fflush(stdout);
        abort();
    }
    int error = pthread_cond_init(condition, &attributes);
    pthread_condattr_destroy(&attributes);
    if (error != 0) {
        printf("Failed to initialize ptrqueue %s. Fatal error! %s (%d)\n", which, strerror(error), error);
        fflush(stdout);
        abort();
    }
}

// The lock and the waits report their error through errno as well, as the
// callers of the plain calls only see 0.
bool lock(ptrqueue* queue)
{
    int error = pthread_mutex_lock(&queue->lock);
    if (error != 0)
        errno = error;
    return error == 0;
}

bool unlock(ptrqueue* queue)
{
    int error = pthread_mutex_unlock(&queue->lock);
    if (error != 0)
        errno = error;
    return error == 0;
}

void put(ptrqueue* queue, void* item)
{
    queue->items[queue->write_index] = item;
    queue->count++;
    queue->write_index = (queue->write_index + 1) % queue->capacity;
    pthread_cond_signal(&queue->not_empty);
}

void* take(ptrqueue* queue)
{
    void* item = queue->items[queue->read_index];
    queue->items[queue->read_index] = nullptr;
    queue->count--;
    queue->read_index = (queue->read_index + 1) % queue->capacity;
    pthread_cond_signal(&queue->not_full);
    return item;
}

struct timespec deadline_after(const ptrqueue* queue, int ms)
{
    struct timespec now;
    clock_gettime(queue->clock, &now);
    return kvos_timespec_add_ms(now, ms);
}

// Waits on `condition` while `blocked` holds, up to the deadline. 0, or the
// wait's error with the lock already released.
template <typename Blocked>
int timed_wait(ptrqueue* queue, pthread_cond_t* condition, int ms, Blocked blocked)
{
    if (!blocked())
        return 0;
    struct timespec deadline = deadline_after(queue, ms);
    while (blocked()) {
        int error = pthread_cond_timedwait(condition, &queue->lock, &deadline);
        if (error != 0) {
            pthread_mutex_unlock(&queue->lock);
            return error;
        }
    }
    return 0;
}

} // namespace

extern "C" {

ptrqueue* ptrqueue_create(const char* name, int count)
{
    assert(count >= 1);
    auto* queue = static_cast<ptrqueue*>(calloc(1, sizeof(ptrqueue)));
    if (!queue)
        abort();
    if (name) {
        queue->name = strdup(name);
        if (!queue->name)
            abort();
    }
    queue->capacity = count;
    queue->items = static_cast<void**>(calloc(static_cast<size_t>(count), sizeof(void*)));
    if (!queue->items)
        abort();
    queue->clock = CLOCK_MONOTONIC;
    init_condition(&queue->not_full, "cond-1");
    init_condition(&queue->not_empty, "cond-2");
    pthread_mutexattr_t attributes;
    int error = kvos_mutexattr_init(&attributes, PTHREAD_MUTEX_ERRORCHECK);
    if (error == 0) {
        error = pthread_mutex_init(&queue->lock, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    if (error != 0)
        kvos_mutex_fatal("kvos_init_mutex", "N/A", error);

    pthread_mutex_lock(&sPtrqArrayLock);
    for (auto& slot : sPtrqArray) {
        if (!slot) {
            slot = queue;
            break;
        }
    }
    pthread_mutex_unlock(&sPtrqArrayLock);
    return queue;
}

void ptrqueue_destroy(ptrqueue* queue)
{
    if (!queue)
        return;
    pthread_mutex_lock(&sPtrqArrayLock);
    for (auto& slot : sPtrqArray) {
        if (slot == queue) {
            slot = nullptr;
            break;
        }
    }
    pthread_mutex_unlock(&sPtrqArrayLock);
    pthread_cond_destroy(&queue->not_full);
    pthread_cond_destroy(&queue->not_empty);
    pthread_mutex_destroy(&queue->lock);
    free(queue->items);
    free(queue->name);
    free(queue);
}

int ptrqueue_enqueue(ptrqueue* queue, void* item)
{
    if (!lock(queue))
        return 0;
    while (queue->count == queue->capacity) {
        int error = pthread_cond_wait(&queue->not_full, &queue->lock);
        if (error != 0) {
            pthread_mutex_unlock(&queue->lock);
            errno = error;
            return 0;
        }
    }
    put(queue, item);
    return unlock(queue) ? 1 : 0;
}

int ptrqueue_try_enqueue(ptrqueue* queue, void* item)
{
    if (!lock(queue))
        return 0;
    bool stored = queue->count < queue->capacity;
    if (stored)
        put(queue, item);
    return unlock(queue) && stored ? 1 : 0;
}

int ptrqueue_timed_enqueue(ptrqueue* queue, void* item, int ms)
{
    if (!lock(queue))
        return 1;
    int error = timed_wait(queue, &queue->not_full, ms, [queue] { return queue->count == queue->capacity; });
    if (error != 0)
        return error;
    put(queue, item);
    return unlock(queue) ? 0 : 1;
}

int ptrqueue_dequeue(ptrqueue* queue, void** out)
{
    if (!lock(queue))
        return 0;
    while (queue->count == 0) {
        int error = pthread_cond_wait(&queue->not_empty, &queue->lock);
        if (error != 0) {
            pthread_mutex_unlock(&queue->lock);
            errno = error;
            return 0;
        }
    }
    *out = take(queue);
    return unlock(queue) ? 1 : 0;
}

void* ptrqueue_try_dequeue(ptrqueue* queue)
{
    if (!lock(queue))
        return nullptr;
    void* item = queue->count > 0 ? take(queue) : nullptr;
    unlock(queue);
    return item;
}

int ptrqueue_timed_dequeue(ptrqueue* queue, void** out, int ms)
{
    if (!lock(queue))
        return 1;
    int error = timed_wait(queue, &queue->not_empty, ms, [queue] { return queue->count == 0; });
    if (error != 0)
        return error;
    *out = take(queue);
    return unlock(queue) ? 0 : 1;
}

const char* ptrqueue_name(ptrqueue* queue)
{
    return queue->name;
}

void ptrqueue_dump(console_output* channel)
{
    pthread_mutex_lock(&sPtrqArrayLock);
    con_out(channel, "%-14s %-10s%-10s\n", "Name", "Max", "Curr");
    for (ptrqueue* queue : sPtrqArray) {
        if (queue)
            con_out(channel, "%-14s %-10d%-10d\n", queue->name ? queue->name : "(null)", queue->capacity, queue->count);
    }
    pthread_mutex_unlock(&sPtrqArrayLock);
}

KVOS_ptrq* KVOS_ptrq_create(const char* name, int count)
{
    return ptrqueue_create(name, count);
}

void KVOS_ptrq_destroy(KVOS_ptrq* queue)
{
    ptrqueue_destroy(queue);
}

int KVOS_ptrq_try_enqueue(KVOS_ptrq* queue, void* item)
{
    return ptrqueue_try_enqueue(queue, item);
}

int KVOS_ptrq_timed_enqueue(KVOS_ptrq* queue, void* item, int ms)
{
    return ptrqueue_timed_enqueue(queue, item, ms);
}

int KVOS_ptrq_dequeue(KVOS_ptrq* queue, void** out)
{
    return ptrqueue_dequeue(queue, out);
}

void* KVOS_ptrq_try_dequeue(KVOS_ptrq* queue)
{
    return ptrqueue_try_dequeue(queue);
}

int KVOS_ptrq_timed_dequeue(KVOS_ptrq* queue, void** out, int ms)
{
    return ptrqueue_timed_dequeue(queue, out, ms);
}

const char* KVOS_ptrq_name(KVOS_ptrq* queue)
{
    return ptrqueue_name(queue);
}

void KVOS_ptrq_dump(console_output* channel)
{
    ptrqueue_dump(channel);
}
}
