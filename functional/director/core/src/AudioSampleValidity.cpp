/*
 * Rejects an estimate when either vad flag is off, quality is under 0.05 or an angle exceeds its
 * limit.
 */
#include "director/AudioSampleValidity.h"

#include <cmath>

namespace director::detail {

bool isInvalid(AudioPositionEstimate const& estimate, bool vadA, bool vadB)
{
    return !(vadA && vadB) || estimate.quality() < 0.05f || std::fabs(estimate.azimuth()) > 60.0f ||
           std::fabs(estimate.elevation()) > 30.0f;
}

} // namespace director::detail
