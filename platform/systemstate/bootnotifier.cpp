#include "systemstate/bootnotifier.h"

#include <fcntl.h>
#include <unistd.h>

#include "eventlog/eventlog.h"
#include "kvos/kvos_semaphore.h"
#include "kvpath/sysroot.h"

namespace {

KVOS_semaphore bootRequestSemaphore = nullptr;

// /tmp is world-writable: a link planted at the marker's name must not make
// us create or clobber a file elsewhere, and an existing marker is kept.
void leave_marker(const char* logical)
{
    int fd =
        open(kvpath::sysroot_path(logical).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd >= 0)
        close(fd);
}

} // namespace

extern "C" {

void bootnotifier_initialize(void)
{
    if (!KVOS_semaphoreCreate(&bootRequestSemaphore, "bootRequest", 0))
        eventlog_die("bootnotifier: failed to create semaphore\n");
}

void bootnotifier_finalize(void)
{
    if (bootRequestSemaphore)
        KVOS_semaphoreDelete(&bootRequestSemaphore);
}

int bootnotifier_requestBoot(void)
{
    eventlog("bootnotifier: Boot is requested\n");
    leave_marker("/tmp/requestBoot");
    return KVOS_semaphorePost(&bootRequestSemaphore);
}

int bootnotifier_requestShutdown(void)
{
    eventlog("bootnotifier: Shutdown is requested\n");
    leave_marker("/tmp/requestShutdown");
    return KVOS_semaphorePost(&bootRequestSemaphore);
}

int bootnotifier_waitForBootRequest(void)
{
    return KVOS_semaphoreWait(&bootRequestSemaphore);
}

} // extern "C"
