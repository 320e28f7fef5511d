/*
 * Checks when a painter redraws name labels, and for whom, without drawing anything. Time is
 * simulated: a tick advances the clock and then hands the people and the current time to the
 * painter. A recording subclass notes the names in every list it is told to paint, so the tests
 * can tell a repaint from a skipped one and see an empty list when labels are taken off.
 */
#include "director/NameLabelPainter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NameLabelTestSupport.h"
#include "director/EventClockScheduler.h"
#include "director/SimulatedEventClock.h"
#include "director/SystemState.h"

namespace director {
namespace {

using namespace std::chrono_literals;
using fixtures::PersonOnSensor;

struct RecordingPainter : NameLabelPainter {
    RecordingPainter() : NameLabelPainter(fixtures::labelConfig) {}
    // The names of each painted list.
    std::vector<std::vector<std::string>> paints;

    // An empty list is recorded like any other, which is how removal shows up in the tests as
    // Names{}.
    void paint(std::vector<NameLabel> const& labels) override
    {
        std::vector<std::string> names;
        for (NameLabel const& l : labels)
            names.push_back(l.name());
        paints.push_back(names);
    }
};

using Names = std::vector<std::string>;

struct NameLabelPainterTest : ::testing::Test {
    // The order of these members matters: the scheduler is built on the clock and the state on the
    // scheduler, and members are constructed in the order they are declared.
    SimulatedEventClock clock;
    EventClockScheduler scheduler{clock};
    SystemState state{scheduler};
    RecordingPainter painter;
    Framing const framing = Framing::fullOverview(fixtures::labelCamera());

