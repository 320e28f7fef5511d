#include "director/Metrics.h"

#include <gtest/gtest.h>

#include <vector>

namespace director {
namespace {

TEST(Metrics, ResetClearsTheTickCountersAndKeepsTheAudioCounters)
{
    Metrics m;
    EXPECT_EQ(m.hfovHistogram, std::vector<int>(25, 0));

    m.peopleCount = m.faceCount = m.tickCount = m.speakerTicks = 1;
    m.farEndSpeakerTicks = m.speakerChanges = m.reframeCount = m.overviewTicks = 2;
    m.closeupTicks = 3;
    m.whiteboardTicks = 4;
    m.hfovHistogram[12] = 5;
    m.audioSamples = 7;
    m.fdVadSamples = 6;
    m.tdVadSamples = 5;
    m.feVadSamples = 4;
    m.udSamples = 3;
    m.invalidAudioSamples = 2;
    m.reset();

    Metrics expected;
    expected.audioSamples = 7;
    expected.fdVadSamples = 6;
    expected.tdVadSamples = 5;
    expected.feVadSamples = 4;
    expected.udSamples = 3;
    expected.invalidAudioSamples = 2;
    int const* got[] = {&m.peopleCount,  &m.faceCount,         &m.tickCount,    &m.speakerTicks,
                        &m.farEndSpeakerTicks, &m.speakerChanges, &m.reframeCount,
                        &m.overviewTicks, &m.closeupTicks, &m.whiteboardTicks, &m.audioSamples,
                        &m.fdVadSamples, &m.tdVadSamples, &m.feVadSamples, &m.udSamples,
                        &m.invalidAudioSamples};
    int const* want[] = {&expected.peopleCount,  &expected.faceCount,
                         &expected.tickCount,    &expected.speakerTicks,
                         &expected.farEndSpeakerTicks, &expected.speakerChanges,
                         &expected.reframeCount, &expected.overviewTicks,
                         &expected.closeupTicks, &expected.whiteboardTicks,
                         &expected.audioSamples, &expected.fdVadSamples,
                         &expected.tdVadSamples, &expected.feVadSamples,
                         &expected.udSamples,    &expected.invalidAudioSamples};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(*got[i], *want[i]) << "counter " << i + 1;
    EXPECT_EQ(m.hfovHistogram, std::vector<int>(25, 0));
}

} // namespace
} // namespace director
