/*
 * Checks how sound bounced off a table is traced back to the face it came from. The fixture puts
 * two faces and a live audio tracker on virtual time. Tests feed sound through hear(), then hand
 * the finder a speaker, which it changes in place, or call its scoring and storage directly. What
 * was heard recently and which reflections were stored carry over from step to step within a test,
 * so the order of the calls is part of each case.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "MultiCameraTestSupport.h"
#include "director/ProductProfiles.h"
#include "director/ReflectionFinder.h"
#include "director/Trigonometry.h"

namespace director::detail {
namespace {

using namespace std::chrono_literals;

AudioSampleFlags const voice{true, true, true, false, false, false, false};

// A room with two people at a table; sound from the one on the left also
// reaches the microphones off the table top, from well below the face.
struct ReflectionRoom : ::testing::Test, testing::VirtualTime {
    StandardCoordinate const talker{15.0f, 5.0f, 2.5f};
    StandardCoordinate const other{-20.0f, 3.0f, 3.0f};
    // Nearly the talker's azimuth (0.3 degrees off) but 17 degrees lower, while the other person
    // is 35 degrees away, so only the talker's face fits as the source.
    StandardCoordinate const offTheTable{15.3f, -12.0f, 2.6f};

    testing::RecordingLogger log;
    AudioTracker audio{log, scheduler};
    FaceCollection faces{vessaConfig().getPrimaryCamera(), log, scheduler};
    // Built on the tracker and the faces above, so it must stay declared after them; sound heard
    // later in a test reaches it through the same tracker.
    ReflectionFinder finder{audio, faces};

    void SetUp() override
    {
        for (StandardCoordinate const& person : {talker, other}) {
            // The face's width is worked out from the person's distance, which lets the finder
            // compare how far away the face and the sound are.
            ObjectDetectionGlobal const face(person.azimuth(), person.elevation(),
                                             calcFaceAngularWidth(person.distance()), 1, 0, 'L');
            ASSERT_TRUE(faces.addFaceDetectionGlobal(face, Participant(person, 2000ms, 0.5f, 1)));
        }
    }
    void hear(StandardCoordinate const& from, std::chrono::milliseconds how_long)
    {
        // Two samples per 100 ms, then the clock moves, then the tracker ticks: 2000 ms makes 20
        // rounds and 40 samples. Because the clock really advances, a long call also ages whatever
        // was heard before it.
        for (auto t = 0ms; t < how_long; t += 100ms) {
            for (int i = 0; i < 2; ++i)
                audio.receiveSample(AudioPositionEstimate(from, 0.6f), voice);
            advance(100ms);
            audio.tick();
        }
    }
    Participant currentSpeaker() const
    {
        AudioTrack const track = audio.getCurrentSpeaker();
        return Participant(track.position, track.duration, track.quality, 1);
    }
};

TEST_F(ReflectionRoom, SoundOffTheTableIsMovedUpToTheTalkersFace)
{
    // The talker has to be heard directly first, since recent sound from the face's direction is
    // the evidence that the lower sound is a reflection.
    hear(talker, 2000ms);
    hear(offTheTable, 1000ms);
    Participant speaker = currentSpeaker();
    ASSERT_FALSE(speaker.isReflection());
    finder.correctForReflections(speaker);
    ASSERT_TRUE(speaker.isReflection());
    // Only the elevation comes from the face; azimuth and distance stay as they were heard.
    EXPECT_FLOAT_EQ(speaker.getPosition().elevation(), talker.elevation());
    EXPECT_FLOAT_EQ(speaker.getPosition().azimuth(), offTheTable.azimuth());
    EXPECT_FLOAT_EQ(speaker.getPosition().distance(), offTheTable.distance());
    ASSERT_EQ(finder.storedSources().size(), 1u);

    // Long after the talker was last heard directly, the same reflection is
    // still recognised by its remembered direction.
    hear(other, 12000ms);
    hear(offTheTable, 500ms);
    // Zero recent sound from the talker rules out the evidence used the first time, which leaves
    // the stored source as the reason for the correction below.
    EXPECT_EQ(audio.getTotalRecentAudioActivityAtPosition(talker), 0ms);
    Participant later = currentSpeaker();
    finder.correctForReflections(later);
    EXPECT_TRUE(later.isReflection());
    EXPECT_FLOAT_EQ(later.getPosition().elevation(), talker.elevation());
}

TEST_F(ReflectionRoom, SoundFromAFaceOrWithoutEvidenceIsLeftAlone)
{
    hear(talker, 2000ms);
    // 1.5 degrees to the side of the talker's face and 1 degree below it, which is close enough to
    // count as the face itself.
    Participant atFace(StandardCoordinate(16.5f, 4.0f, 2.5f), 2000ms, 0.6f, 1);
    finder.correctForReflections(atFace);
    EXPECT_FALSE(atFace.isReflection());

    // Nothing was heard from the talker's direction: no reason to move it.
    hear(other, 12000ms);
    // The same direction that was corrected in the test above; what differs is that the talker's
    // sound has aged out and no source was stored.
    Participant below(offTheTable, 2000ms, 0.6f, 1);
    finder.correctForReflections(below);
    EXPECT_FALSE(below.isReflection());
    EXPECT_TRUE(finder.storedSources().empty());
}

TEST_F(ReflectionRoom, ScoresFacesAboveTheSoundByRecentSoundAndDistance)
{
    hear(talker, 2000ms);
    ObjectDetectionGlobal const face(15.0f, 5.0f, calcFaceAngularWidth(2.5f), 1, 0, 'L');
    struct Case {
        float heardElevation, heardDistance, likelihood;
    };
    // The face is 2.5 m away. Against 2.0 m the difference of 0.5 m gives 1 - 0.5 / 2.0 = 0.75;
    // against 1.5 m the same sum gives 0.33, which falls under the 0.6 floor.
    Case const cases[] = {
        {-12.0f, 2.0f, 0.75f}, // 2.5 m against 2.0 m
        {-12.0f, 1.5f, 0.0f},  // a match below 0.6 counts as none
        {6.0f, 2.5f, 0.0f},    // the face is below the sound
        {-12.0f, 2.5f, 1.0f},
    };
    for (Case const& c : cases) {
        StandardCoordinate const heard(15.0f, c.heardElevation, c.heardDistance);
        EXPECT_NEAR(finder.reflectionLikelihood(face, heard), c.likelihood, 1e-3f)
            << c.heardElevation << " " << c.heardDistance;
    }
    // The talker was heard at 2.5 m, yet asking at 1.0 m still matches fully: direction decides
    // here, not distance.
    EXPECT_FLOAT_EQ(finder.recentAudioMatch(StandardCoordinate(15.0f, 5.0f, 1.0f)), 1.0f);

    StandardCoordinate const stored(15.0f, -12.0f, 2.5f);
    finder.storeReflectionSource(ReflectionSource{face, stored, 1.0f});
    EXPECT_NEAR(finder.reflectionLikelihood(face, stored), 1.1f, 1e-3f) << "a known reflection scores more";
    // Half a degree off both ways and at 9 m instead of 2.5 m, the position still earns the bonus,
    // so stored reflections are also compared by direction.
    EXPECT_FLOAT_EQ(finder.storedReflectionBonus(StandardCoordinate(15.5f, -12.5f, 9.0f)), 0.1f);
}

TEST_F(ReflectionRoom, FirstOfEqualCandidatesWinsAndNothingBeatsZero)
{
    // Asked before any sound is heard, so the one candidate scores zero. The result is then an
    // empty source, recognisable by its NaN face size, and not the candidate with a zero score.
    std::deque<ObjectDetectionGlobal> const none{ObjectDetectionGlobal(15.0f, 20.0f, 2.7f, 1, 0, 'L')};
    ReflectionSource const empty = finder.bestReflectionSourceCandidate(none, offTheTable);
    EXPECT_EQ(empty.likelihood, 0.0f);
    EXPECT_TRUE(std::isnan(empty.face.getAngularSize()));

    hear(talker, 2000ms);
    // Both faces score the same, and the camera letters serve to tell which one was returned.
    // Letting a later equal score win would give 'R'.
    std::deque<ObjectDetectionGlobal> const two{ObjectDetectionGlobal(15.0f, 5.0f, 2.75f, 1, 0, 'L'),
                                                ObjectDetectionGlobal(15.0f, 5.2f, 2.75f, 1, 0, 'R')};
    ReflectionSource const best = finder.bestReflectionSourceCandidate(two, offTheTable);
    EXPECT_EQ(best.face.getCameraId(), 'L');
}

TEST_F(ReflectionRoom, KeepsTheEightNewestReflectionsOnePerDirection)
{
    ObjectDetectionGlobal const face(0.0f, 5.0f, 2.7f, 1, 0, 'L');
    // Azimuths 0, 5, ..., 40 make nine directions for eight places. The newest is kept at the
    // front, so 40 is found there and 0 has dropped out.
    for (int i = 0; i < 9; ++i)
        finder.storeReflectionSource(ReflectionSource{face, StandardCoordinate(5.0f * i, -10.0f, 2.5f), 0.5f});
    ASSERT_EQ(finder.storedSources().size(), 8u);
    EXPECT_FLOAT_EQ(finder.storedSources().front().speakerPosition.azimuth(), 40.0f);
    EXPECT_FALSE(finder.isStoredReflection(StandardCoordinate(0.0f, -10.0f, 2.5f))) << "the oldest went";

    // 20.5 is half a degree from the stored 20, so it takes that record's place and moves to the
    // front; the 5 degree steps above were far enough apart to stay separate.
    finder.storeReflectionSource(ReflectionSource{face, StandardCoordinate(20.5f, -10.0f, 2.5f), 0.7f});
    EXPECT_EQ(finder.storedSources().size(), 8u) << "replaces the one in about the same direction";
    EXPECT_FLOAT_EQ(finder.storedSources().front().likelihood, 0.7f);
}

} // namespace
} // namespace director::detail
