#include "director/AudioRules.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TrackingTestSupport.h"
#include "director/AudioSampleValidity.h"
#include "testsupport/sysroot_fixture.h"

namespace director::detail {
namespace {

using testing::face;
using testing::RecordingLogger;

AudioSampleFlags voice()
{
    AudioSampleFlags flags;
    flags.fdVad = true;
    flags.se = true;
    return flags;
}

class CalibrateAudioOffsetTest : public ::testing::Test {
protected:
    CalibrateAudioOffsetTest() { root.mkdir("/config/sysconfig"); }

    // One good audio sample at (az, el, 2) on tick audioTick and a batch of
    // faces on tick faceTick.
    void pair(float az, float el, std::vector<ObjectDetectionGlobal> faces, int audioTick, int faceTick,
              AudioSampleFlags flags = voice(), float quality = 0.5f)
    {
        AudioPositionEstimate estimate(az, el, 2, quality);
        rule.onAudioSample(estimate, flags, audioTick, people);
        rule.onFaceDetect(faces, faceTick, people);
    }

    testsupport::TempSysroot root;
    AudioTrackerOffset offset;
    RecordingLogger logger;
    TrackingParameters parameters;
    std::vector<Person> people;
    CalibrateAudioOffset rule{offset, logger, parameters};
};

TEST_F(CalibrateAudioOffsetTest, OnlyGoodSamplesNearOneFaceArePaired)
{
    AudioSampleFlags farEnd = voice();
    farEnd.feVad = true;
    pair(10, 0, {face(1, 11, 0, 2)}, 1, 1, farEnd);
    pair(10, 0, {face(1, 11, 0, 2)}, 1, 1, voice(), 0.14f);
    pair(10, 0, {face(1, 11, 0, 2)}, 1, 5);                            // 4 ticks later
    pair(10, 0, {face(1, 11, 0, 2), face(2, 13.5f, 0, 2, 300)}, 1, 1); // two near
    pair(10, 0, {face(1, 11, 0, 2, 900, 20)}, 1, 1);                   // not frontal
    pair(10, 0, {face(1, 11, 0, 2.5f)}, 1, 1);                         // distance off by 25 %
    EXPECT_TRUE(rule.getSamples().empty());
    pair(10, 0, {face(1, 11, 0, 2), face(2, 30, 0, 2)}, 1, 4); // 3 ticks later: paired
    EXPECT_EQ(rule.getSamples().size(), 1u);
    // Another face: the samples start over.
    pair(10, 0, {face(3, 11, 0, 2)}, 2, 2);
    ASSERT_EQ(rule.getSamples().size(), 1u);
    EXPECT_EQ(rule.getSamples()[0].second.azimuth(), 11.0f);
}

TEST_F(CalibrateAudioOffsetTest, FivePairsOfAStillFaceMakeOneUpdate)
{
    for (int i = 0; i < 4; ++i) {
        pair(10, 1, {face(1, 11.5f, 2, 2)}, i, i);
    }
    EXPECT_EQ(offset.azimuth, 0.0f);
    pair(10, 1, {face(1, 11.5f, 2, 2)}, 4, 4);
    EXPECT_TRUE(rule.getSamples().empty());
    EXPECT_FLOAT_EQ(offset.azimuth, 0.045f);
    EXPECT_FLOAT_EQ(offset.elevation, 0.03f);

    // A face that moved a degree or more teaches nothing.
    for (int i = 0; i < 5; ++i) {
        pair(10, 1, {face(1, 11 + 0.25f * static_cast<float>(i), 2, 2)}, i, i);
    }
    EXPECT_TRUE(rule.getSamples().empty());
    EXPECT_FLOAT_EQ(offset.azimuth, 0.045f);

    // Without audio elevation only the azimuth is learned; the elevation
    // offset decays.
    parameters.useAudioElevation = false;
    for (int i = 0; i < 5; ++i) {
        pair(10, 1, {face(1, 11.5f, 9, 2)}, i, i);
    }
    EXPECT_FLOAT_EQ(offset.azimuth, 0.03f * 1.5f + 0.97f * 0.045f);
    EXPECT_FLOAT_EQ(offset.elevation, 0.97f * 0.03f);
}

TEST_F(CalibrateAudioOffsetTest, FileIsWrittenOnceTheOffsetMovedAQuarterDegree)
{
    rule.updateOffsets(3, 0);
    rule.updateOffsets(3, 0);
    EXPECT_FALSE(root.exists("/config/sysconfig/audiotracking"));
    rule.updateOffsets(3, 0);
    EXPECT_NEAR(offset.azimuth, 0.262f, 0.001f);
    EXPECT_TRUE(root.exists("/config/sysconfig/audiotracking"));
    EXPECT_EQ(logger.lines.back(), "I:Audio tracking offset written to file: azimuth=0.261981 elevation=0.000000");
    EXPECT_NEAR(rule.getSavedOffset().azimuth, 0.262f, 0.001f);

    // Read back by the next director.
    AudioTrackerOffset next;
    RecordingLogger nextLogger;
    CalibrateAudioOffset reader(next, nextLogger, parameters);
    EXPECT_NEAR(next.azimuth, 0.262f, 0.001f);
    EXPECT_EQ(nextLogger.lines.front(), "I:Audio tracking offset read from file: azimuth=0.261981 elevation=0.000000");
}

TEST(CalibrateAudioOffset, FailedWriteKeepsTheSavedOffset)
{
    testsupport::TempSysroot root;
    root.write("/config/sysconfig", "not a directory");
    AudioTrackerOffset offset;
    RecordingLogger logger;
    TrackingParameters parameters;
    parameters.useAudioElevation = false;
    {
        CalibrateAudioOffset rule(offset, logger, parameters);
        offset.elevation = 1.0f;
        for (int i = 0; i < 3; ++i) {
            rule.updateOffsets(3, 5);
        }
        // Not written, so the next update tries again.
        EXPECT_EQ(rule.getSavedOffset().azimuth, 0.0f);
        EXPECT_EQ(logger.lines.back(), "E:Audio tracking offset could not be written: azimuth=0.261981 "
                                       "elevation=1.349308");
        logger.lines.clear();
        rule.updateOffsets(3, 0);
        EXPECT_EQ(logger.lines.size(), 1u);
    }
    EXPECT_EQ(logger.lines.size(), 2u); // the destructor tried as well
}

TEST(AdjustAudioPosition, AddsTheOffset)
{
    AudioTrackerOffset offset(1.5f, -0.5f);
    std::vector<Person> people;
    AudioPositionEstimate estimate(10, 2, 3, 0.4f);
    AdjustAudioPosition(offset).onAudioSample(estimate, voice(), 1, people);
    EXPECT_EQ(estimate.azimuth(), 11.5f);
    EXPECT_EQ(estimate.elevation(), 1.5f);
    EXPECT_EQ(estimate.distance(), 3.0f);
}

class UpdatePersonFromAudioTest : public ::testing::Test {
protected:
    void hear(float az, float el, float quality, AudioSampleFlags flags = voice())
    {
        AudioPositionEstimate estimate(az, el, 2, quality);
        UpdatePersonFromAudio(parameters).onAudioSample(estimate, flags, 1, people);
    }

