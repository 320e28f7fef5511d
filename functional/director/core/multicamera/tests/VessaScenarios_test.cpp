// The two-camera director through whole meetings: scenarios played into
// both cameras' detectors and the speaker tracker, for each camera pair
// geometry the product line has.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>

#include "MultiCameraRig.h"
#include "director/ProductProfiles.h"
#include "scenario/Scenario.h"

namespace director::detail {
namespace {

using namespace std::chrono_literals;
using testing::MultiCameraRig;

// Pairs a label for failure messages with a function pointer, so the config is fetched when a test
// runs and not while this file's globals are initialised.
struct Geometry {
    char const* name;
    Config const& (*config)();
};

Geometry const geometries[] = {{"narrow pair", &vessaConfig}, {"wide pair", &ruwenConfig}};

scenario::ScenarioPlayer meeting(std::string const& people, int duration)
{
    // The people block goes in last, after the settings lines, so it must consist of whole
    // scenario lines. Detection noise and misses are the same for every meeting built here.
    std::string const text = "room 6 7 1.2\nduration " + std::to_string(duration) +
                             "\nface_noise 0.2\nface_miss 0.05\naudio_noise 1.5\naudio_miss 0.05\n" + people;
    return scenario::ScenarioPlayer(scenario::parseScenario(text, "meeting"), 11);
}

// Two people on either side of the table; one talks at length, later the
// other, then a quick exchange every 2.5 seconds.
std::string const twoPeople = "person anna\n  seat -1.0 2.6 1.2\n  talk 35 50\n  talk 70 72.5\n  talk 75 77.5\n"
                              "  talk 80 82.5\n  talk 85 87.5\n  talk 90 92.5\n  talk 95 97.5\n"
                              "person ben\n  seat 1.0 2.4 1.2\n  talk 55 65\n  talk 72.5 75\n  talk 77.5 80\n"
                              "  talk 82.5 85\n  talk 87.5 90\n  talk 92.5 95\n  talk 97.5 100\n";

// Called after a failure to show what the director did: first each camera selection with its time,
// then the logged state changes and rapid-switching lines.
void printTimeline(MultiCameraRig const& rig)
{
    for (auto const& s : rig.videoSwitch.selectionLog)
        std::cout << s.at.count() << " ms: " << s.camera << (s.arrived ? "" : " (moving)") << "\n";
    for (std::string const& line : rig.log.lines) {
        // rfind with position 0 looks at the start of the line alone, so this is a prefix test
        // that does not search the rest of the line.
        if (line.rfind("D:NewDirectorState", 0) == 0 || line.rfind("D:Rapid", 0) == 0)
            std::cout << line << "\n";
    }
}

TEST(VessaScenarioTest, TalkersAreTakenOnceTheHiddenCameraHasArrivedAndNeverMovedOnAir)
{
    for (Geometry const& g : geometries) {
        SCOPED_TRACE(g.name);
        // A new rig for each geometry, so switch log, observer and movement counts start empty and
        // one pair cannot affect the other's result.
        MultiCameraRig rig(g.config());
        scenario::ScenarioPlayer const player = meeting(twoPeople, 110);
        rig.director->start();
        // Plays 70 s of the 110 s scenario: Anna's long turn from 35 to 50 s and Ben's from 55 to
        // 65 s, stopping just as the quick exchange begins.
        rig.play(player, 0ms, 70s);

        EXPECT_EQ(rig.ptzR.movesOnAir, 0);
        EXPECT_EQ(rig.ptzL.movesOnAir, 0);
        auto const& log = rig.videoSwitch.selectionLog;
        // A failed ASSERT leaves the whole test function, so the remaining geometry and the
        // timeline printout are skipped as well.
        ASSERT_GE(log.size(), 2u);
        // Starts at 1, so the very first selection is not required to show a camera that has
        // arrived.
        for (std::size_t i = 1; i < log.size(); ++i)
            EXPECT_TRUE(log[i].arrived) << "switch " << i << " at " << log[i].at.count() << " ms";
        // Anna talks from 35 s on: within a few seconds a close-up of her is
        // on air, and she stays framed while she talks.
        auto const closeup = std::find(rig.observer.states.begin(), rig.observer.states.end(), State::Closeup);
        EXPECT_NE(closeup, rig.observer.states.end());
        // The search for Closeup above tells that the state occurred but not when; the timing is
        // taken from the switch log, as the first selection at or after 35 s.
        auto const firstAfter = std::find_if(log.begin(), log.end(), [](auto const& s) { return s.at >= 35s; });
        ASSERT_NE(firstAfter, log.end());
        // Anna starts at 35 s, which leaves 6 s for her to be detected, framed by the hidden
        // camera and switched on air.
        EXPECT_LE(firstAfter->at, 41s);
        // Switches keep the minimum time between them.
        for (std::size_t i = 2; i < log.size(); ++i)
            EXPECT_GE(log[i].at - log[i - 1].at, 3s) << "switch " << i;
        if (HasFailure())
            printTimeline(rig);
    }
}

// Anna and Ben take turns of five seconds.
std::string exchange()
{
    // Each person's text is built separately and joined at the end, because the talk lines have to
    // follow the person they belong to.
    std::string anna = "person anna\n  seat -1.0 2.6 1.2\n";
    std::string ben = "person ben\n  seat 1.0 2.4 1.2\n";
    // Seven rounds, t = 35 to 95. The first gives Anna 35 to 40 s and Ben 40 to 45 s, the last
    // ends with Ben at 105 s, within the 110 s duration.
    for (int t = 35; t < 105; t += 10) {
        anna += "  talk " + std::to_string(t) + " " + std::to_string(t + 5) + "\n";
        ben += "  talk " + std::to_string(t + 5) + " " + std::to_string(t + 10) + "\n";
    }
    return anna + ben;
}

TEST(VessaScenarioTest, AQuickExchangeIsHeldOnOneFramingAfterFourSwitches)
{
    MultiCameraRig rig(vessaConfig());
    scenario::ScenarioPlayer const player = meeting(exchange(), 110);
    rig.director->start();
    // When the hold begins.
    std::vector<std::chrono::milliseconds> holds;
    // The meeting is played in slices of 100 ms because the log is searched by text alone. The end
    // of the slice in which the line appears serves as its time, so a hold is noted slightly late.
    for (auto t = 0ms; t < 110s; t += 100ms) {
        // Counted before the slice, so that a higher count afterwards means the hold began within
        // this slice.
        std::size_t const before = testing::countPrefix(rig.log, "D:RapidSwitchingStart");
        rig.play(player, t, t + 100ms);
        if (testing::countPrefix(rig.log, "D:RapidSwitchingStart") > before)
            holds.push_back(rig.elapsed());
    }

    // Must stop the test here, since front() on an empty vector is undefined.
    ASSERT_FALSE(holds.empty());
    auto const& log = rig.videoSwitch.selectionLog;
    std::chrono::milliseconds const start = holds.front();
    // Four switches within the 20 s before it...
    std::vector<std::chrono::milliseconds> recent;
    // The window is open at its early end and closed at its late end: for a hold at 60 s it counts
    // switches after 40 s, up to and including 60 s.
    for (auto const& s : log) {
        if (s.at <= start && s.at > start - 20s)
            recent.push_back(s.at);
    }
    EXPECT_EQ(recent.size(), 4u);
    // ...then the widescope stays on air for the 15 s of the hold.
    for (auto const& s : log)
        EXPECT_FALSE(s.at > start && s.at < start + 15s) << "switch at " << s.at.count() << " ms";
    // This needs the hold to begin at least 15 s before the play ends at 110 s, or its timeout
    // would never be logged.
    EXPECT_TRUE(testing::hasLine(rig.log, "D:RapidSwitchingEnd: Rapid switching timed out after 15 sec."));
    EXPECT_EQ(rig.ptzR.movesOnAir + rig.ptzL.movesOnAir, 0);
    if (HasFailure())
        printTimeline(rig);
}

TEST(VessaScenarioTest, MutedOrRingingRoomsStayInWidescope)
{
    struct Case {
        char const* name;
        // A plain function pointer is enough because the lambdas capture nothing; a case that
        // captures a variable would not convert to it.
        void (*setUp)(Director&);
    };
    Case const cases[] = {
        {"muted", [](Director& d) { d.on_incoming_mute_status(true); }},
        {"ringing", [](Director& d) { d.on_incoming_call_state(CallState::Alerting); }},
        {"close-ups disabled", [](Director& d) { d.set_closeup_enabled(false); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        MultiCameraRig rig(vessaConfig());
        scenario::ScenarioPlayer const player = meeting(twoPeople, 110);
        // Applied before start(), so the director is in this condition from its first moment.
        c.setUp(*rig.director);
        rig.director->start();
        // The same config and the same 70 s produce a close-up in the first test, so staying in
        // widescope here comes from the setup alone.
        rig.play(player, 0ms, 70s);
        for (State s : rig.observer.states)
            EXPECT_EQ(s, State::Widescope);
        EXPECT_EQ(rig.ptzR.movesOnAir + rig.ptzL.movesOnAir, 0);
    }
}

TEST(VessaScenarioTest, CloseUpsFollowOnceTheCallHasSettled)
{
    MultiCameraRig rig(vessaConfig());
    scenario::ScenarioPlayer const player = meeting(twoPeople, 110);
    rig.director->on_incoming_call_state(CallState::Alerting);
    rig.director->start();
    // Anna talks from 35 s, so the ringing call has to hold back a close-up through 5 s of speech.
    rig.play(player, 0ms, 40s);
    EXPECT_EQ(std::count(rig.observer.states.begin(), rig.observer.states.end(), State::Closeup), 0);
    rig.director->on_incoming_call_state(CallState::Connected);
    // Continues where the first play stopped, with Anna still talking until 50 s. The count of
    // close-ups was 0 up to here, so any found below came after the call was connected.
    rig.play(player, 40s, 70s);
    EXPECT_GT(std::count(rig.observer.states.begin(), rig.observer.states.end(), State::Closeup), 0);
    if (HasFailure())
        printTimeline(rig);
}

TEST(VessaScenarioTest, APresenterAtTheWhiteboardGetsThePreset)
{
    MultiCameraRig rig(vessaConfig());
    // The presenter stands at the whiteboard on the left wall of the
    // picture, higher than the seated people.
    scenario::ScenarioPlayer const player =
        meeting("person presenter\n  at 0 -1.5 3.5 1.7\n  at 80 -1.5 3.5 1.7\n  talk 35 75\n"
                "person listener\n  seat 1.0 2.4 1.2\n",
                80);
    // front() relies on the presenter being listed first. The two "at" lines give the same place
    // at 0 and 80 s, so the time chosen here does not matter.
    StandardCoordinate const board = player.scenario().facePosition(player.scenario().people.front(), 40.0);
    // Each camera needs its own preset, because the same spot in the room lies in a different
    // direction from each of them.
    for (char id : {'R', 'L'}) {
        CameraTraits const& traits = vessaConfig().getCameraById(id);
        CameraCoordinate const c = board.toCameraCoordinate(traits);
        // Aims 2 degrees below the face and keeps the distance computed for this camera.
        rig.director->storeWhiteboardPreset(
            Framing(CameraCoordinate(c.azimuth(), c.elevation() - 2.0f, c.distance()), 30.0f, traits, NoType, 0.0f));
    }
    // Both presets are stored before the start, well ahead of the presenter's first words at 35 s.
    rig.director->start();
    rig.play(player, 0ms, 80s);
    EXPECT_GT(std::count(rig.observer.states.begin(), rig.observer.states.end(), State::StickyPreset), 0);
    EXPECT_EQ(rig.ptzR.movesOnAir + rig.ptzL.movesOnAir, 0);
    if (HasFailure())
        printTimeline(rig);
}

} // namespace
} // namespace director::detail
