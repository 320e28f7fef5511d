// Named, counted, error-checking mutexes, all listed in one process-wide
// registry for the mutex dump.
//
// A handle is a pointer variable owned by the creator; every call takes its
// address and the registry keeps that address, so the variable must stay at
// one address for the mutex's whole life.
#pragma once

#include <cstdint>
#include <ctime>
#include <pthread.h>

struct console_output;

extern "C" {

struct kvos_mutex {
    pthread_mutex_t mutex;
    char name[20];
    uint32_t taken;   // acquisitions: lock, try-lock, timed lock
    uint32_t blocked; // lock calls that found the mutex held and waited
};
typedef struct kvos_mutex* KVOS_mutex;

// Public calls: fixed results, and every error is fatal (an event-log line,
// then abort).
int KVOS_mutexCreate(KVOS_mutex* handle, const char* name); // 1
int KVOS_mutexDelete(KVOS_mutex* handle);                   // 1
int KVOS_mutexLock(KVOS_mutex* handle);                     // 0
// 1 when acquired; 0 when held by anyone, the caller included.
int KVOS_mutexTryLock(KVOS_mutex* handle);
int KVOS_mutexUnlock(KVOS_mutex* handle); // 0
void KVOS_mutexDump(console_output* channel);
// Recursive variant; not listed in the dump differently.
int kvos_recursiveMutexCreate(KVOS_mutex* handle, const char* name); // 1

// Core calls: the POSIX error number, 0 on success.
int kvos_mutex_create_internal(KVOS_mutex* handle, const char* name);
int kvos_mutex_delete_internal(KVOS_mutex* handle);
int linux_mutex_lock(kvos_mutex* record);
int linux_mutex_trylock(kvos_mutex* record);
// Waits until the absolute deadline on the realtime clock.
int linux_mutex_timedlock(kvos_mutex* record, const struct timespec* deadline);
int linux_mutex_unlock(kvos_mutex* record);

// The attributes every KVOS lock uses: the given type, with priority
// inheritance when the process runs as root. 0 or the error number.
int kvos_mutexattr_init(pthread_mutexattr_t* attributes, int type);
// The event-log line of a lock error, then abort.
[[noreturn]] void kvos_mutex_fatal(const char* operation, const char* name, int error);
}
