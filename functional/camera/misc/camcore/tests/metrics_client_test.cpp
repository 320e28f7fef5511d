// The metrics client against metricsd's own server, reader and ARC monitor
// on one reactor, over the real socket. Both sides run on simulated time:
// the daemon's timers on SimulatedTimers, the client's reconnection on the
// application's scheduler over a simulated event clock.
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camcore/KorvanePlatformMetricsClient.h"
#include "director/EventClockScheduler.h"
#include "director/SimulatedEventClock.h"
#include "eventlog/capture.h"
#include "log_once.h"
#include "logging/log.h"
#include "logging/logger.h"
#include "metricsd/ArcMonitor.h"
#include "metricsd/PlatformMetricsReader.h"
#include "metricsd/PlatformMetricsServer.h"
#include "metricsd_fixture.h"
#include "testsupport/poll_until.h"
#include "velka/bus.h"
#include "velka/unix_domain_server_transport.h"
#include "velka_interfaces/korvane_metrics.h"
#include "velka_interfaces/korvane_metrics_client.h"

namespace {

using namespace std::chrono_literals;

// The control panel's side: every record in the order it arrived.
struct Reports : KorvanePlatformMetricsReports {
    void on_platform_metrics(const Velka::KorvanePlatformMetrics& m) override
    {
        metrics.push_back(m);
        kinds.push_back("metrics");
    }
    void on_platform_startup_metrics(const Velka::KorvanePlatformStartupMetrics& m) override
    {
        startup.push_back(m);
        kinds.push_back("startup");
    }
    void on_platform_error_metrics(const Velka::KorvanePlatformErrorMetrics& m) override
    {
        errors.push_back(m);
        kinds.push_back("error");
    }
    std::vector<Velka::KorvanePlatformMetrics> metrics;
    std::vector<Velka::KorvanePlatformStartupMetrics> startup;
    std::vector<Velka::KorvanePlatformErrorMetrics> errors;
    std::vector<std::string> kinds;
};

class MetricsClient : public metricsdtest::MetricsdTest {
protected:
    void SetUp() override
    {
        MetricsdTest::SetUp();
        camcoretest::initLogOnce();
        log = std::make_unique<evlog::Capture>();
        start_daemon();
        client = std::make_shared<KorvanePlatformMetricsClient>(reactor, scheduler, reports);
        client->delayedConnect();
    }
    void TearDown() override
    {
        client.reset();
        stop_daemon();
        log.reset();
        logging::cleanupLoggers();
        MetricsdTest::TearDown();
    }
    void start_daemon()
    {
        arc = std::make_unique<metricsd::ArcMonitor>(reactor);
        reader = std::make_unique<metricsd::PlatformMetricsReader>(reactor);
        server = std::make_unique<metricsd::PlatformMetricsServer>(reactor, *reader, *arc);
        server->start();
    }
    void stop_daemon()
    {
        server.reset();
        reader.reset();
        arc.reset();
    }
    size_t count(const std::string& line) const
    {
        size_t n = 0;
        for (const std::string& l : log->lines())
            n += l.find(line) != std::string::npos;
        return n;
    }
    bool poll_until(const std::function<bool()>& done) { return testsupport::pollUntil(reactor, done); }
    // The client's own time, and the reactor turned after it.
    void client_time(std::chrono::nanoseconds span)
    {
        events.advance(span);
        reactortest::drain(reactor);
    }
    bool subscribed(size_t times)
    {
        return poll_until([&] { return count("PlatformMetricsServer: client subscribed") == times; });
    }

