// metricsd: serves the board's health readings to the camera application
// over velka on /run/platform_metrics. Everything runs on one reactor
// thread; the event log is standard error.
#include <cstdio>

#include "cmdline/cmdline.h"
#include "eventlog/eventlog.h"
#include "hwmon_sysfs/hwmon_sysfs.h"
#include "metricsd/ArcMonitor.h"
#include "metricsd/FanLogger.h"
#include "metricsd/PlatformMetricsReader.h"
#include "metricsd/PlatformMetricsServer.h"
#include "reactor/Listener.h"

int main(int argc, char** argv)
{
    static const char usage[] = "usage: metricsd\n";
    if (const int status = cmdline_check(argc, argv, usage, nullptr, 0); status >= 0)
        return status;
    // Without the board's hardware monitor there is nothing to serve: say so
    // once and end, before anything starts.
    if (hwmon_sysfs_find() == nullptr) {
        std::fputs("hwmon path not found\n", stderr);
        return 1;
    }
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    eventlogputs("Starting\n");

    socklib::Listener listener(-1);
    metricsd::ArcMonitor arcMonitor(listener);
    metricsd::PlatformMetricsReader reader(listener);
    metricsd::PlatformMetricsServer server(listener, reader, arcMonitor);
    server.start();
    metricsd::FanLogger fan1(listener, "fan1");
    fan1.start();
    metricsd::FanLogger fan2(listener, "fan2");
    fan2.start();

    eventlogputs("Event loop starting\n");
    for (;;)
        listener.poll();
}
