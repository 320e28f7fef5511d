#include "camcore/KorvanePlatformMetricsClient.h"

#include <cmath>
#include <limits>

#include "director/Scheduler.h"
#include "eventlog/peer_text.h"
#include "kvpath/sysroot.h"
#include "logging/logger.h"

namespace {

using Client = KorvanePlatformMetricsClient;

void note(std::string& fields, const char* name)
{
    if (!fields.empty())
        fields += ", ";
    fields += name;
}

void checkTemperature(int& value, const char* name, std::string& fields)
{
    if (value != Client::ABSENT && (value < Client::MIN_TEMPERATURE || value > Client::MAX_TEMPERATURE)) {
        value = Client::ABSENT;
        note(fields, name);
    }
}

void checkRange(int& value, int max, const char* name, std::string& fields)
{
    if (value != Client::ABSENT && (value < 0 || value > max)) {
        value = Client::ABSENT;
        note(fields, name);
    }
}

// The daemon sends 0 for a float it could not read.
void checkFinite(float& value, const char* name, std::string& fields)
{
    if (!std::isfinite(value)) {
        value = 0.0f;
        note(fields, name);
    }
}

} // namespace

std::string markImpossibleValues(Velka::KorvanePlatformMetrics& m)
{
    std::string fields;
    checkTemperature(m.temp_sb1, "temp_sb1", fields);
    checkTemperature(m.temp_sb2, "temp_sb2", fields);
    checkTemperature(m.temp_sb3, "temp_sb3", fields);
    checkTemperature(m.temp_sb4, "temp_sb4", fields);
    checkTemperature(m.temp_mb_fpga, "temp_mb_fpga", fields);
    checkTemperature(m.temp_mb_fpga_die, "temp_mb_fpga_die", fields);
    checkTemperature(m.temp_mb_ambient, "temp_mb_ambient", fields);
    checkTemperature(m.temp_mb_pmu0, "temp_mb_pmu0", fields);
    checkTemperature(m.temp_mb_power, "temp_mb_power", fields);
    checkRange(m.fan1, Client::MAX_FAN, "fan1", fields);
    checkRange(m.fan2, Client::MAX_FAN, "fan2", fields);
    checkRange(m.power_mb_12V0_critical_spike_count, std::numeric_limits<int>::max(),
               "power_mb_12V0_critical_spike_count", fields);
    checkFinite(m.load_15min, "load_15min", fields);
    checkFinite(m.roll, "roll", fields);
    checkFinite(m.pitch, "pitch", fields);
    return fields;
}

std::string markImpossibleValues(Velka::KorvanePlatformStartupMetrics& m)
{
    std::string fields;
    if (m.crash_marker != 0 && m.crash_marker != 1 && m.crash_marker != Client::ABSENT) {
        m.crash_marker = Client::ABSENT;
        note(fields, "crash_marker");
    }
    return fields;
}

bool isValidCount(const Velka::KorvanePlatformErrorMetrics& m)
{
    if (m.count.empty() || m.count.size() > 10)
        return false;
    for (const char c : m.count)
        if (c < '0' || c > '9')
            return false;
    return std::stoull(m.count) <= std::numeric_limits<uint32_t>::max();
}

KorvanePlatformMetricsClient::KorvanePlatformMetricsClient(socklib::Listener& listener, director::Scheduler& scheduler,
                                                           std::shared_ptr<KorvanePlatformMetricsReports> controlPanel)
    // A failed attempt is reported at once: the five seconds to the next one
    // are this client's to wait, not the transport's.
    : scheduler_(scheduler),
      transport_(listener, kvpath::sysroot_path(PATH), velka::TransportLimits{.retryDelayMs = 0}),
      bus_(transport_, [&scheduler] { return scheduler.now(); }), controlPanel_(std::move(controlPanel)),
      logger_(logging::getLogger("KorvanePlatformMetricsClient"))
{
    bus_.addReceiveType(velka::internal::typeIdKorvaneMetricsClient());
    bus_.addTransmitType(velka::internal::typeIdKorvaneMetrics());
}

