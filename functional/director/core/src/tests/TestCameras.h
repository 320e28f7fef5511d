// Cameras shaped like the product's, for the geometry tests.
#pragma once

#include "director/CameraTraits.h"
#include "director/SimpleDistortion.h"

namespace director::fixtures {

// The ratio table of a fisheye-like lens: 1 - 0.3 u^2 at u = 0, 1/8 .. 1.
// Its projection u * F(u) rises monotonically, as a real lens's does.
inline float const* fisheyeTable()
{
    static float const table[] = {1.0f,       0.9953125f, 0.98125f,   0.9578125f, 0.925f,
                                  0.8828125f, 0.83125f,   0.7703125f, 0.7f};
    return table;
}
constexpr unsigned fisheyeTableSize = 9;

inline SimpleDistortion const& wideLens()
{
    static SimpleDistortion const lens(-0.2f, 0.0f, -0.072072f, 0.014139f);
    return lens;
}

inline SimpleDistortion const& teleLens()
{
    static SimpleDistortion const lens(-0.2f, 0.0f, -0.06413f, 0.029173f);
    return lens;
}

// The wide camera: off the reference point, tilted down, with its lens.
inline CameraTraits::Builder wideBuilder()
{
    CameraTraits::Builder builder;
    builder.id('W')
        .offset({-0.067f, 0.0f, 0.0f})
        .resolution(5056, 2844)
        .motionParams(78, 45, 32, 18)
        .elevation(-5.0f)
        .distortion(wideLens())
        .focalLength(0.00444f)
        .pixelPitch(1.43e-6f)
        .maxZoom(2.0f)
        .rollCompensation(NarrowRollCompensation)
        .cropConstraintsBoundary({SensorArea({-1.0f, -0.5625f}, {1.0f, 0.5625f}), 1e9f})
        .fullOverviewPosition({0.0f, -5.0f, 1.0f});
    return builder;
}

// The right tele camera: panned, tilted and rolled.
inline CameraTraits::Builder teleBuilder()
{
    CameraTraits::Builder builder;
    builder.id('R')
        .offset({-0.0127f, 0.0003f, 0.015f})
        .resolution(5056, 3888)
        .azimuth(-22.5f)
        .elevation(-2.6f)
        .roll(-2.85f)
        .distortion(teleLens())
        .focalLength(0.00826f)
        .pixelPitch(1.43e-6f)
        .maxZoom(2.625f)
        .rollCompensation(NarrowRollCompensation);
    return builder;
}

// A pinhole camera looking straight ahead from the reference point.
inline CameraTraits::Builder pinholeBuilder()
{
    CameraTraits::Builder builder;
    builder.id('P').resolution(1920, 1080).focalLength(0.004f).pixelPitch(2e-6f).maxZoom(2.0f);
    return builder;
}

// The three cameras built once, for tests that only read them.
inline CameraTraits const& pinhole()
{
    static CameraTraits const camera = pinholeBuilder().build();
    return camera;
}

inline CameraTraits const& wide()
{
    static CameraTraits const camera = wideBuilder().build();
    return camera;
}

inline CameraTraits const& tele()
{
    static CameraTraits const camera = teleBuilder().build();
    return camera;
}

} // namespace director::fixtures
