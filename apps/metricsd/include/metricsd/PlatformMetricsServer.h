// The server side of metricsd: the velka bus on the Unix-domain socket
// "/run/platform_metrics" with the metrics service as instance 1 of
// Velka::KorvaneMetrics. One client at a time; after an error or the
// client's close it listens again for the next one.
//
// The socket is created with mode 0600: only the daemon's own user (and
// root) may connect. A socket that cannot be made (no /run yet, say) is
// tried again `retry_ms` later: the transport reports such a failure after
// that delay, never from inside the call that failed.
#pragma once

#include <functional>
#include <memory>

#include "eventlog/line_limiter.h"
#include "metricsd/PlatformMetricsService.h"
#include "velka/bus.h"
#include "velka/unix_domain_server_transport.h"

namespace metricsd {

class PlatformMetricsServer {
public:
    static constexpr const char* PATH = "/run/platform_metrics";
    static constexpr unsigned RETRY_MS = 5000;

    using Clock = evlog::LineLimiter::Clock;

    // `now` is the clock of the limiters of the lines that clients cause.
    PlatformMetricsServer(socklib::Listener& listener, PlatformMetricsReader& reader, ArcMonitor& arcMonitor,
                          unsigned retry_ms = RETRY_MS, std::function<Clock::time_point()> now = Clock::now);
    ~PlatformMetricsServer();
    PlatformMetricsServer(const PlatformMetricsServer&) = delete;
    PlatformMetricsServer& operator=(const PlatformMetricsServer&) = delete;

    void start();

private:
    void listen();
    void on_connect();
    void on_error();
    void on_disconnect();

    velka::UnixDomainServerTransport transport_;
    socklib::Listener& listener_;
    velka::Bus bus_;
    std::shared_ptr<PlatformMetricsService> service_;
    unsigned retryMs_;
    // The error that comes next is the report of a socket not made.
    bool listenFailed_ = false;
    // A local client can connect and hang up in a loop.
    evlog::LineLimiter listeningLines_;
    evlog::LineLimiter connectedLines_;
    evlog::LineLimiter errorLines_;
    evlog::LineLimiter disconnectedLines_;
};

} // namespace metricsd
