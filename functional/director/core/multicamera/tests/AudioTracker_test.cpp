/*
 * Drives an audio tracker on virtual time and checks how it turns position estimates into a single
 * speaker track. Samples enter through receiveSample, of which every second one is used, and tick
 * puts the latest into a history of 100 ms entries. The track, its duration and the recent
 * activity are then read back from that history. The fixture's helpers send two samples and one
 * tick per 100 ms, so an expected duration is a number of matching ticks times 100 ms.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "MultiCameraTestSupport.h"
#include "director/AudioTracker.h"

namespace director::detail {
namespace {

using namespace std::chrono_literals;

// The first three flags set and the others clear make a sample the tracker accepts as speech.
// Tests copy this and change one flag to get a sample it turns into no audio.
AudioSampleFlags const voice{true, true, true, false, false, false, false};

struct AudioTrackerTest : ::testing::Test, testing::VirtualTime {
    testing::RecordingLogger log;
    AudioTracker tracker{log, scheduler};

    // The speaker-tracking service sends two samples per director tick, of
    // which the tracker uses one.
    void tickOn(AudioTracker& t, AudioPositionEstimate const& heard, AudioSampleFlags const& flags)
    {
        // The first of the pair is dropped and the second used, so both carry the same estimate.
        // The two 50 ms steps put the tick 100 ms after the previous one.
        t.receiveSample(heard, flags);
        advance(50ms);
        t.receiveSample(heard, flags);
        advance(50ms);
        t.tick();
    }
    void tick(AudioPositionEstimate const& heard, AudioSampleFlags const& flags = voice)
    {
        tickOn(tracker, heard, flags);
    }
    void talkTo(AudioTracker& t, float azimuth, std::chrono::milliseconds how_long, float distance = 3.0f)
    {
        // One tick per started 100 ms: 300 ms gives three ticks, and 250 ms would give three as
        // well.
        for (auto time = 0ms; time < how_long; time += 100ms)
            tickOn(t, AudioPositionEstimate(azimuth, 0.0f, distance, 0.6f), voice);
    }
    void talk(float azimuth, std::chrono::milliseconds how_long, float distance = 3.0f)
    {
        talkTo(tracker, azimuth, how_long, distance);
    }
};

TEST_F(AudioTrackerTest, FollowsATalkerWhoMovesAndForgetsOneWhoStops)
{
    talk(10.0f, 3000ms);
    AudioTrack track = tracker.getCurrentSpeaker();
    EXPECT_EQ(track.duration, 3000ms);
    EXPECT_FLOAT_EQ(track.position.azimuth(), 10.0f);
    EXPECT_FLOAT_EQ(track.quality, 0.6f);

    // Walking across the room while talking: the track stays with the newest
    // direction and starts its duration afresh there.
    for (float azimuth = 10.0f; azimuth >= -20.0f; azimuth -= 5.0f)
        talk(azimuth, 300ms);
    // The walk stops at seven directions, three ticks each. A step of 5 degrees is too wide to
    // match, so just the three ticks at -20 count: 300 ms. The 2000 ms that follow at the same
    // place add up to 2300 ms.
    track = tracker.getCurrentSpeaker();
    EXPECT_FLOAT_EQ(track.position.azimuth(), -20.0f);
    EXPECT_EQ(track.duration, 300ms);
    talk(-20.0f, 2000ms);
    EXPECT_EQ(tracker.getCurrentSpeaker().duration, 2300ms);

    // Silence: the service still sends samples, without voice.
    AudioSampleFlags const quiet{};
    tick(AudioPositionEstimate(-20.0f, 0.0f, 3.0f, 0.6f), quiet);
    EXPECT_EQ(tracker.getCurrentSpeaker().duration, 0ms);
    EXPECT_FALSE(tracker.getCurrentSpeaker().position.valid());
    EXPECT_FLOAT_EQ(tracker.lastValidAudio(1000ms).position.azimuth(), -20.0f) << "remembered for a while";
    // With the quiet tick above, the last speech now lies 16 ticks or 1600 ms back: outside a
    // limit of 1000 ms, inside one of 2000 ms.
    for (int i = 0; i < 15; ++i)
        tick(AudioPositionEstimate(-20.0f, 0.0f, 3.0f, 0.6f), quiet);
    EXPECT_FALSE(tracker.lastValidAudio(1000ms).position.valid()) << "then forgotten";
    EXPECT_FLOAT_EQ(tracker.lastValidAudio(2000ms).position.azimuth(), -20.0f);
}

TEST_F(AudioTrackerTest, ShortGapsInsideATrackCountOnlyWhenTheDirectionIsHeardBeforeThem)
{
    talk(5.0f, 1000ms);
    AudioSampleFlags const quiet{};
    for (int i = 0; i < 3; ++i)
        tick(AudioPositionEstimate(5.0f, 0.0f, 3.0f, 0.6f), quiet);
    talk(5.0f, 500ms);
    // Ten voiced, three quiet and five voiced ticks: all 18 count, because the same direction is
    // heard on both sides of the gap.
    EXPECT_EQ(tracker.getCurrentSpeaker().duration, 1800ms);
}

TEST_F(AudioTrackerTest, OtherDirectionsEndATrackOnlyFromTheTenthEntryOn)
{
    struct Case {
        char const* name;
        std::chrono::milliseconds before, interruption, after, duration;
    };
    // Read back from the newest entry. In the second row seven matches and three far entries make
    // ten, 30% of them far, so the track ends at 700 ms. In the third the far ones are 3 of 15, or
    // 20%, and the track goes on through them: 12 + 20 matches, 3200 ms. Far entries add nothing
    // to the duration.
    Case const cases[] = {
        {"one far entry right behind the newest", 2000ms, 100ms, 100ms, 2100ms},
        {"far entries outweigh a quarter at the tenth", 2000ms, 300ms, 700ms, 700ms},
        {"far entries below a quarter", 2000ms, 300ms, 1200ms, 3200ms},
    };
    for (Case const& c : cases) {
        // A new tracker for each row, as history left by the row before would change the duration.
        AudioTracker fresh{log, scheduler};
        talkTo(fresh, 5.0f, c.before);
        talkTo(fresh, -25.0f, c.interruption);
        talkTo(fresh, 5.0f, c.after);
        EXPECT_EQ(fresh.getCurrentSpeaker().duration, c.duration) << c.name;
    }
}

TEST_F(AudioTrackerTest, DistanceIsTheMeanOfTheMatchingEstimates)
{
    talk(0.0f, 500ms, 2.0f);
    talk(0.5f, 500ms, 4.0f);
    AudioTrack const track = tracker.getCurrentSpeaker();
    EXPECT_EQ(track.duration, 1000ms);
    // Five entries at 2 and five at 4 average to 3. The direction is not averaged: it is that of
    // the newest entry, and half a degree still counts as the same direction.
    EXPECT_FLOAT_EQ(track.position.distance(), 3.0f);
    EXPECT_FLOAT_EQ(track.position.azimuth(), 0.5f);
}

TEST_F(AudioTrackerTest, DurationStopsGrowingWhenTheRingIsFull)
{
    talk(0.0f, 10900ms);
    EXPECT_EQ(tracker.getCurrentSpeaker().duration, 10900ms);
    talk(0.0f, 5000ms);
    // The history holds 110 entries of 100 ms. Of the 50 ticks added to the first 109, one
    // lengthens the track and the others just replace older entries.
    EXPECT_EQ(tracker.getCurrentSpeaker().duration, 11000ms);
}

TEST_F(AudioTrackerTest, LatestEstimateIsReenteredEveryTickUntilReplaced)
{
    tracker.receiveSample(AudioPositionEstimate(8.0f, 1.0f, 2.0f, 0.5f), voice);
    EXPECT_FALSE(tracker.latestSample().valid()) << "the first sample is dropped";
    tracker.receiveSample(AudioPositionEstimate(8.0f, 1.0f, 2.0f, 0.5f), voice);
    EXPECT_FLOAT_EQ(tracker.latestSample().azimuth(), 8.0f);
    // No new sample arrives, yet four ticks give four entries, or 400 ms.
    for (int i = 0; i < 4; ++i) {
        advance(100ms);
        tracker.tick();
    }
    EXPECT_EQ(tracker.getCurrentSpeaker().duration, 400ms);
}

TEST_F(AudioTrackerTest, UnusableMutedAndMissingEstimatesBecomeNoAudio)
{
    AudioPositionEstimate const heard(8.0f, 1.0f, 2.0f, 0.5f);
    AudioSampleFlags onlyFirst = voice;
    onlyFirst.se = false;
    tick(heard, onlyFirst);
    EXPECT_TRUE(std::isnan(tracker.latestSample().azimuth()));
    // An unusable estimate gets quality 0 while a muted one, below, gets a quality that is not a
    // number, so the two can be told apart.
    EXPECT_EQ(tracker.latestSample().quality(), 0.0f);
    EXPECT_EQ(tracker.getCurrentSpeaker().duration, 0ms);

    AudioSampleFlags muted = voice;
    muted.muted = true;
    tick(heard, muted);
    EXPECT_TRUE(std::isnan(tracker.latestSample().quality()));

    tracker.receiveSample(nullptr, voice);
    tracker.receiveSample(nullptr, voice);
    EXPECT_FALSE(tracker.latestSample().valid());
    advance(100ms);
    tracker.tick();
    EXPECT_EQ(tracker.getCurrentSpeaker().duration, 0ms);

    // Six samples were sent and every second one used, hence S: 3. N is two of those three.
    // Dumping also clears the counts, and the next dump must print zeros although it has no
    // samples to divide by.
    EXPECT_EQ(tracker.dumpSummary(), "F: 100.0%, T: 100.0%, E: 0.0%, C: 0.0%, U: 0.0%, N: 66.7%, S: 3");
    EXPECT_EQ(tracker.dumpSummary(), "F: 0.0%, T: 0.0%, E: 0.0%, C: 0.0%, U: 0.0%, N: 0.0%, S: 0");
    EXPECT_EQ(log.lines.back(), "D:F: 0.0%, T: 0.0%, E: 0.0%, C: 0.0%, U: 0.0%, N: 0.0%, S: 0");
}

TEST_F(AudioTrackerTest, WarnsOncePerGapWhenEstimatesStop)
{
    talk(0.0f, 200ms);
    EXPECT_EQ(testing::countPrefix(log, "I:Receiving audio angle estimate"), 1u);
    // Two seconds without samples leave many ticks beyond the 500 ms limit, but the error is
    // logged once. Samples coming back log the receiving line anew.
    for (int i = 0; i < 20; ++i) {
        advance(100ms);
        tracker.tick();
    }
    EXPECT_EQ(testing::countPrefix(log, "E:Audio angle estimate is more than 500ms old!"), 1u);
    talk(0.0f, 200ms);
    EXPECT_EQ(testing::countPrefix(log, "I:Receiving audio angle estimate"), 2u);
    EXPECT_TRUE(testing::hasLine(log, "X:AudioEstimate(az=float('0.00'), el=float('0.00'), di=float('3.00'), "
                                      "qa=float('0.600'),fdVad=true,tdVad=true,feVad=false,camMoving=false)"));
}

TEST_F(AudioTrackerTest, RecentActivityCountsTheLastTenSecondsFromThatDirection)
{
    talk(20.0f, 3000ms);
    talk(-10.0f, 2000ms);
    EXPECT_EQ(tracker.getTotalRecentAudioActivityAtPosition(StandardCoordinate(20.0f, 0.0f, 1.0f)), 3000ms);
    EXPECT_EQ(tracker.getTotalRecentAudioActivityAtPosition(StandardCoordinate(-10.5f, 0.5f, 9.0f)), 2000ms);
    // The history now has 30 entries at 20 degrees followed by 80 at -10. The last 100 hold 20 of
    // the first kind, hence 2000 ms. The distance in the query plays no part in the match.
    talk(-10.0f, 6000ms);
    EXPECT_EQ(tracker.getTotalRecentAudioActivityAtPosition(StandardCoordinate(20.0f, 0.0f, 1.0f)), 2000ms)
        << "only the last 100 ticks count";
}

} // namespace
} // namespace director::detail
