#include "director/Metrics.h"

namespace director {

Metrics::Metrics() : hfovHistogram(hfovBins, 0) {}

void Metrics::reset()
{
    peopleCount = 0;
    faceCount = 0;
    tickCount = 0;
    speakerTicks = 0;
    farEndSpeakerTicks = 0;
    speakerChanges = 0;
    reframeCount = 0;
    overviewTicks = 0;
    closeupTicks = 0;
    whiteboardTicks = 0;
    hfovHistogram.assign(hfovBins, 0);
}

} // namespace director