    director::SimulatedEventClock events;
    director::EventClockScheduler scheduler{events};
    std::shared_ptr<Reports> reports = std::make_shared<Reports>();
    std::unique_ptr<evlog::Capture> log;
    std::unique_ptr<metricsd::ArcMonitor> arc;
    std::unique_ptr<metricsd::PlatformMetricsReader> reader;
    std::unique_ptr<metricsd::PlatformMetricsServer> server;
    std::shared_ptr<KorvanePlatformMetricsClient> client;
};

TEST_F(MetricsClient, SubscribesFiveSecondsAfterStartAndForwardsRecordsInOrder)
{
    client_time(4999ms);
    EXPECT_EQ(count("Connecting..."), 0u);
    client_time(1ms);
    EXPECT_EQ(count("KorvanePlatformMetricsClient I: Connecting..."), 1u) << log->text();
    ASSERT_TRUE(subscribed(1)) << log->text();
    EXPECT_EQ(count("KorvanePlatformMetricsClient I: Connected"), 1u);
    EXPECT_EQ(count("KorvanePlatformMetricsClient I: Subscribing"), 1u);

    hwmon().set_reading("fan1", 3100);
    advance(60s);
    ASSERT_TRUE(poll_until([&] { return reports->metrics.size() == 1; }));
    hwmon().set_reading("fan1", 3200);
    advance(60s);
    ASSERT_TRUE(poll_until([&] { return reports->metrics.size() == 2; }));
    EXPECT_EQ(reports->kinds, (std::vector<std::string>{"startup", "metrics", "metrics"}));
    EXPECT_EQ(reports->startup[0].revision, "REV_C");
    EXPECT_EQ(reports->metrics[0].fan1, 3100);
    EXPECT_EQ(reports->metrics[1].fan1, 3200);

    // The subscription must not keep the client alive: once the application
    // lets go of it, its connection ends.
    const std::weak_ptr<KorvanePlatformMetricsClient> held = client;
    client.reset();
    EXPECT_TRUE(held.expired());
    EXPECT_TRUE(poll_until([&] { return count("PlatformMetricsServer: client disconnected") == 1; }));
}

TEST_F(MetricsClient, ALostDaemonIsReachedAgainFiveSecondsLaterAndSubscribedAnew)
{
    client_time(5s);
    ASSERT_TRUE(subscribed(1));
    advance(60s);
    ASSERT_TRUE(poll_until([&] { return reports->metrics.size() == 1; }));

    // The daemon goes away and comes back as a new process would.
    stop_daemon();
    ASSERT_TRUE(poll_until([&] { return count("KorvanePlatformMetricsClient I: Disconnected") == 1; })) << log->text();
    start_daemon();
    client_time(4999ms);
    EXPECT_EQ(count("Connecting..."), 1u);
    client_time(1ms);
    EXPECT_EQ(count("Connecting..."), 2u);
    ASSERT_TRUE(subscribed(2)) << log->text();

    advance(60s);
    ASSERT_TRUE(poll_until([&] { return reports->metrics.size() == 2; }));
    // The new daemon's start-up record comes once, ahead of its metrics.
    EXPECT_EQ(reports->kinds, (std::vector<std::string>{"startup", "metrics", "startup", "metrics"}));
}

TEST_F(MetricsClient, AnAbsentDaemonIsTriedAgainUntilItIsBack)
{
    stop_daemon();
    for (size_t attempt = 1; attempt <= 3; ++attempt) {
        client_time(5s);
        ASSERT_TRUE(poll_until([&] {
            return count("KorvanePlatformMetricsClient ERROR: Communication error") == attempt;
        })) << log->text();
        EXPECT_EQ(count("KorvanePlatformMetricsClient I: Disconnected"), attempt);
    }
    start_daemon();
    client_time(5s);
    ASSERT_TRUE(subscribed(1)) << log->text();
}

TEST_F(MetricsClient, APeerWithoutTheMetricsInterfacesIsLeftForGood)
{
    stop_daemon();
    velka::UnixDomainServerTransport transport(reactor, root().path(KorvanePlatformMetricsClient::PATH));
    velka::Bus stranger(transport);
    bool up = false;
    stranger.connect([&] { up = true; }, [] {}, [] {});
    client_time(5s);
    ASSERT_TRUE(poll_until([&] {
        return count("KorvanePlatformMetricsClient ERROR: Incompatibility detected. Disconnecting...") == 1;
    })) << log->text();
    EXPECT_EQ(count("Subscribing"), 0u);
    client_time(60s);
    EXPECT_EQ(count("Connecting..."), 1u);
}

TEST_F(MetricsClient, ImpossibleReadingsAreForwardedAsAbsent)
{
    client_time(5s);
    ASSERT_TRUE(subscribed(1));
    struct Case {
        const char* label;
        long long value;
        int Velka::KorvanePlatformMetrics::*field;
        int forwarded;
    };
    const std::vector<Case> cases{
        {"temp_sb2", 900000, &Velka::KorvanePlatformMetrics::temp_sb2, -1},
        {"temp_mb_ambient", -60000, &Velka::KorvanePlatformMetrics::temp_mb_ambient, -1},
        {"temp_mb_fpga", 149000, &Velka::KorvanePlatformMetrics::temp_mb_fpga, 149000},
        {"temp_sb1", -20000, &Velka::KorvanePlatformMetrics::temp_sb1, -20000},
        {"fan2", -300, &Velka::KorvanePlatformMetrics::fan2, -1},
        {"fan1", 0, &Velka::KorvanePlatformMetrics::fan1, 0},
        {"power_mb_12V0_critical_spike_count", -7, &Velka::KorvanePlatformMetrics::power_mb_12V0_critical_spike_count,
         -1},
    };
    for (const Case& c : cases)
        hwmon().set_reading(c.label, c.value);
    hwmon().remove_reading("temp_sb3");
    advance(60s);
    ASSERT_TRUE(poll_until([&] { return reports->metrics.size() == 1; }));
    const Velka::KorvanePlatformMetrics& m = reports->metrics[0];
    for (const Case& c : cases)
        EXPECT_EQ(m.*c.field, c.forwarded) << c.label;
    EXPECT_EQ(m.temp_sb3, -1); // the daemon's own mark passes unchanged
    // An error record whose count is no count is dropped, not forwarded.
    client->on_error_metrics({"ARC_OUT_OF_SYNC", "-3"});
    client->on_error_metrics({"ARC_OUT_OF_SYNC", "4"});
    EXPECT_EQ(reports->errors, (std::vector<Velka::KorvanePlatformErrorMetrics>{{"ARC_OUT_OF_SYNC", "4"}}));
    EXPECT_EQ(m.temp_sb4, 43000);
    EXPECT_EQ(count("KorvanePlatformMetricsClient ERROR: Impossible platform metrics marked as absent: temp_sb2, "
                    "temp_mb_ambient, fan2, power_mb_12V0_critical_spike_count"),
              1u)
        << log->text();
}

// A daemon of the test's making, which sends whatever it likes to the
// client that subscribed.
struct FloodingDaemon : Velka::KorvaneMetrics {
    void subscribe(std::shared_ptr<Velka::KorvaneMetricsClient> c) override { client = std::move(c); }
    void unsubscribe() override {}
    std::shared_ptr<Velka::KorvaneMetricsClient> client;
};

// Impossible records by the hundred: every one is still handled, each kind
// of line is written once in five seconds, and the daemon's own text in it
// is shown escaped and cut.
TEST_F(MetricsClient, ADaemonSendingImpossibleRecordsInALoopGetsAFewLines)
{
    stop_daemon();
    velka::UnixDomainServerTransport transport(reactor, root().path(KorvanePlatformMetricsClient::PATH));
    velka::Bus bus(transport);
    auto daemon = std::make_shared<FloodingDaemon>();
    bus.addTransmitType(velka::internal::typeIdKorvaneMetricsClient());
    bus.addReceiveType(velka::internal::typeIdKorvaneMetrics());
    bus.addLocalService(velka::internal::typeIdKorvaneMetrics(), new velka::internal::KorvaneMetricsSkeleton(daemon));
    bus.connect([] {}, [] {}, [] {});
    client_time(5s);
    ASSERT_TRUE(poll_until([&] { return daemon->client != nullptr; })) << log->text();
    log->clear();

    constexpr int flood = 500;
    const std::string name = "\x1b[2J" + std::string(2000, 'N') + "\n";
    Velka::KorvanePlatformMetrics impossible{};
    impossible.temp_sb2 = 900000;
    Velka::KorvanePlatformStartupMetrics impossibleStart{};
    impossibleStart.crash_marker = 7;
    for (int i = 0; i < flood; ++i) {
        daemon->client->on_error_metrics({name, "no number"});
        daemon->client->on_startup_metrics(impossibleStart);
        daemon->client->on_metrics(impossible);
    }
    ASSERT_TRUE(poll_until([&] { return reports->metrics.size() == size_t(flood); })) << log->text();
    EXPECT_TRUE(reports->errors.empty());
    EXPECT_EQ(count("Impossible platform metrics marked as absent"), 1u);
    EXPECT_EQ(count("Impossible platform startup metrics marked as absent: crash_marker"), 1u);
    EXPECT_EQ(count("Platform error metrics"), 1u);
    EXPECT_LE(log->lines().size(), 3u) << log->text().substr(0, 1000);
    for (const std::string& line : log->lines()) {
        if (line.find("Platform error metrics") == std::string::npos)
            continue;
        EXPECT_LT(line.size(), 400u);
        EXPECT_NE(line.find("\\x1b[2JNNN"), std::string::npos) << line;
        EXPECT_EQ(line.find('\x1b'), std::string::npos);
    }

    client_time(5s);
    daemon->client->on_metrics(impossible);
    ASSERT_TRUE(poll_until([&] { return reports->metrics.size() == size_t(flood) + 1; }));
    EXPECT_EQ(count("KorvanePlatformMetricsClient: Impossible platform metrics: " + std::to_string(flood - 1) +
                    " similar lines suppressed\n"),
              1u)
        << log->text().substr(0, 1000);
    daemon->client.reset();
    bus.disconnect();
}

TEST(MetricsRecords, RecordsTheDaemonCouldNotHaveMadeAreMarkedOrRefused)
{
    Velka::KorvanePlatformMetrics m{};
    m.roll = std::numeric_limits<float>::quiet_NaN();
    m.load_15min = std::numeric_limits<float>::infinity();
    m.pitch = 3.5f;
    EXPECT_EQ(markImpossibleValues(m), "load_15min, roll");
    EXPECT_EQ(m.roll, 0.0f);
    EXPECT_EQ(m.load_15min, 0.0f);
    EXPECT_EQ(m.pitch, 3.5f);

    Velka::KorvanePlatformStartupMetrics s{"REV_B", "-1", 7, 12};
    EXPECT_EQ(markImpossibleValues(s), "crash_marker");
    EXPECT_EQ(s.crash_marker, -1);

    for (const char* count : {"0", "89", "4294967295"})
        EXPECT_TRUE(isValidCount({"ARC_OUT_OF_SYNC", count})) << count;
    for (const char* count : {"", "-3", "12x", "4294967296", "99999999999999999999"})
        EXPECT_FALSE(isValidCount({"ARC_OUT_OF_SYNC", count})) << count;
}

} // namespace