    // Painting needs both a framing and the enabled flag, so tests start with the two in place.
    void SetUp() override
    {
        painter.set_framing(framing);
        painter.set_enabled(true);
    }
    // One director tick after `d` more of virtual time.
    void tickAfter(std::chrono::milliseconds d, std::vector<PersonOnSensor> const& people)
    {
        // The clock moves first, so that now() below already includes d.
        clock.advance(d);
        std::vector<RegionOfInterest> rois;
        for (PersonOnSensor const& p : people)
            rois.push_back(p.roi());
        painter.update(rois, state, scheduler.now());
    }
    static PersonOnSensor person(std::string const& name, float x, bool speaking = false)
    {
        return {.x = x, .label = name, .user = name, .speaking = speaking};
    }
};

// Each half takes away one of the two conditions and leaves the other in place. Not even an empty
// list may be painted.
TEST_F(NameLabelPainterTest, NothingIsPaintedWhileDisabledOrWithoutAFraming)
{
    painter.set_enabled(false);
    tickAfter(1s, {person("Ann", 0)});
    painter.set_enabled(true);
    painter.set_framing(Framing::UNDEFINED());
    tickAfter(1s, {person("Ann", 0)});
    EXPECT_TRUE(painter.paints.empty());
    EXPECT_TRUE(painter.is_cleared());
}

// The interval counts from the last recomputation. The tick at 400 ms is skipped without
// restarting it, so 100 ms later the half second is complete and Bob appears. The last tick
// recomputes too, but the names are the same and nothing is painted.
TEST_F(NameLabelPainterTest, LabelsAreRecomputedEveryHalfSecondAndPaintedOnlyOnChange)
{
    tickAfter(1s, {person("Ann", 0)});
    EXPECT_EQ(painter.paints, (std::vector<Names>{{"Ann"}}));

    tickAfter(400ms, {person("Ann", 0), person("Bob", 0.5f)}); // too soon
    EXPECT_EQ(painter.paints.size(), 1u);
    tickAfter(100ms, {person("Ann", 0), person("Bob", 0.5f)});
    EXPECT_EQ(painter.paints.back(), (Names{"Ann", "Bob"}));
    tickAfter(500ms, {person("Ann", 0), person("Bob", 0.5f)}); // unchanged
    EXPECT_EQ(painter.paints.size(), 2u);
}

// Ann is removed at 1.6 s and the tick at 2.2 s has nothing to do. Bob arrives at 2.3 s, 0.7 s
// after the last real update, and is shown at once. Had the idle tick counted as an update, he
// would have had to wait.
TEST_F(NameLabelPainterTest, AnEmptyTickWithNothingPaintedKeepsTheLastUpdateTime)
{
    tickAfter(1s, {person("Ann", 0)});
    tickAfter(600ms, {}); // takes Ann off
    EXPECT_EQ(painter.paints.back(), Names{});
    tickAfter(600ms, {}); // nothing to show or remove
    tickAfter(100ms, {person("Bob", 0)});
    EXPECT_EQ(painter.paints.back(), Names{"Bob"});
}

// With five people only the one speaking is labelled; with four everybody is again. The one
// removed is P4, so the speaker stays in the picture.
TEST_F(NameLabelPainterTest, ACrowdedPictureShowsOnlyTheSpeaker)
{
    std::vector<PersonOnSensor> people;
    for (int i = 0; i < 5; ++i)
        people.push_back(person("P" + std::to_string(i), -0.8f + 0.4f * i, i == 2));
    tickAfter(1s, people);
    EXPECT_EQ(painter.paints.back(), Names{"P2"});

    people.pop_back();
    tickAfter(1s, people);
    EXPECT_EQ(painter.paints.back(), (Names{"P0", "P1", "P2", "P3"}));
}

TEST_F(NameLabelPainterTest, PeopleWithoutAFaceForTwelveSecondsLoseTheirLabel)
{
    PersonOnSensor recent = person("Ann", -0.5f), stale = person("Bob", 0.5f);
    // The limit is inclusive: 120 ticks without a face keep the label, 121 lose it.
    recent.ticksSinceFace = 120;
    stale.ticksSinceFace = 121;
    tickAfter(1s, {recent, stale});
    EXPECT_EQ(painter.paints.back(), Names{"Ann"});
}

// The call connects at time zero. In its first minute everybody is labelled; after that a label
// lasts only for the first twenty seconds of speech.
TEST_F(NameLabelPainterTest, InALongCallOnlyTheSpeakerKeepsALabelForTwentySeconds)
{
    state.setCallState(CallState::Connected);
    auto const ann = person("Ann", -0.5f, true), bob = person("Bob", 0.5f);
    // Ann is passed as silent here, so that her speech begins at the next tick, at 59 s, and not
    // at 50 s.
    tickAfter(50s, {person("Ann", -0.5f), bob});
    EXPECT_EQ(painter.paints.back(), (Names{"Ann", "Bob"}));
    tickAfter(9s, {ann, bob}); // call at 59 s; Ann speaks from now on
    EXPECT_EQ(painter.paints.back(), (Names{"Ann", "Bob"}));
    tickAfter(2s, {ann, bob}); // 61 s
    EXPECT_EQ(painter.paints.back(), Names{"Ann"});
    tickAfter(18s, {ann, bob}); // 20 s after she started speaking
    EXPECT_EQ(painter.paints.back(), Names{"Ann"});
    // Now at 80 s, 21 s after she began. Exactly 20 s, one tick earlier, was still within the
    // limit.
    tickAfter(1s, {ann, bob});
    EXPECT_EQ(painter.paints.back(), Names{});

    // This mode lifts both time limits, so Bob comes back although he has not spoken.
    painter.set_mode(NameLabelPainter::NeverTimeOut);
    tickAfter(1s, {ann, bob});
    EXPECT_EQ(painter.paints.back(), (Names{"Ann", "Bob"}));
}

// Labels placed for the old picture would sit wrong in the new one, so they go within the call
// itself, without a tick or the half-second wait.
TEST_F(NameLabelPainterTest, ANewFramingOrDisablingTakesTheLabelsOffAtOnce)
{
    tickAfter(1s, {person("Ann", 0)});
    Framing narrow = framing;
    narrow.zoomTo(1.5f);
    painter.set_framing(narrow);
    EXPECT_EQ(painter.paints.back(), Names{});
    EXPECT_TRUE(painter.is_cleared());

    tickAfter(1s, {person("Ann", 0)});
    EXPECT_EQ(painter.paints.back(), Names{"Ann"});
    painter.set_enabled(false);
    EXPECT_EQ(painter.paints.back(), Names{});
    // Counted before clear(), so that a needless second removal would show.
    std::size_t const paints = painter.paints.size();
    painter.clear(); // nothing painted, nothing to take off
    EXPECT_EQ(painter.paints.size(), paints);
}

} // namespace
} // namespace director
