// The Velka::KorvaneMetrics service of metricsd: holds the one subscribed
// client and forwards every record of the reader and the ARC monitor to it.
// Sampling runs only while a client is subscribed.
#pragma once

#include <memory>

#include "metricsd/ArcMonitor.h"
#include "metricsd/PlatformMetricsReader.h"
#include "velka_interfaces/korvane_metrics.h"
#include "velka_interfaces/korvane_metrics_client.h"

namespace metricsd {

class PlatformMetricsService : public Velka::KorvaneMetrics,
                               public PlatformMetricsReader::Listener,
                               public ArcMonitor::Listener {
public:
    PlatformMetricsService(PlatformMetricsReader& reader, ArcMonitor& arcMonitor);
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
};

} // namespace metricsd
