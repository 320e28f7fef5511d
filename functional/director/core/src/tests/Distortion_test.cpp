#include <cmath>
#include <limits>
#include <memory>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "TestCameras.h"
#include "director/Distortion.h"
#include "director/MonotonicPolynomial.h"
#include "director/PolynomialDistortion.h"
#include "director/SimpleDistortion.h"
#include "director/TableBasedProjection.h"
#include "director/TabularDistortion.h"
#include "eventlog/eventlog.h"

namespace director {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Undistorted radius = r + 0.1 r^3: a barrel lens, monotonic on [0, 2].
MonotonicPolynomial barrelPolynomial()
{
    return MonotonicPolynomial({0.0f, 1.0f, 0.0f, 0.1f}, Range(0.0f, 2.0f));
}

TableBasedProjection fisheyeProjection()
{
    return TableBasedProjection(fixtures::fisheyeTable(), fixtures::fisheyeTableSize);
}

TEST(Distortion, ZeroLensChangesNothing)
{
    SensorPosition const p(0.5f, 0.25f);
    EXPECT_EQ(Distortion::ZERO().distort(p), p);
    EXPECT_EQ(Distortion::ZERO().undistort(p), p);
}

TEST(SimpleDistortion, ClampedLinearLaw)
{
    SimpleDistortion const lens(0.0f, 0.1f, 0.2f, 0.0f);
    EXPECT_FLOAT_EQ(lens.value({0.25f, 0}), 0.05f);
    SensorPosition const distorted = lens.distort({0.25f, 0});
    EXPECT_FLOAT_EQ(distorted.x, 0.2625f);
    EXPECT_EQ(distorted.y, 0.0f);
    SensorPosition const back = lens.undistort({0.2625f, 0});
    EXPECT_NEAR(back.x, 0.25f, 1e-6f);
    EXPECT_FLOAT_EQ(lens.value({0.6f, 0}), 0.1f);
    EXPECT_FLOAT_EQ(lens.value({0, 3}), 0.1f);
    // Beyond the linear range the clamp is inverted too.
    SensorPosition const far = lens.distort({0.0f, 0.8f});
    EXPECT_NEAR(lens.undistort(far).y, 0.8f, 1e-6f);
}

TEST(SimpleDistortion, ConstantScale)
{
    SimpleDistortion const lens(0.05f);
    EXPECT_EQ(lens.getSlope(), 0.0f);
    EXPECT_FLOAT_EQ(lens.distort({0.4f, -0.2f}).x, 0.42f);
    EXPECT_FLOAT_EQ(lens.distort({0.4f, -0.2f}).y, -0.21f);
    EXPECT_FLOAT_EQ(lens.undistort({0.42f, -0.21f}).x, 0.4f);
}

TEST(SimpleDistortion, ThePositionsAtTheCentreCollapseOntoIt)
{
    // Undistorting divides by the radius, so both models stop short of the
    // centre; the simple model distorts by a plain scale and needs no stop.
    SimpleDistortion const lens(0.05f);
    EXPECT_EQ(lens.undistort({0.0005f, -0.0005f}), SensorPosition(0, 0));
    EXPECT_FLOAT_EQ(lens.distort({0.0005f, 0.0f}).x, 0.000525f);
    PolynomialDistortion const polynomial(barrelPolynomial());
    EXPECT_EQ(polynomial.distort({0.0005f, 0.0005f}), SensorPosition(0, 0));
    EXPECT_EQ(polynomial.undistort({0.0005f, -0.0005f}), SensorPosition(0, 0));
    EXPECT_FALSE(polynomial.undistort({0.001f, 0.0f}) == SensorPosition(0, 0));
}

TEST(SimpleDistortionDeathTest, ParametersThatFoldTheImageAreRefused)
{
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    EXPECT_DEATH(SimpleDistortion(-1.0f, 0.0f, 0.0f, 0.0f), "validDistortion\\(\\)");
    EXPECT_DEATH(SimpleDistortion(0.0f, 0.0f, 0.0f, -1.0f), "validDistortion\\(\\)");
}

TEST(MonotonicPolynomial, BisectionInvertsTheForwardModel)
{
    MonotonicPolynomial const f = barrelPolynomial();
    EXPECT_EQ(f.size(), 4u);
    EXPECT_FLOAT_EQ(f.function_value(1.0f), 1.1f);
    EXPECT_EQ(MonotonicPolynomial().function_value(3.0f), 0.0f);
    for (float x = 0.0f; x <= 2.0f; x += 0.125f) {
        EXPECT_NEAR(f.argument(f.function_value(x)), x, 2e-5f) << x;
    }
    // Values that f does not reach on its domain end next to the nearer end.
    EXPECT_NEAR(f.argument(5.0f), 2.0f, 1e-6f);
    EXPECT_NEAR(f.argument(-1.0f), 0.0f, 1e-6f);
}

TEST(TableBasedProjection, InterpolatesAndExtrapolatesTheTable)
{
    // Normalised to {0, 0.25, 1}: the ratio at 0.5 is 0.25, at 1.25 it is
    // extended from the last two entries to 1.375.
    static float const table[] = {0.0f, 1.0f, 4.0f};
    TableBasedProjection const projection(table, 3, 1.0f);
    EXPECT_FLOAT_EQ(projection.project(0.5f), 0.5f * 0.25f);
    EXPECT_FLOAT_EQ(projection.project(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(projection.project(1.25f), 1.25f * 1.375f);
}

TEST(TableBasedProjection, IdentityAndCombinations)
{
    for (float r : {0.0f, 0.1f, 0.5f, 1.0f, 1.7f}) {
        EXPECT_FLOAT_EQ(TableBasedProjection::IDENTITY().project(r), r);
        EXPECT_FLOAT_EQ(TableBasedProjection::IDENTITY().reverse_project(r), r);
    }
    // Projecting with a projection and taking back with the same one is the
    // identity, up to the tables' resolution.
    TableBasedProjection const fisheye = fisheyeProjection();
    TableBasedProjection const combined(fisheye, fisheye);
    for (float r = 0.0f; r <= 1.0f; r += 0.1f) {
        EXPECT_NEAR(combined.project(r), r, 5e-3f) << r;
    }
}

TEST(TableBasedProjection, ReverseUndoesForward)
{
    TableBasedProjection const fisheye = fisheyeProjection();
    for (float r = 0.05f; r <= 1.0f; r += 0.05f) {
        EXPECT_NEAR(fisheye.reverse_project(fisheye.project(r)), r, 5e-3f) << r;
    }
}

// Distort and undistort are inverses for every lens model over the picture.
class LensRoundTrip : public ::testing::TestWithParam<int> {
protected:
    static std::unique_ptr<Distortion> lens(int which)
    {
        switch (which) {
        case 0: return std::make_unique<SimpleDistortion>(-0.2f, 0.0f, -0.072072f, 0.014139f);
        case 1: return std::make_unique<SimpleDistortion>(0.0f, 0.1f, 0.2f, 0.0f);
        case 2:
            // Flat, with the offset beyond the clamps.
            return std::make_unique<SimpleDistortion>(0.0f, 0.1f, 0.0f, 0.5f);
        case 3: return std::make_unique<PolynomialDistortion>(barrelPolynomial());
        default: return std::make_unique<TabularDistortion>(fisheyeProjection());
        }
    }
};

TEST_P(LensRoundTrip, UndistortInvertsDistort)
{
    auto const d = lens(GetParam());
    // The table's resolution limits the tabular model.
    float const tolerance = GetParam() == 4 ? 1e-2f : 2e-5f;
    for (float x = -1.0f; x <= 1.0f; x += 0.125f) {
        for (float y = -0.5625f; y <= 0.5625f; y += 0.140625f) {
            SensorPosition const p(x, y);
            SensorPosition const distorted = d->distort(p);
            SensorPosition const back = d->undistort(distorted);
            EXPECT_NEAR(back.x, x, tolerance) << x << "," << y;
            EXPECT_NEAR(back.y, y, tolerance) << x << "," << y;
            // Radial: the direction from the centre is kept.
            EXPECT_NEAR(distorted.x * y, distorted.y * x, 1e-5f) << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryModel, LensRoundTrip, ::testing::Values(0, 1, 2, 3, 4));

TEST(TabularDistortion, UndefinedAndFarOutsidePositionsKeepTheirMeaning)
{
    TabularDistortion const lens(fisheyeProjection());
    EXPECT_FALSE(lens.distort(SensorPosition()).isValid());
    EXPECT_FALSE(lens.undistort(SensorPosition(0.1f, nan)).isValid());
    SensorPosition const far = lens.undistort(SensorPosition::FAR_OUTSIDE());
    EXPECT_TRUE(std::isinf(far.x) && far.x > 0);
    // A huge but finite radius is extrapolated rather than indexed.
    EXPECT_FALSE(std::isnan(lens.undistort({1e30f, 0.0f}).x));
    EXPECT_FALSE(std::isnan(lens.distort({0.0f, -1e30f}).y));
}

} // namespace
} // namespace director

namespace {

TEST(SimpleDistortionDeathTest, ANegativeDiscriminantIsPrintedBeforeTheAssertion)
{
    // The linear law's inverse at the vertex of its parabola: in exact
    // arithmetic the discriminant is 0 there, in floats it rounds below.
    float const minimum = -0.934249997f;
    float const slope = 0.0137f;
    float const offset = -0.868500054f;
    director::SimpleDistortion const d(minimum, 5.0f, slope, offset);
    float const r = (minimum - offset) / slope;
    float const rd = (1.0f + slope * r + offset) * r;
    EXPECT_DEATH(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            d.distortion(rd);
        },
        "a: 0\\.01, b: 0\\.13, c: 0\\.32\n");
}

} // namespace
