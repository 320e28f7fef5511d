#include "director/ProductProfiles.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "director/Person.h"
#include "director/SimpleDistortion.h"
#include "director/TableBasedProjection.h"

namespace director {

namespace {

using Builders = std::vector<CameraTraits::Builder>;

constexpr float unbounded = std::numeric_limits<float>::infinity();

// The cameras keep the lenses' addresses: every lens is a function-local
// static that outlives the cameras built from it.

SimpleDistortion const& omvarDistortion()
{
    static SimpleDistortion const lens(-0.2f, 0.0f, -0.072072f, 0.014139f);
    return lens;
}

SimpleDistortion const& skiltorDistortion()
{
    static SimpleDistortion const lens(-0.04f, 0.0f, -0.055783f, 0.012f);
    return lens;
}

// The fennig lens's two ratio curves (projected radius / input radius at
// evenly spaced inputs), sampled from their closed forms: the first that of
// an equidistant fisheye, the second a gentle correction of it.
std::vector<float> fennigFisheyeTable()
{
    constexpr unsigned n = 85;
    constexpr double a = 15.174337;
    std::vector<float> table(n, 1.0f);
    for (unsigned i = 1; i < n; ++i) {
        double const x = a * i / (n - 1);
        table[i] = static_cast<float>(std::atan(x) / x);
    }
    return table;
}

std::vector<float> fennigCorrectionTable()
{
    constexpr unsigned n = 17;
    std::vector<float> table(n);
    for (unsigned i = 0; i < n; ++i) {
        double const u = static_cast<double>(i) / (n - 1);
        table[i] = static_cast<float>(std::pow(1.0 + 6.84 * u * u, -0.32));
    }
    return table;
}

TableBasedProjection fennigProjection()
{
    std::vector<float> const fisheye = fennigFisheyeTable();
    std::vector<float> const correction = fennigCorrectionTable();
    return TableBasedProjection(
        TableBasedProjection(fisheye.data(), static_cast<unsigned>(fisheye.size())),
        TableBasedProjection(correction.data(), static_cast<unsigned>(correction.size()), 1.65543f));
}

TabularDistortion& fennigDistortion()
{
    static TabularDistortion lens(fennigProjection());
    return lens;
}

CameraTraits::Builder korvane_tele_builder()
{
    static SimpleDistortion const korvaneDistortion(-0.2f, 0.0f, -0.06413f, 0.029173f);
    CameraTraits::Builder builder;
    builder.resolution(5056, 3888)
        .distortion(korvaneDistortion)
        .focalLength(0.00826f)
        .pixelPitch(1.43e-6f)
        .maxZoom(2.625f)
        .rollCompensation(NarrowRollCompensation);
    return builder;
}

CameraTraits::Builder tumbel_builder()
{
    CameraTraits::Builder builder;
    builder.motionParams(28, 15, 64, 64)
        .focalLength(0.00376f)
        .pixelPitch(3.1e-6f)
        .focalLength(0.00376f, 0.037224f)
        .maxZoom(9.9f);
    return builder;
}

CropConstraintsBoundary boundary(float left, float top, float right, float bottom)
{
    return {SensorArea({left, top}, {right, bottom}), unbounded};
}

Config initKorvaneConfig()
{
    Builders builders;
    CameraTraits::Builder wide;
    wide.id('W')
        .offset({-0.067f, 0.0f, 0.0f})
        .resolution(5056, 2844)
        .motionParams(78, 45, 32, 18)
        .elevation(-5.0f)
        .roll(0.0f)
        .distortion(omvarDistortion())
        .focalLength(0.00444f)
        .pixelPitch(1.43e-6f)
        .maxZoom(2.0f)
        .rollCompensation(NarrowRollCompensation)
        .cropConstraintsBoundary(boundary(-1.0f, -0.5625f, 1.0f, 0.5625f))
        .fullOverviewPosition({0.0f, -5.0f, 1.0f});
    builders.push_back(wide);

    CameraTraits::Builder right = korvane_tele_builder();
    right.id('R')
        .offset({-0.0127f, 0.0003f, 0.015f})
        .azimuth(-22.5f)
        .elevation(-2.6f)
        .roll(-2.85f)
        .cropConstraintsBoundary(boundary(-10.0f, -10.0f, 1.0f, 10.0f))
        .fullOverviewPosition({-22.5f, -2.6f, 1.0f});
    builders.push_back(right);

    CameraTraits::Builder center = korvane_tele_builder();
    center.id('C')
        .offset({0.0315f, 0.0027f, 0.024f})
        .elevation(1.0f)
        .roll(0.0f)
        .fullOverviewPosition({0.0f, 1.0f, 1.0f});
    builders.push_back(center);

    CameraTraits::Builder left = korvane_tele_builder();
    left.id('L')
        .offset({0.0757f, 0.0003f, 0.015f})
        .azimuth(22.5f)
        .elevation(-2.6f)
        .roll(2.85f)
        .cropConstraintsBoundary(boundary(-1.0f, -10.0f, 10.0f, 10.0f))
        .fullOverviewPosition({22.5f, -2.6f, 1.0f});
    builders.push_back(left);

    return Config(KorvaneSystem, builders, "/config/sysconfig/director", nullptr);
}

// Two pan-tilt-zoom cameras side by side, the right one the mirror of the left.
Config pairedPanTiltConfig(float halfBaseline, Range azimuths, Range elevations, bool lowDefault)
{
    CameraTraits::Builder left = tumbel_builder();
    left.id('L')
        .offset({halfBaseline, 0.0f, 0.0f})
        .azimuth(azimuths.min(), azimuths.max())
        .elevation(elevations.min(), elevations.max());
    if (lowDefault) {
        left.defaultPosition(0.0f, elevations.min()).fullOverviewPosition({0.0f, elevations.min(), 1.0f});
    }
    CameraTraits::Builder right = left;
    right.id('R').offset({-halfBaseline, 0.0f, 0.0f});
    return Config(VessaSystem, {left, right}, "", nullptr);
}

Config initVessaConfig()
{
    return pairedPanTiltConfig(0.135f, Range(-90.0f, 90.0f), Range(-17.85f, 17.85f), false);
}

Config initRuwenConfig()
{
    return pairedPanTiltConfig(0.244f, Range(-55.0f, 55.0f), Range(-13.16f, 11.4f), true);
}

Config initTollekConfig()
{
    CameraTraits::Builder wide;
    wide.id('W')
        .resolution(5184, 2916)
        .motionParams(78, 45, 96, 18)
        .distortion(omvarDistortion())
        .focalLength(0.00444f)
        .pixelPitch(1.43e-6f)
        .maxZoom(3.0f)
        .rollCompensation(WideRollCompensation)
        .cropConstraintsBoundary(boundary(-1.0f, -0.5625f, 1.0f, 0.5625f));
    return Config(TollekSystem, {wide}, "", nullptr);
}

Config initPelvorConfig()
{
    auto camera = [](char id, float x, float azimuth, float focalLength) {
        CameraTraits::Builder builder = tumbel_builder();
        builder.id(id).offset({x, 0.0f, 0.0f}).azimuth(azimuth).focalLength(focalLength).maxZoom(3.0f);
        return builder;
    };
    Builders builders;
    builders.push_back(camera('W', -0.2025f, 0.0f, 0.00376f));
    builders.push_back(camera('R', -0.0675f, -22.5f, 0.00752f));
    builders.back().fullOverviewPosition({-22.5f, 0.0f, 1.0f});
    builders.push_back(camera('C', 0.0675f, 0.0f, 0.00752f));
    builders.push_back(camera('L', 0.2025f, 22.5f, 0.00752f));
    builders.back().fullOverviewPosition({22.5f, 0.0f, 1.0f});
    return Config(KorvaneSystem, builders, "", nullptr);
}

// A single wide camera with a 16:9 sensor.
CameraTraits::Builder singleWideBuilder(Distortion const& lens, float focalLength)
{
    CameraTraits::Builder wide;
    wide.id('W')
        .resolution(3840, 2160)
        .distortion(lens)
        .focalLength(focalLength)
        .pixelPitch(1.62e-6f)
        .maxZoom(2.0f)
        .rollCompensation(WideRollCompensation)
        .cropConstraintsBoundary(boundary(-1.0f, -0.5625f, 1.0f, 0.5625f));
    return wide;
}

Config initSkiltorConfig()
{
    return Config(SkiltorSystem, {singleWideBuilder(skiltorDistortion(), 0.00361f)}, "", nullptr);
}

Config initFennigConfig()
{
    return Config(FennigSystem, {singleWideBuilder(fennigDistortion(), 0.0025f)}, "", nullptr);
}

// Important are the people close to the camera who face it.
class TovrinVipCheck : public detail::VipCheck {
public:
    bool is_vip(detail::Person const& person) const override
    {
        return person.getPosition().distance() <= 2.0f && std::abs(person.getPose()) <= 45;
    }
};

Config initTovrinConfig()
{
    static TovrinVipCheck const vipCheck;
    CameraTraits::Builder wide;
    wide.id('W')
        .detectorResolution(1440, 1080)
        .resolution(3840, 2880)
        .focalLength(0.0032f)
        .pixelPitch(1.28e-6f)
        .maxZoom(1.0f)
        .rollCompensation(WideRollCompensation)
        .cropConstraintsBoundary(boundary(-1.0f, -0.75f, 1.0f, 0.75f));
    return Config(TovrinSystem, {wide}, "", &vipCheck);
}

} // namespace

// Every profile's Config is a mutable object handed out as const: the
// director the application builds on it changes its view limits and
// calibration keys, which would be undefined on an object defined const.
Config& mutableKorvaneConfig()
{
    static Config config = initKorvaneConfig();
    return config;
}

Config const& korvaneConfig()
{
    return mutableKorvaneConfig();
}

Config const& vessaConfig()
{
    static Config config = initVessaConfig();
    return config;
}

Config const& ruwenConfig()
{
    static Config config = initRuwenConfig();
    return config;
}

Config const& tollekConfig()
{
    static Config config = initTollekConfig();
    return config;
}

Config const& pelvorConfig()
{
    static Config config = initPelvorConfig();
    return config;
}

Config const& skiltorConfig()
{
    static Config config = initSkiltorConfig();
    return config;
}

Config const& fennigConfig()
{
    static Config config = initFennigConfig();
    return config;
}

Config const& tovrinConfig()
{
    static Config config = initTovrinConfig();
    return config;
}

void setFennigDistortion(TabularDistortion const& distortion)
{
    fennigDistortion() = distortion;
}

} // namespace director
