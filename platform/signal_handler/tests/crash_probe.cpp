// A program that links the installer, as camcore does, and then faults or
// asks for a running-thread dump.
#include <csignal>
#include <cstring>
#include <unistd.h>

#include "eventlog/eventlog.h"

namespace probe {

__attribute__((noinline, no_sanitize("address", "undefined"))) int fault(volatile int* p)
{
    return *p;
}

} // namespace probe

int main(int argc, char** argv)
{
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    if (argc > 1 && std::strcmp(argv[1], "segv") == 0)
        return probe::fault(nullptr);
    raise(SIGUSR1);
    write(STDOUT_FILENO, "still running\n", 14);
    return 0;
}
