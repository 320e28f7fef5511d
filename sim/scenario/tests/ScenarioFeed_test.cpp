/*
 * Checks when, in what order and with what content a feed delivers its reports. A recording
 * director logs each input as text with its virtual time, the tests advance a simulated clock to
 * let the scheduled deliveries run, and the log is then compared. The scenario sets losses and
 * motion noise to zero, so the log can be matched exactly.
 */
#include "scenario/ScenarioFeed.h"

#include <gtest/gtest.h>

#include <string>

#include "director/EventClockScheduler.h"
#include "director/NullDirector.h"
#include "director/ProductProfiles.h"
#include "director/SimulatedEventClock.h"

namespace scenario {
namespace {

using namespace std::chrono_literals;

// Every input the director gets, as "<ms> <what>".
struct Inputs : director::detail::NullDirector {
    // Must be set before the first input arrives, since record() dereferences it.
    director::Scheduler* scheduler = nullptr;
    director::Scheduler::time_point start{};
    std::vector<std::string> calls;

    void record(std::string const& what)
    {
        auto const ms = std::chrono::duration_cast<std::chrono::milliseconds>(scheduler->now() - start).count();
        calls.push_back(std::to_string(ms) + " " + what);
    }
    void onFaceDetect(std::vector<director::ObjectDetectionGlobal> const& faces) override
    {
        std::string what = "faces";
        // Each face adds its camera letter and id: W1 is the first person, index 0 plus 1, seen by
        // camera W. An empty batch would still be logged, as the bare word.
        for (auto const& f : faces)
            what += std::string(" ") + f.getCameraId() + std::to_string(f.getDetection().getId());
        record(what);
    }
    void onMotionReport(director::BitGrid const& grid, director::Framing const& framing) override
    {
        record(std::string("motion ") + framing.getCameraId() + " " + std::to_string(grid.get_width()));
    }
    void on_incoming_audio_tracking_data(director::AudioPositionEstimate*, bool fdVad, bool tdVad, bool se, bool feVad,
                                         bool camMoving, bool ud) override
    {
        std::string flags;
        for (bool f : {fdVad, tdVad, se, feVad, camMoving, ud})
            flags += f ? '1' : '0';
        record("audio " + flags);
    }
};

class Feed : public ::testing::Test {
protected:
    // Times count from here and not from the feed's start, so they run on across a restart.
    Feed()
    {
        inputs.scheduler = &scheduler;
        inputs.start = scheduler.now();
    }

    // One talker on the left, seen by the wide and the left camera.
    ScenarioPlayer const player{parseScenario("duration 1\nface_miss 0\naudio_miss 0\nmotion_noise 0\n"
                                              "person anna\n  seat -1 2.5 1.2\n  talk 0 1\n",
                                              "feed.scn"),
                                1};
    // Declared before the scheduler, which is built on it. The feeds are locals of the tests, so
    // they are gone before the clock, scheduler and player they refer to.
    director::SimulatedEventClock clock;
    director::EventClockScheduler scheduler{clock};
    Inputs inputs;
};

TEST_F(Feed, EachCameraReportsOnItsOwnAndTheTrackerOnce)
{
    auto const& config = director::korvaneConfig();
    ScenarioFeed feed(player, scheduler, inputs, {&config.getCameraById('W'), &config.getCameraById('L')},
                      ScenarioFeed::Timing());
    feed.start();
    // With the default offsets of 20, 50 and 70 ms and periods of 100 ms, this takes in the third
    // audio report at 220 ms and ends before the third face batch at 250 ms.
    clock.advance(240ms);
    // The flags come in the tracker client's order: fdVad, tdVad, se, feVad,
    // camMoving, ud. The left camera has no motion grid.
    std::vector<std::string> const expected{
        "20 audio 111000", "50 faces W1",  "50 faces L1",     "70 motion W 78",   "120 audio 111000",
        "150 faces W1",    "150 faces L1", "170 motion W 78", "220 audio 111000",
    };
    EXPECT_EQ(inputs.calls, expected);
}

TEST_F(Feed, PlaysUntilTheScenarioEndsOrItIsStopped)
{
    ScenarioFeed feed(player, scheduler, inputs, director::korvaneConfig().getPrimaryCamera());
    feed.start();
    clock.advance(5s);
    // Three reports in each of ten periods make 30. The last is motion at 70 + 9 * 100 = 970 ms;
    // the next audio report would fall at 1020 ms, past the scenario's end.
    EXPECT_EQ(inputs.calls.size(), 30u) << "ten periods of one second";
    EXPECT_EQ(inputs.calls.back(), "970 motion W 78");

    // A restart plays from the beginning again; stop withdraws what is due.
    feed.start();
    EXPECT_EQ(feed.elapsed(), 0ms);
    clock.advance(60ms);
    feed.stop();
    clock.advance(2s);
    // The restart at 5000 ms adds audio at 5020 and faces at 5050. The motion report due at 5070
    // is withdrawn by the stop at 5060, so 30 becomes 32.
    EXPECT_EQ(inputs.calls.size(), 32u);
    EXPECT_EQ(inputs.calls.back(), "5050 faces W1");
}

} // namespace
} // namespace scenario
