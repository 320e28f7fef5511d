#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/audio_chips.h"
#include "eventlog/capture.h"
#include "metricsd/ArcMonitor.h"
#include "metricsd/FanLogger.h"
#include "metricsd_fixture.h"

namespace {

using namespace std::chrono_literals;
using board::AudioChips;
using metricsd::ArcMonitor;
using metricsd::FanLogger;
using metricsdtest::Recorder;

class FanLoggerTest : public metricsdtest::MetricsdTest {};

TEST_F(FanLoggerTest, ChangesOf300OrMoreSinceTheLastLoggedValueAreLogged)
{
    struct Step {
        long long reading;
        std::vector<std::string> logged;
    };
    const Step steps[] = {
        {0, {"FanLogger: fan1 changed to 0\n"}},
        {250, {}},
        {310, {"FanLogger: fan1 changed to 310\n"}},
        {900, {"FanLogger: fan1 changed to 900\n"}},
        {1150, {}},
        {1200, {"FanLogger: fan1 changed to 1200\n"}},
        {100000, {"FanLogger: fan1 changed to 100000\n"}},
        {100001, {"FanLogger: Received invalid value for fan1\n"}},
        {0, {}},
    };
    evlog::Capture log;
    FanLogger fan(reactor, "fan1");
    fan.start();
    EXPECT_EQ(log.lines(), std::vector<std::string>{"FanLogger: fan1 logging starting\n"});
    for (const Step& s : steps) {
        log.clear();
        hwmon().set_reading("fan1", s.reading);
        advance(5s);
        EXPECT_EQ(log.lines(), s.logged) << s.reading;
    }
}

TEST_F(FanLoggerTest, AMissingFanIsReportedOnceAndTheOtherGoesOn)
{
    hwmon().remove_reading("fan2");
    evlog::Capture log;
    FanLogger fan1(reactor, "fan1");
    FanLogger fan2(reactor, "fan2");
    fan1.start();
    fan2.start();
    log.clear();
    advance(4999ms);
    EXPECT_TRUE(log.lines().empty());
    advance(1ms);
    EXPECT_TRUE(log.contains("FanLogger: Received invalid value for fan2\n")) << log.text();
    hwmon().set_reading("fan2", 1000);
    hwmon().set_reading("fan1", 5000);
    log.clear();
    advance(60s);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"FanLogger: fan1 changed to 5000\n"});
}

TEST_F(FanLoggerTest, ANegativeReadingIsInvalid)
{
    hwmon().set_reading("fan1", -5);
    evlog::Capture log;
    FanLogger fan(reactor, "fan1");
    fan.start();
    advance(5s);
    EXPECT_TRUE(log.contains("FanLogger: Received invalid value for fan1\n")) << log.text();
}

class ArcMonitorTest : public metricsdtest::MetricsdTest {
protected:
    board::I2cChip& receiver() { return board().audio_chips().chip(AudioChips::PCM9211); }
    void set(int reg, uint8_t value) { receiver().pages[0][static_cast<size_t>(reg)] = value; }
};

TEST_F(ArcMonitorTest, AnErrorBitSeenTwiceInARowWhileRoutedCountsAsAFailure)
{
    struct Check {
        uint8_t output, status;
        bool failed;
    };
    const Check checks[] = {
        {2, 0x80, false},                                     // not routed: the status is not even read
        {0, 0x80, false},                                     // a new status is stored first
        {0, 0x80, true},  {1, 0x80, true},  {0, 0x81, false}, // changed
        {0, 0x01, false}, {0, 0x01, false}, {5, 0x01, false}, {1, 0x01, false},
    };
    evlog::Capture log;
    ArcMonitor monitor(reactor);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ARC Monitor started\n"});
    for (const Check& c : checks) {
        set(ArcMonitor::ARC_OUTPUT, c.output);
        set(ArcMonitor::ARC_STATUS, c.status);
        EXPECT_EQ(monitor.hasArcFailed(), c.failed) << int(c.output) << " " << int(c.status);
    }
}

TEST_F(ArcMonitorTest, ReadErrorsCountAsFailuresWithTheirWarning)
{
    ArcMonitor monitor(reactor);
    evlog::Capture log;
    board().audio_chips().remove(AudioChips::PCM9211);
    EXPECT_TRUE(monitor.hasArcFailed());
    EXPECT_TRUE(log.contains("ArcMonitor Warning: I2C read error for ARC_OUTPUT\n")) << log.text();
}

TEST_F(ArcMonitorTest, FailuresAreReportedEvery90ChecksAndOnlyWhenThereAreAny)
{
    set(ArcMonitor::ARC_OUTPUT, 2);
    ArcMonitor monitor(reactor);
    Recorder got(clock);
    monitor.addListener(&got);

    advance(880s);
    set(ArcMonitor::ARC_OUTPUT, 0);
    set(ArcMonitor::ARC_STATUS, 0x80);
    evlog::Capture log;
    advance(10s); // 890 s: stored
    advance(10s); // 900 s: counted, and the report
    ASSERT_EQ(got.errors.size(), 1u);
    EXPECT_EQ(got.errors[0], (Velka::KorvanePlatformErrorMetrics{"ARC_OUT_OF_SYNC", "1"}));
    EXPECT_EQ(got.entries.back().at, 900s);
    EXPECT_TRUE(log.contains("ArcMonitor Error: ARC out-of-sync or other audio error detected!\n"));

    // Three failures in the next period, then the channel is unrouted.
    advance(30s);
    set(ArcMonitor::ARC_OUTPUT, 2);
    advance(870s);
    ASSERT_EQ(got.errors.size(), 2u);
    EXPECT_EQ(got.errors[1].count, "3");
    EXPECT_EQ(got.entries.back().at, 1800s);

    // Nothing failed: nothing is reported.
    advance(1800s);
    EXPECT_EQ(got.errors.size(), 2u);
}

TEST_F(ArcMonitorTest, WithoutAListenerTheCountCarriesOver)
{
    evlog::Capture log;
    ArcMonitor monitor(reactor);
    board().audio_chips().remove(AudioChips::PCM9211);
    advance(900s);
    Recorder got(clock);
    monitor.addListener(&got);
    advance(900s);
    ASSERT_EQ(got.errors.size(), 1u);
    EXPECT_EQ(got.errors[0].count, "180");
}

} // namespace
