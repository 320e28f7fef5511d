/*
 * Checks which counters a reset clears and which it leaves running.
 */
#include "director/Metrics.h"

#include <gtest/gtest.h>

#include <vector>

namespace director {
namespace {

// The order matters: the first ten are cleared by reset, the last six are audio counters that keep
// their values. The expected lists below follow it.
std::vector<int> counters(Metrics const& m)
{
    return {m.peopleCount,        m.faceCount,       m.tickCount,    m.speakerTicks,
            m.farEndSpeakerTicks, m.speakerChanges,  m.reframeCount, m.overviewTicks,
            m.closeupTicks,       m.whiteboardTicks, m.audioSamples, m.fdVadSamples,
            m.tdVadSamples,       m.feVadSamples,    m.udSamples,    m.invalidAudioSamples};
}

TEST(Metrics, ResetClearsTheTickCountersAndKeepsTheAudioCounters)
{
    Metrics m;
    EXPECT_EQ(counters(m), std::vector<int>(16, 0));
    EXPECT_EQ(m.hfovHistogram, std::vector<int>(25, 0));

    // Distinct non-zero values, so a swapped or forgotten counter shows up.
    m.peopleCount = 1, m.faceCount = 2, m.tickCount = 3, m.speakerTicks = 4;
    m.farEndSpeakerTicks = 5, m.speakerChanges = 6, m.reframeCount = 7, m.overviewTicks = 8;
    m.closeupTicks = 9, m.whiteboardTicks = 10, m.audioSamples = 11, m.fdVadSamples = 12;
    m.tdVadSamples = 13, m.feVadSamples = 14, m.udSamples = 15, m.invalidAudioSamples = 16;
    // One filled slot, so that the histogram check after the reset proves something.
    m.hfovHistogram[12] = 5;
    m.reset();

    EXPECT_EQ(counters(m), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(m.hfovHistogram, std::vector<int>(25, 0));
}

} // namespace
} // namespace director
