#include "metricsd/PlatformMetricsService.h"

#include "eventlog/jn_eventlog.h"

namespace metricsd {

PlatformMetricsService::PlatformMetricsService(PlatformMetricsReader& reader, ArcMonitor& arcMonitor,
                                               std::function<Clock::time_point()> now)
    : reader_(reader), arcMonitor_(arcMonitor), subscribedLines_("PlatformMetricsServer: client subscribed", now),
      unsubscribedLines_("PlatformMetricsServer: client unsubscribed", now)
{
    reader_.addListener(this);
    arcMonitor_.addListener(this);
}

PlatformMetricsService::~PlatformMetricsService()
{
    // The reader and the monitor outlive the service in metricsd, but not
    // necessarily in every owner.
    reader_.addListener(nullptr);
    arcMonitor_.addListener(nullptr);
}

void PlatformMetricsService::subscribe(std::shared_ptr<Velka::KorvaneMetricsClient> client)
{
    if (subscribedLines_.admit())
        jn::eventlog("PlatformMetricsServer: client subscribed\n");
    client_ = std::move(client);
    reader_.start();
}

void PlatformMetricsService::unsubscribe()
{
    if (unsubscribedLines_.admit())
        jn::eventlog("PlatformMetricsServer: client unsubscribed\n");
    client_.reset();
    reader_.stop();
}

void PlatformMetricsService::clientDisconnected()
{
    client_.reset();
    reader_.stop();
}

void PlatformMetricsService::on_metrics(const Velka::KorvanePlatformMetrics& metrics)
{
    if (client_)
        client_->on_metrics(metrics);
}

void PlatformMetricsService::on_startup_metrics(const Velka::KorvanePlatformStartupMetrics& metrics)
{
    if (client_)
        client_->on_startup_metrics(metrics);
}

void PlatformMetricsService::on_error_metrics(const Velka::KorvanePlatformErrorMetrics& metrics)
{
    if (client_)
        client_->on_error_metrics(metrics);
}

} // namespace metricsd
