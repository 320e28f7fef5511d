// Whether a sound-source position of the speaker-tracking service may be
// used at all.
#pragma once

#include "director/Position.h"

namespace director::detail {

// True (unusable) unless both voice-activity flags are set, and for a
// quality below 0.05, |azimuth| above 60 or |elevation| above 30 degrees.
// Callers pass fdVad and se. The comparisons are plain IEEE ones: a NaN
// alone does not make an estimate invalid.
bool isInvalid(AudioPositionEstimate const& estimate, bool vadA, bool vadB);

} // namespace director::detail