    TrackingParameters parameters;
    std::vector<Person> people{Person(StandardCoordinate(0, 0, 2), 1.0f), Person(StandardCoordinate(30, 0, 2), 1.0f)};
};

TEST_F(UpdatePersonFromAudioTest, VoiceGoesToThePersonItComesFrom)
{
    hear(0, 0, 0.5f);
    EXPECT_FLOAT_EQ(people[0].getVoiceStatus().getValue(), 1.0f);
    EXPECT_TRUE(people[0].getVoiceStatus().isActiveNow());
    EXPECT_EQ(people[1].getVoiceStatus().getValue(), -1.0f);
    EXPECT_FALSE(people[1].getVoiceStatus().isActiveNow());

    hear(0, 0, 0.04f);
    EXPECT_TRUE(people[0].getVoiceStatus().isListening());
    AudioSampleFlags muted = voice();
    muted.muted = true;
    hear(0, 0, 0.9f, muted);
    EXPECT_EQ(people[0].getVoiceStatus().getValue(), 0.0f);
    hear(0, 0, 0.03f);
    EXPECT_EQ(people[1].getVoiceStatus().getValue(), 0.0f);
}

TEST_F(UpdatePersonFromAudioTest, TwoCandidatesAreCapped)
{
    people[1].setPosition(StandardCoordinate(4, 0, 2));
    float const second = people[1].getAudioPositionMatch(StandardCoordinate(0.5f, 0, 2), true);
    ASSERT_GT(second, 0.35f);
    hear(0.5f, 0, 0.5f);
    EXPECT_FLOAT_EQ(people[0].getVoiceStatus().getValue(), 0.6f);
    EXPECT_FLOAT_EQ(people[1].getVoiceStatus().getValue(), std::min(second, 0.6f));
}

TEST_F(UpdatePersonFromAudioTest, DistanceFollowsAConfidentMatch)
{
    AudioPositionEstimate estimate(0, 0, 3, 0.5f);
    UpdatePersonFromAudio(parameters).onAudioSample(estimate, voice(), 1, people);
    EXPECT_FLOAT_EQ(people[0].getPosition().distance(), 2.2f);
    parameters.headDetector = true;
    UpdatePersonFromAudio(parameters).onAudioSample(estimate, voice(), 1, people);
    EXPECT_FLOAT_EQ(people[0].getPosition().distance(), 2.2f);
}

TEST_F(UpdatePersonFromAudioTest, TableReflectionsNeedElevation)
{
    // Heard from well below the person: no direct match.
    people[0].setPosition(StandardCoordinate(0, 0, 2));
    ASSERT_LE(people[0].getAudioPositionMatch(StandardCoordinate(0, -25, 2), true), 0.35f);
    hear(0, -25, 0.5f);
    EXPECT_FLOAT_EQ(people[0].getVoiceStatus().getValue(), 1.0f);
    parameters.useAudioElevation = false;
    people[0].setPosition(StandardCoordinate(10, 0, 2));
    hear(0, -25, 0.5f);
    EXPECT_LT(people[0].getVoiceStatus().getValue(), 0.35f);
}

TEST(AudioSampleValidity, Table)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float azimuth;
        float elevation;
        float quality;
        bool vadA;
        bool vadB;
        bool invalid;
    };
    Case const cases[] = {
        {60, 30, 0.05f, true, true, false}, {-60, -30, 0.05f, true, true, false}, {0, 0, 0.9f, true, false, true},
        {0, 0, 0.9f, false, true, true},    {0, 0, 0.04f, true, true, true},      {-61, 0, 0.5f, true, true, true},
        {0, 31, 0.5f, true, true, true},    {0, 0, nan, true, true, false},       {nan, nan, 0.5f, true, true, false},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(isInvalid(AudioPositionEstimate(c.azimuth, c.elevation, 2, c.quality), c.vadA, c.vadB), c.invalid)
            << c.azimuth << " " << c.elevation << " " << c.quality << " " << c.vadA << c.vadB;
    }
}

} // namespace
} // namespace director::detail
