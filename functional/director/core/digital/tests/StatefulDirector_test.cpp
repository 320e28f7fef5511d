#include "director/StatefulDirector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "../../src/tests/NameLabelTestSupport.h"
#include "../../tracking/tests/TrackingTestSupport.h"
#include "director/DirectorFactory.h"
#include "director/EventClockScheduler.h"
#include "director/NameLabelPainter.h"
#include "director/ProductProfiles.h"
#include "director/SimulatedEventClock.h"
#include "director/StateObserver.h"
#include "testsupport/sysroot_fixture.h"

namespace director::testing {
namespace {

using namespace std::chrono_literals;

// Every tick hands the regions of interest over, so their arrivals are the
// ticks.
struct TickCounter : VideoControl {
    Scheduler* scheduler = nullptr;
    std::vector<Scheduler::time_point> ticks;
    std::vector<Framing> sent;
    void setFraming(Framing const& f) override { sent.push_back(f); }
    void setSecondaryFraming(Framing const&) override {}
    void setRegionsOfInterest(std::vector<RegionOfInterest> const&) override { ticks.push_back(scheduler->now()); }
};

struct QuietPainter : NameLabelPainter {
    QuietPainter() : NameLabelPainter(fixtures::labelConfig) {}
    void paint(std::vector<NameLabel> const&) override {}
};

struct QuietObserver : StateObserver {
    void switched_state(State) override {}
};

class StatefulDirectorTest : public ::testing::Test {
protected:
    StatefulDirectorTest()
    {
        video.scheduler = &scheduler;
        director.reset(DirectorFactory::createStatefulDirector(korvaneConfig(), logger, scheduler, video, observer,
                                                               painter, nullptr));
    }
    detail::StatefulDirector& stateful() { return static_cast<detail::StatefulDirector&>(*director); }
    std::chrono::nanoseconds sinceStart(Scheduler::time_point t) const { return t - start; }

    testsupport::TempSysroot root;
    SimulatedEventClock clock;
    EventClockScheduler scheduler{clock};
    Scheduler::time_point const start = clock.now();
    RecordingLogger logger;
    TickCounter video;
    QuietObserver observer;
    QuietPainter painter;
    std::unique_ptr<Director> director;
};

TEST_F(StatefulDirectorTest, AFreshDirectorHasNoStateAndDoesNotTick)
{
    EXPECT_EQ(director->get_director_state(), State::Widescope);
    EXPECT_EQ(director->get_status(), "");
    clock.advance(1s);
    EXPECT_TRUE(video.ticks.empty());
}

TEST_F(StatefulDirectorTest, StartingTwiceRunsOneChainOfTicks)
{
    director->start();
    director->start();
    EXPECT_EQ(director->get_status(), "NoSpeaker") << "the first tick ends the start-up picture";
    clock.advance(1s);
    ASSERT_EQ(video.ticks.size(), 11u);
    for (std::size_t i = 0; i < video.ticks.size(); ++i)
        EXPECT_EQ(sinceStart(video.ticks[i]), std::chrono::milliseconds(100 * i));
}

TEST_F(StatefulDirectorTest, AQuickRestartNeverRunsTwoChains)
{
    director->start();
    clock.advance(250ms);
    director->stop();
    EXPECT_EQ(director->get_status(), "Standby");
    EXPECT_EQ(director->get_director_state(), State::Widescope);
    clock.advance(30ms);
    director->start();
    video.ticks.clear();
    clock.advance(1s);
    ASSERT_EQ(video.ticks.size(), 10u);
    for (std::size_t i = 0; i < video.ticks.size(); ++i)
        EXPECT_EQ(sinceStart(video.ticks[i]), std::chrono::milliseconds(380 + 100 * i));
    director->stop();
    director->stop();
    video.ticks.clear();
    clock.advance(1s);
    EXPECT_TRUE(video.ticks.empty());
}

TEST_F(StatefulDirectorTest, ConfigurationKeysGoToTheirOwners)
{
    struct Case {
        char const* key;
        float value;
        bool headDetector;
        bool dynamic;
        bool taken;
    } const cases[] = {
        {"head-detector", 0.5f, true, false, true},   {"head-detector", 0.0f, false, false, true},
        {"head-detector", -1.0f, false, false, true}, {"dynamic", 1.0f, false, true, true},
        {"dynamic", 2.0f, false, false, true},        {"Head-detector", 1.0f, false, false, false},
        {"W-roll", 999.0f, false, false, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(director->setConfigParameter(c.key, c.value), c.taken);
        EXPECT_EQ(stateful().getTrackingParameters().headDetector, c.headDetector);
        EXPECT_EQ(stateful().isDynamic(), c.dynamic);
    }
}

TEST_F(StatefulDirectorTest, TicksAreCountedInTheMetrics)
{
    director->start();
    clock.advance(1s);
    EXPECT_EQ(director->get_metrics().tickCount, 11);
}

// The flags arrive as fdVad, tdVad, se, feVad, camMoving, ud: a sample with
// only ud set counts as ud and as nothing else.
TEST_F(StatefulDirectorTest, AudioFlagsReachTheTrackerInTheClientsOrder)
{
    director->start();
    AudioPositionEstimate estimate(10.0f, 0.0f, 2.0f, 0.9f);
    director->on_incoming_audio_tracking_data(&estimate, false, false, false, false, false, true);
    director->on_incoming_audio_tracking_data(&estimate, false, false, false, false, true, false);
    auto const metrics = director->get_metrics();
    EXPECT_EQ(metrics.audioSamples, 2);
    EXPECT_EQ(metrics.udSamples, 1);
    EXPECT_EQ(metrics.fdVadSamples + metrics.tdVadSamples + metrics.feVadSamples, 0);
}

TEST_F(StatefulDirectorTest, StopShowsTheStandbyFraming)
{
    director->start();
    clock.advance(1s);
    video.sent.clear();
    director->stop();
    ASSERT_EQ(video.sent.size(), 1u);
    EXPECT_TRUE(video.sent[0] == stateful().getFramer().standbyFraming());
}

// The director changes the configuration it was built on, whichever profile
// that is; none of them may be an object defined const.
TEST(StatefulDirectorProfiles, ViewLimitsReachTheProfilesCamera)
{
    testsupport::TempSysroot root;
    SimulatedEventClock clock;
    EventClockScheduler scheduler{clock};
    RecordingLogger logger;
    TickCounter video;
    video.scheduler = &scheduler;
    QuietObserver observer;
    QuietPainter painter;
    SensorArea const limits({-0.5f, -0.25f}, {0.5f, 0.25f});
    for (Config const* config : {&korvaneConfig(), &tovrinConfig()}) {
        std::unique_ptr<Director> director(
            DirectorFactory::createStatefulDirector(*config, logger, scheduler, video, observer, painter, nullptr));
        director->set_view_limits(limits);
        EXPECT_TRUE(config->getPrimaryCamera().viewLimits() == limits);
        director->set_view_limits(SensorArea());
        EXPECT_TRUE(config->getPrimaryCamera().viewLimits() == SensorArea());
    }
}

} // namespace
} // namespace director::testing
