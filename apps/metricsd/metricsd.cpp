// metricsd: serves the board's health readings to the camera application
// over velka on /run/platform_metrics. Everything runs on one reactor
// thread; the event log is standard error.
#include "eventlog/eventlog.h"
#include "metricsd/ArcMonitor.h"
#include "metricsd/FanLogger.h"
#include "metricsd/PlatformMetricsReader.h"
#include "metricsd/PlatformMetricsServer.h"
#include "reactor/Listener.h"

int main()
{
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
