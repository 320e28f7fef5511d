// Bounded blocking queues of pointers between tasks, all listed in one table
// for the queue dump. Items are opaque and owned by the queue's users; null is
// a legal item, and the queue never frees items.
//
// Results: 1 for success, except the two timed calls, which return 0 for
// success and an error number otherwise.
#pragma once

#include <pthread.h>

struct console_output;

extern "C" {

struct ptrqueue {
    char* name;
    int capacity;
    void** items;
    int clock;
    int count;
    pthread_cond_t not_full;
    pthread_cond_t not_empty;
    pthread_mutex_t lock;
    int read_index;
    int write_index;
};
typedef struct ptrqueue KVOS_ptrq;

// Never returns null; failures abort. `count` must be at least 1.
ptrqueue* ptrqueue_create(const char* name, int count);
void ptrqueue_destroy(ptrqueue* queue);
// Waits while full; 1, or 0 when locking or waiting fails.
int ptrqueue_enqueue(ptrqueue* queue, void* item);
// 1 when stored, 0 when full.
int ptrqueue_try_enqueue(ptrqueue* queue, void* item);
// 0 when stored, ETIMEDOUT when the queue stayed full, 1 when the lock failed.
int ptrqueue_timed_enqueue(ptrqueue* queue, void* item, int ms);
// Waits while empty; 1, or 0 when locking or waiting fails.
int ptrqueue_dequeue(ptrqueue* queue, void** out);
// The oldest item, or null when empty.
void* ptrqueue_try_dequeue(ptrqueue* queue);
// 0 when an item was taken, ETIMEDOUT when none came, 1 when the lock failed.
int ptrqueue_timed_dequeue(ptrqueue* queue, void** out, int ms);
const char* ptrqueue_name(ptrqueue* queue);
void ptrqueue_dump(console_output* channel);

// The public names.
KVOS_ptrq* KVOS_ptrq_create(const char* name, int count);
void KVOS_ptrq_destroy(KVOS_ptrq* queue);
int KVOS_ptrq_try_enqueue(KVOS_ptrq* queue, void* item);
int KVOS_ptrq_timed_enqueue(KVOS_ptrq* queue, void* item, int ms);
int KVOS_ptrq_dequeue(KVOS_ptrq* queue, void** out);
void* KVOS_ptrq_try_dequeue(KVOS_ptrq* queue);
int KVOS_ptrq_timed_dequeue(KVOS_ptrq* queue, void** out, int ms);
const char* KVOS_ptrq_name(KVOS_ptrq* queue);
void KVOS_ptrq_dump(console_output* channel);
}
