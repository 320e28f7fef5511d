// Statistics of a running director, which the application reports to the
// codec as its speaker-tracking statistics.
#pragma once

#include <vector>

namespace director {

struct Metrics {
    static constexpr int hfovBins = 25; // of 5 degrees each

    Metrics();
    // The audio counters run on: they count samples, not ticks.
    void reset();

    int peopleCount = 0;
    int faceCount = 0;
    int tickCount = 0;
    int speakerTicks = 0;
    int farEndSpeakerTicks = 0;
    int speakerChanges = 0;
    int reframeCount = 0;
    int overviewTicks = 0;
    int closeupTicks = 0;
    int whiteboardTicks = 0;
    std::vector<int> hfovHistogram;
    int audioSamples = 0;
    int fdVadSamples = 0;
    int tdVadSamples = 0;
    int feVadSamples = 0;
    int udSamples = 0;
    int invalidAudioSamples = 0;
};

} // namespace director