KorvanePlatformMetricsClient::~KorvanePlatformMetricsClient() = default;

void KorvanePlatformMetricsClient::delayedConnect()
{
    // The attempt may come due after the client is gone.
    scheduler_.schedule(
        [weak = weak_from_this()] {
            if (const auto self = weak.lock())
                self->connect();
        },
        CONNECT_DELAY);
}

void KorvanePlatformMetricsClient::connect()
{
    if (lines_.admit(ClientLine::Connecting))
        logger_.info("{}", "Connecting...");
    bus_.connect([this] { on_connect(); }, [this] { on_error(); }, [this] { on_disconnect(); });
}

void KorvanePlatformMetricsClient::on_connect()
{
    if (lines_.admit(ClientLine::Connected))
        logger_.info("{}", "Connected");
    const auto metricsType = velka::internal::typeIdKorvaneMetrics();
    const auto clientType = velka::internal::typeIdKorvaneMetricsClient();
    if (!bus_.canTransmit(metricsType) || !bus_.canReceive(clientType)) {
        if (lines_.admit(ClientLine::Incompatible))
            logger_.error("{}", "Incompatibility detected. Disconnecting...");
        bus_.disconnect();
        return;
    }
    if (lines_.admit(ClientLine::Subscribing))
        logger_.info("{}", "Subscribing");
    const auto service = std::dynamic_pointer_cast<Velka::KorvaneMetrics>(bus_.getSession()->getStub(
        metricsType, 1, &velka::internal::VelkaTypeTraits<Velka::KorvaneMetrics>::createStub));
    // The session that holds this reference lives inside this object's bus,
    // so it must not own the object: that would keep the client, its bus and
    // its socket alive after the application let go of it.
    service->subscribe(std::shared_ptr<Velka::KorvaneMetricsClient>(this, [](Velka::KorvaneMetricsClient*) {}));
}

void KorvanePlatformMetricsClient::on_disconnect()
{
    if (lines_.admit(ClientLine::Disconnected))
        logger_.info("{}", "Disconnected");
    delayedConnect();
}

void KorvanePlatformMetricsClient::on_error()
{
    if (lines_.admit(ClientLine::CommunicationError))
        logger_.error("{}", "Communication error");
    if (lines_.admit(ClientLine::Disconnected))
        logger_.info("{}", "Disconnected");
    delayedConnect();
}

void KorvanePlatformMetricsClient::on_metrics(const Velka::KorvanePlatformMetrics& metrics)
{
    Velka::KorvanePlatformMetrics checked = metrics;
    if (const std::string fields = markImpossibleValues(checked); !fields.empty() && impossibleMetricsLines_.admit())
        logger_.error("Impossible platform metrics marked as absent: {}", fields);
    if (controlPanel_)
        controlPanel_->on_platform_metrics(checked);
}

void KorvanePlatformMetricsClient::on_startup_metrics(const Velka::KorvanePlatformStartupMetrics& metrics)
{
    Velka::KorvanePlatformStartupMetrics checked = metrics;
    if (const std::string fields = markImpossibleValues(checked); !fields.empty() && impossibleStartupLines_.admit())
        logger_.error("Impossible platform startup metrics marked as absent: {}", fields);
    if (controlPanel_)
        controlPanel_->on_platform_startup_metrics(checked);
}

void KorvanePlatformMetricsClient::on_error_metrics(const Velka::KorvanePlatformErrorMetrics& metrics)
{
    if (!isValidCount(metrics)) {
        if (droppedErrorLines_.admit())
            logger_.error("Platform error metrics {} dropped: count is no number", evlog::peerText(metrics.name));
        return;
    }
    if (controlPanel_)
        controlPanel_->on_platform_error_metrics(metrics);
}
