#include "metricsd/PlatformMetricsServer.h"

#include <sys/stat.h>

#include "eventlog/jn_eventlog.h"
#include "eventlog/peer_lines.h"
#include "kvpath/sysroot.h"
#include "velka_interfaces/korvane_metrics.h"
#include "velka_interfaces/korvane_metrics_client.h"

namespace metricsd {

PlatformMetricsServer::PlatformMetricsServer(socklib::Listener& listener, PlatformMetricsReader& reader,
                                             ArcMonitor& arcMonitor, unsigned retry_ms,
                                             std::function<Clock::time_point()> now)
    : transport_(listener, kvpath::sysroot_path(PATH), velka::TransportLimits{.retryDelayMs = retry_ms}),
      listener_(listener), bus_(transport_, now),
      service_(std::make_shared<PlatformMetricsService>(reader, arcMonitor, now)), retryMs_(retry_ms),
      listeningLines_("PlatformMetricsServer: listening", now),
      connectedLines_("PlatformMetricsServer: client connected", now),
      errorLines_("PlatformMetricsServer: communication error", now),
      disconnectedLines_("PlatformMetricsServer: client disconnected", now)
{
    bus_.addTransmitType(velka::internal::typeIdKorvaneMetricsClient());
    bus_.addReceiveType(velka::internal::typeIdKorvaneMetrics());
    bus_.addLocalService(velka::internal::typeIdKorvaneMetrics(),
                         new velka::internal::KorvaneMetricsSkeleton(service_));
}

PlatformMetricsServer::~PlatformMetricsServer() = default;

void PlatformMetricsServer::start()
{
    listen();
}

void PlatformMetricsServer::listen()
{
    // The socket file takes its mode from the umask at bind time; setting it
    // afterwards would leave a moment in which anyone could connect. The
    // daemon has one thread, so nothing else creates files meanwhile.
    const mode_t previous = umask(0177);
    bus_.connect([this] { on_connect(); }, [this] { on_error(); }, [this] { on_disconnect(); });
    umask(previous);
    // A transport that could not make its socket has let go of the bus and
    // reports the error after the retry delay; listening again then tries
    // once more, never in a tight loop.
    listenFailed_ = transport_.isDisconnected();
    if (listenFailed_) {
        jn::eventlog("PlatformMetricsServer: cannot listen on {}, trying again in {} ms\n", PATH, retryMs_);
        return;
    }
    if (listeningLines_.admit())
        jn::eventlog("PlatformMetricsServer: listening on {}\n", PATH);
}

void PlatformMetricsServer::on_connect()
{
    if (connectedLines_.admit())
        jn::eventlog("PlatformMetricsServer: client connected\n");
}

void PlatformMetricsServer::on_error()
{
    if (listenFailed_) {
        // No client was there to lose, and none caused this: the retry delay
        // spaces these lines, not the limits of a peer's calls.
        evlog::AdmittedLine spaced;
        jn::eventlog("PlatformMetricsServer: communication error\n");
        listen();
        return;
    }
    if (errorLines_.admit())
        jn::eventlog("PlatformMetricsServer: communication error\n");
    on_disconnect();
}

void PlatformMetricsServer::on_disconnect()
{
    if (disconnectedLines_.admit())
        jn::eventlog("PlatformMetricsServer: client disconnected\n");
    service_->clientDisconnected();
    listen();
}

} // namespace metricsd
