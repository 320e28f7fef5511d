#include "tumbel_runtime/tumbel_runtime.h"

#include <cstdarg>
#include <cstdlib>
#include <sys/sysinfo.h>
#include <unistd.h>

#include "eventlog/eventlog.h"
#include "kvos/kvos_affinity.h"
#include "kvpath/sysroot.h"
#include "logging/hlog.h"

namespace {

constexpr long grace_seconds = 300;

long system_uptime()
{
    struct sysinfo info {};
    if (sysinfo(&info) != 0)
        return -1;
    return info.uptime;
}

long (*uptime_source)() = system_uptime;

bool crash_marker_present()
{
    std::string path = kvpath::sysroot_path("/config/crashmarker");
    return access(path.c_str(), F_OK) == 0;
}

} // namespace

extern "C" {

void tumbel_runtime_init(void)
{
    eventlog_set_sink(EVENTLOG_SINK_STDOUT);
    KVOS_taskApplyAffinity(1);
}

void hlog_die(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vhlog_error(format, args);
    va_end(args);
    if (crash_marker_present()) {
        long uptime = uptime_source();
        if (uptime >= 0 && uptime <= grace_seconds)
            return;
    }
    abort();
}

void tumbel_runtime_set_uptime_source(long (*uptime)(void))
{
    uptime_source = uptime ? uptime : system_uptime;
}
}
