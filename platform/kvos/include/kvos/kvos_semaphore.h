// Named counting semaphores, all listed in one process-wide registry.
//
// As with mutexes, a handle is a pointer variable whose address every call
// takes and the registry keeps. The name is the record's first member, so a
// handle read as a string is the semaphore's name.
#pragma once

#include <semaphore.h>

extern "C" {

struct kvos_semaphore {
    char name[4096];
    sem_t semaphore;
};
typedef struct kvos_semaphore* KVOS_semaphore;

// 1, or 0 when the semaphore cannot be initialised (it is then not listed).
int KVOS_semaphoreCreate(KVOS_semaphore* handle, const char* name, int value);
// 1; the handle becomes null.
int KVOS_semaphoreDelete(KVOS_semaphore* handle);
// 1 when taken, 0 on an error; interrupted waits resume.
int KVOS_semaphoreWait(KVOS_semaphore* handle);
// 0 when taken within `ms`, else the error number (ETIMEDOUT).
int KVOS_semaphoreTimedWait(KVOS_semaphore* handle, unsigned ms);
// 0 when taken, else the error number (EAGAIN when the count is zero).
int KVOS_semaphoreTryWait(KVOS_semaphore* handle);
// 1 on success, 0 on failure.
int KVOS_semaphorePost(KVOS_semaphore* handle);
// Takes the count down to zero; 1 when it got there.
int KVOS_semaphoreReset(KVOS_semaphore* handle);
// The current count; 0 when it cannot be read.
int KVOS_semaphoreShow(KVOS_semaphore* handle);
const char* KVOS_semaphoreGetName(KVOS_semaphore* handle);
// Up to `max` registered handle addresses, in registry order; returns how many.
int KVOS_semaphoreList(void** out, int max);
int KVOS_semaphoreCount(void);
void kvos_semaphore_init(void);
}
