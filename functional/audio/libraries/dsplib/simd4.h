// Four-float vectors, written with GCC vector extensions so that the same
// code maps to 128-bit NEON on the camera and SSE on a PC. Loads and stores go
// through memcpy: callers' arrays are only 4- or 8-byte aligned.
#pragma once

#include <cstring>

// The transforms' accuracy and the FIR tail handling rely on IEEE float
// semantics (no reassociation, no flush of the zero padding).
#ifdef __FAST_MATH__
#error "the DSP library must not be built with -ffast-math"
#endif

namespace dsp {

typedef float v4sf __attribute__((vector_size(16)));
typedef int v4si __attribute__((vector_size(16)));

inline v4sf ld4(const float* p)
{
    v4sf v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void st4(float* p, v4sf v)
{
    std::memcpy(p, &v, sizeof v);
}

inline v4sf splat(float f)
{
    return v4sf{f, f, f, f};
}

inline float hsum(v4sf v)
{
    return (v[0] + v[2]) + (v[1] + v[3]);
}

} // namespace dsp
