// The camera application's link to the board-health daemon: subscribes to
// its records on "/run/platform_metrics" and hands each one to the control
// panel, which passes it on to the codec. Five seconds after any loss or
// error it connects again; a daemon without the metrics interfaces is left
// alone for good.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "camcore/ClientLineLimits.h"
#include "eventlog/line_limiter.h"
#include "velka/bus.h"
#include "velka/unix_domain_client_transport.h"
#include "velka_interfaces/korvane_metrics.h"
#include "velka_interfaces/korvane_metrics_client.h"

namespace director {
class Scheduler;
}
namespace logging {
class Logger;
}
namespace socklib {
class Listener;
}

// What the metrics client needs of the control panel.
class KorvanePlatformMetricsReports {
public:
    virtual ~KorvanePlatformMetricsReports() = default;
    virtual void on_platform_metrics(const Velka::KorvanePlatformMetrics& metrics) = 0;
    virtual void on_platform_startup_metrics(const Velka::KorvanePlatformStartupMetrics& metrics) = 0;
    virtual void on_platform_error_metrics(const Velka::KorvanePlatformErrorMetrics& metrics) = 0;
};

class KorvanePlatformMetricsClient : public Velka::KorvaneMetricsClient,
                                     public std::enable_shared_from_this<KorvanePlatformMetricsClient> {
public:
    static constexpr const char* PATH = "/run/platform_metrics";
    static constexpr std::chrono::nanoseconds CONNECT_DELAY{5'000'000'000};
    // The range the board's temperature sensors can report, millidegrees
    // Celsius as the hardware monitor gives them.
    static constexpr int MIN_TEMPERATURE = -55000;
    static constexpr int MAX_TEMPERATURE = 150000;
    // Above this a fan reading is no speed.
    static constexpr int MAX_FAN = 100000;
    // How the daemon marks a value it could not read.
    static constexpr int ABSENT = -1;

    // `controlPanel` may be null: records then go nowhere. Does not connect.
    KorvanePlatformMetricsClient(socklib::Listener& listener, director::Scheduler& scheduler,
                                 std::shared_ptr<KorvanePlatformMetricsReports> controlPanel);
    ~KorvanePlatformMetricsClient() override;
    KorvanePlatformMetricsClient(const KorvanePlatformMetricsClient&) = delete;
    KorvanePlatformMetricsClient& operator=(const KorvanePlatformMetricsClient&) = delete;

    // connect() five seconds from now. Only on a client owned by a shared
    // pointer.
    void delayedConnect();
    void connect();

    void on_metrics(const Velka::KorvanePlatformMetrics& metrics) override;
    void on_startup_metrics(const Velka::KorvanePlatformStartupMetrics& metrics) override;
    void on_error_metrics(const Velka::KorvanePlatformErrorMetrics& metrics) override;

private:
    void on_connect();
    void on_disconnect();
    void on_error();

    director::Scheduler& scheduler_;
    velka::UnixDomainClientTransport transport_;
    velka::Bus bus_;
    std::shared_ptr<KorvanePlatformMetricsReports> controlPanel_;
    logging::Logger& logger_;
    ClientLineLimits lines_{"KorvanePlatformMetricsClient", scheduler_};
    // The daemon decides how many records come.
    evlog::LineLimiter impossibleMetricsLines_{"KorvanePlatformMetricsClient: Impossible platform metrics",
                                               [this] { return scheduler_.now(); }};
    evlog::LineLimiter impossibleStartupLines_{"KorvanePlatformMetricsClient: Impossible platform startup metrics",
                                               [this] { return scheduler_.now(); }};
    evlog::LineLimiter droppedErrorLines_{"KorvanePlatformMetricsClient: Platform error metrics dropped",
                                          [this] { return scheduler_.now(); }};
};

// Marks the values no sensor can give (a negative count or fan speed, a
// temperature outside the sensors' range, a number that is not finite) as
// absent, the way the daemon marks a value it could not read; returns the
// names of the fields it marked.
std::string markImpossibleValues(Velka::KorvanePlatformMetrics& metrics);
std::string markImpossibleValues(Velka::KorvanePlatformStartupMetrics& metrics);
// True when the record's count is a decimal count, as the daemon writes it.
bool isValidCount(const Velka::KorvanePlatformErrorMetrics& metrics);
