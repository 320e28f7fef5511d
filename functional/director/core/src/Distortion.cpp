/*
 * Hands out one shared SimpleDistortion, built from four zeros on first use.
 */
#include "director/Distortion.h"

#include "director/SimpleDistortion.h"

namespace director {

Distortion const& Distortion::ZERO()
{
    static SimpleDistortion const zero(0.0f, 0.0f, 0.0f, 0.0f);
    return zero;
}

} // namespace director
