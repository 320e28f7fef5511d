// The Velka::KorvaneMetrics service of metricsd: holds the one subscribed
// client and forwards every record of the reader and the ARC monitor to it.
// Sampling runs only while a client is subscribed.
#pragma once

#include <functional>
#include <memory>

#include "eventlog/line_limiter.h"
#include "metricsd/ArcMonitor.h"
#include "metricsd/PlatformMetricsReader.h"
#include "velka_interfaces/korvane_metrics.h"
#include "velka_interfaces/korvane_metrics_client.h"

namespace metricsd {

class PlatformMetricsService : public Velka::KorvaneMetrics,
                               public PlatformMetricsReader::Listener,
                               public ArcMonitor::Listener {
public:
    using Clock = evlog::LineLimiter::Clock;

    // `now` is the clock of the limiters of its log lines.
    PlatformMetricsService(PlatformMetricsReader& reader, ArcMonitor& arcMonitor,
                           std::function<Clock::time_point()> now = Clock::now);
    ~PlatformMetricsService() override;

    void subscribe(std::shared_ptr<Velka::KorvaneMetricsClient> client) override;
    void unsubscribe() override;
    void clientDisconnected();

    void on_metrics(const Velka::KorvanePlatformMetrics& metrics) override;
    void on_startup_metrics(const Velka::KorvanePlatformStartupMetrics& metrics) override;
    void on_error_metrics(const Velka::KorvanePlatformErrorMetrics& metrics) override;

private:
    PlatformMetricsReader& reader_;
    ArcMonitor& arcMonitor_;
    std::shared_ptr<Velka::KorvaneMetricsClient> client_;
    // The client may call these as often as it likes.
    evlog::LineLimiter subscribedLines_;
    evlog::LineLimiter unsubscribedLines_;
};

} // namespace metricsd
