#include "director/ProductProfiles.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "director/Person.h"
#include "director/Trigonometry.h"
#include "testsupport/sysroot_fixture.h"

namespace director {
namespace {

TEST(ProductProfiles, KorvaneIsOneProcessWideInstance)
{
    EXPECT_EQ(&mutableKorvaneConfig(), &korvaneConfig());
    EXPECT_EQ(korvaneConfig().getSystemType(), KorvaneSystem);
    EXPECT_EQ(korvaneConfig().getVipCheck(), nullptr);
}

TEST(ProductProfiles, KorvaneCameras)
{
    struct Expected {
        char id;
        float azimuth;
        float elevation;
        float roll;
        int yResolution;
        float focalLength;
        float maxZoom;
    };
    Expected const cameras[] = {
        {'W', 0, -5, 0, 2844, 0.00444f, 2},
        {'R', -22.5f, -2.6f, -2.85f, 3888, 0.00826f, 2.625f},
        {'C', 0, 1, 0, 3888, 0.00826f, 2.625f},
        {'L', 22.5f, -2.6f, 2.85f, 3888, 0.00826f, 2.625f},
    };
    Config const& config = korvaneConfig();
    ASSERT_EQ(config.getCameraCount(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        Expected const& e = cameras[i];
        CameraTraits const& c = config.getCameraByIndex(i);
        SCOPED_TRACE(e.id);
        EXPECT_EQ(c.cameraId(), e.id);
        EXPECT_TRUE(c.fixed());
        EXPECT_EQ(c.fixedAzimuth(), e.azimuth);
        EXPECT_EQ(c.fixedElevation(), e.elevation);
        EXPECT_EQ(c.fixedRoll(), e.roll);
        EXPECT_EQ(c.xResolution(), 5056);
        EXPECT_EQ(c.yResolution(), e.yResolution);
        EXPECT_EQ(c.focalLengthAtWide(), e.focalLength);
        EXPECT_EQ(c.pixelPitch(), 1.43e-6f);
        EXPECT_EQ(c.maxZoom(), e.maxZoom);
        EXPECT_EQ(c.getRollCompensationType(), NarrowRollCompensation);
        EXPECT_EQ(c.fullOverviewPosition().getAzimuth(), e.azimuth);
        EXPECT_EQ(c.fullOverviewPosition().getElevation(), e.elevation);
        // The widest view follows from the lens, the sensor width and the
        // focal length.
        SensorPosition const edge = c.undistort({1, 0});
        float const hfov = 2 * std::atan(edge.x * 5056 * 1.43e-6f / 2 / e.focalLength) * 57.295776f;
        EXPECT_NEAR(c.fixedHfov(), hfov, 1e-3f);
    }
    CameraTraits const& wide = config.getPrimaryCamera();
    EXPECT_EQ(wide.motionCols(), 78);
    EXPECT_EQ(wide.firstMotionPixelY(), 18);
    EXPECT_GT(wide.fixedHfov(), 70.0f);
    EXPECT_LT(config.getCameraById('C').fixedHfov(), 50.0f);
    // Only the right side of the right camera is bounded.
    SensorArea const right = config.getCameraById('R').cropConstraintsBoundary().area;
    EXPECT_LT(right.right(), 1.0f);
    EXPECT_GT(right.right(), 0.9f);
    EXPECT_LT(right.left(), -9.0f);
    EXPECT_FALSE(config.getCameraById('C').cropConstraintsBoundary().area.isValid());
    SensorArea const left = config.getCameraById('L').cropConstraintsBoundary().area;
    EXPECT_GT(left.left(), -1.0f);
    EXPECT_LT(left.left(), -0.9f);
    EXPECT_GT(left.right(), 9.0f);
}

// View limits come from the codec; on a profile whose cameras pan and tilt
// they once reached an assertion while being carried over to the second camera.
TEST(ProductProfiles, ViewLimitsLeaveCamerasThatPanAsTheyWere)
{
    Config config = vessaConfig();
    ASSERT_GE(config.getCameraCount(), 2u);
    ASSERT_FALSE(config.getCameraByIndex(1).fixed());
    SensorArea const before = config.getCameraByIndex(1).viewLimits();
    SensorArea const limits({-0.5f, -0.2f}, {0.5f, 0.2f});
    config.setViewLimits(limits);
    EXPECT_EQ(config.getCameraByIndex(0).viewLimits(), limits);
    EXPECT_EQ(config.getCameraByIndex(1).viewLimits(), before);
}

TEST(ProductProfiles, KorvaneCalibrationFile)
{
    testsupport::TempSysroot root;
    root.mkdir("/config/sysconfig");
    EXPECT_TRUE(mutableKorvaneConfig().saveToFile());
    std::string const content = root.read("/config/sysconfig/director");
    EXPECT_EQ(content.substr(0, content.find('\n')), "W-azimuth 0.000000");
    EXPECT_NE(content.find("L-focal-length 0.008260\n"), std::string::npos);
}

TEST(ProductProfiles, FurtherProducts)
{
    struct Expected {
        char const* name;
        Config const& config;
        SystemType type;
        char const* ids;
        bool fixed;
    };
    Expected const profiles[] = {
        {"vessa", vessaConfig(), VessaSystem, "LR", false},     {"ruwen", ruwenConfig(), VessaSystem, "LR", false},
        {"tollek", tollekConfig(), TollekSystem, "W", true},    {"pelvor", pelvorConfig(), KorvaneSystem, "WRCL", true},
        {"skiltor", skiltorConfig(), SkiltorSystem, "W", true}, {"fennig", fennigConfig(), FennigSystem, "W", true},
        {"tovrin", tovrinConfig(), TovrinSystem, "W", true},
    };
    for (Expected const& e : profiles) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.config.getSystemType(), e.type);
        ASSERT_EQ(e.config.getCameraCount(), std::string(e.ids).size());
        for (std::size_t i = 0; i < e.config.getCameraCount(); ++i) {
            CameraTraits const& c = e.config.getCameraByIndex(i);
            EXPECT_EQ(c.cameraId(), e.ids[i]);
            EXPECT_EQ(c.fixed(), e.fixed);
            EXPECT_GT(c.fixedHfov(), 0.0f);
            EXPECT_TRUE(std::isfinite(c.fixedHfov()));
        }
    }
    // The right camera of a pair mirrors the left one.
    CameraTraits const& left = ruwenConfig().getCameraById('L');
    CameraTraits const& right = ruwenConfig().getCameraById('R');
    EXPECT_EQ(left.offset().x(), 0.244f);
    EXPECT_EQ(right.offset().x(), -0.244f);
    EXPECT_EQ(right.azimuthRange(), Range(-55, 55));
    EXPECT_EQ(right.defaultElevation(), -13.16f);
    EXPECT_EQ(vessaConfig().getCameraById('R').elevationRange(), Range(-17.85f, 17.85f));
    EXPECT_EQ(vessaConfig().getCameraById('R').maxZoom(), 9.9f);
    // Motorised cameras held at one direction and focal length.
    EXPECT_EQ(pelvorConfig().getCameraById('R').fixedAzimuth(), -22.5f);
    EXPECT_EQ(pelvorConfig().getCameraById('R').focalLengthAtWide(), 0.00752f);
    EXPECT_EQ(tovrinConfig().getPrimaryCamera().detectorXResolution(), 1440);
    EXPECT_EQ(tollekConfig().getPrimaryCamera().getRollCompensationType(), WideRollCompensation);
}

TEST(ProductProfiles, FennigLensCanBeReplaced)
{
    CameraTraits const& camera = fennigConfig().getPrimaryCamera();
    auto const* lens = dynamic_cast<TabularDistortion const*>(camera.getDistortion());
    ASSERT_NE(lens, nullptr);
    TabularDistortion const original = *lens;
    SensorPosition const p(0.6f, 0.1f);
    SensorPosition const before = camera.undistort(p);
    // A fisheye: the undistorted picture is much wider.
    EXPECT_GT(before.x, p.x);
    SensorPosition const back = camera.distort(before);
    EXPECT_NEAR(back.x, p.x, 1e-4f);
    EXPECT_NEAR(back.y, p.y, 1e-4f);

    setFennigDistortion(TabularDistortion(TableBasedProjection::IDENTITY()));
    EXPECT_EQ(camera.undistort(p), p);
    setFennigDistortion(original);
    EXPECT_EQ(camera.undistort(p), before);
}

} // namespace
} // namespace director

namespace director {
namespace {

TEST(ProductProfiles, TovrinImportantPeopleAreCloseAndFacingTheCamera)
{
    detail::VipCheck const* check = tovrinConfig().getVipCheck();
    ASSERT_NE(check, nullptr);
    struct Case {
        float distance;
        int pose;
        bool vip;
    };
    Case const cases[] = {{2.0f, -45, true}, {2.01f, 0, false}, {1.0f, 46, false}, {1.0f, 45, true}};
    for (Case const& c : cases) {
        detail::Person p(StandardCoordinate(0, 0, c.distance), 1.0f);
        p.setPose(c.pose);
        EXPECT_EQ(check->is_vip(p), c.vip) << c.distance << " m, pose " << c.pose;
    }
}

} // namespace
} // namespace director
