/*
 * Derives the audio, switching and zoom limits from the mode: Fast gets shorter times and more
 * zoom, and any other mode gets the slower set.
 */
#include "director/SwitchingModeParameters.h"

namespace director::detail {

namespace {

bool fast(SwitchingMode mode)
{
    return mode == SwitchingMode::Fast;
}

} // namespace

SwitchingModeParameters::SwitchingModeParameters(SwitchingMode mode)
    : audioForMovingCamera(fast(mode) ? 100 : 500), audioForSwitching(fast(mode) ? 500 : 1000),
      minTimeBetweenSwitches(fast(mode) ? 2000 : 3000), maxDigitalZoom(fast(mode) ? 2.0f : 1.5f)
{
}

} // namespace director::detail
