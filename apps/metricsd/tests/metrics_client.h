// The camera application's side of the metrics link, for the tests: a velka
// client on the socket that records what the daemon sends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "velka/bus.h"
#include "velka/unix_domain_client_transport.h"
#include "velka_interfaces/korvane_metrics.h"
#include "velka_interfaces/korvane_metrics_client.h"

namespace metricsdtest {

struct ReceivedRecords : Velka::KorvaneMetricsClient {
    void on_metrics(const Velka::KorvanePlatformMetrics& m) override { metrics.push_back(m); }
    void on_startup_metrics(const Velka::KorvanePlatformStartupMetrics& m) override { startup.push_back(m); }
    void on_error_metrics(const Velka::KorvanePlatformErrorMetrics& m) override { errors.push_back(m); }
    std::vector<Velka::KorvanePlatformMetrics> metrics;
    std::vector<Velka::KorvanePlatformStartupMetrics> startup;
    std::vector<Velka::KorvanePlatformErrorMetrics> errors;
};

class MetricsClient {
public:
    MetricsClient(socklib::Listener& reactor, const std::string& path) : transport_(reactor, path), bus_(transport_)
    {
        bus_.addTransmitType(velka::internal::typeIdKorvaneMetrics());
        bus_.addReceiveType(velka::internal::typeIdKorvaneMetricsClient());
    }
    ~MetricsClient() { bus_.disconnect(); }

    void connect()
    {
        bus_.connect([this] { up = true; }, [this] { failed = true; }, [this] { closed = true; });
    }
    void leave()
    {
        bus_.disconnect();
        up = false;
    }
    std::shared_ptr<Velka::KorvaneMetrics> service()
    {
        return std::dynamic_pointer_cast<Velka::KorvaneMetrics>(
            bus_.getSession()->getStub(velka::internal::typeIdKorvaneMetrics(), 1,
                                       &velka::internal::VelkaTypeTraits<Velka::KorvaneMetrics>::createStub));
    }
    void subscribe() { service()->subscribe(records); }

    std::shared_ptr<ReceivedRecords> records = std::make_shared<ReceivedRecords>();
    bool up = false;
    bool failed = false;
    bool closed = false;

private:
    velka::UnixDomainClientTransport transport_;
    velka::Bus bus_;
};

} // namespace metricsdtest
