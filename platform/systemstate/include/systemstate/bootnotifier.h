// Boot and shutdown requests: a marker file under /tmp for the system, and a
// semaphore for a waiter inside the process.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Creates the semaphore; a failure is fatal.
void bootnotifier_initialize(void);
void bootnotifier_finalize(void);
// Leaves "/tmp/requestBoot" and posts the semaphore; the post's result.
int bootnotifier_requestBoot(void);
// Leaves "/tmp/requestShutdown" and posts the same semaphore.
int bootnotifier_requestShutdown(void);
// Waits until a request was posted.
int bootnotifier_waitForBootRequest(void);

#ifdef __cplusplus
}
#endif
