/*
 * Checks the path from a requested framing to the crop registers of a pipeline. A rotated
 * rectangle becomes an adjusted crop, ensureLegal keeps, moves, levels or refuses it, and
 * calcVWinPos picks the sensor read-out window that goes with the result. The fixture then
 * programs both into the simulated board, and the tests read the registers back and map the output
 * corners to input pixels. The adjustment and its inverse are tested first without a board, and
 * the choice of window last, by itself.
 */
#include "camcore/FpgaCropLimits.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "aaatest/stats_board_test.h"
#include "camcore/LensGeometry.h"
#include "capture_logger.h"
#include "director/ProductProfiles.h"
#include "ipp/ipp.h"
#include "ipp/ipp_regs.h"
#include "sensor/sensor.h"

namespace {

director::CameraTraits const& camera(char id)
{
    return director::korvaneConfig().getCameraById(id);
}

// Builds a 16:9 request from its centre and width, so a width of 0.8 is 0.45 high. The crop's own
// centre is also passed as the rectangle's second argument, beside the roll.
director::RotatedRectangle rolled(float x, float y, float width, float roll)
{
    const director::SensorPosition c{x, y};
    return {director::Crop(c, width, width / (16.0f / 9.0f)), c, roll};
}

TEST(AdjustedCrop, TheRollShiftMovesTheCentreUpAndTowardsTheRoll)
{
    // The shifts are for a crop of width 1. Opposite rolls mirror x and share y: 2 and -2 degrees
    // give x of 0.00951 and -0.00951, both with y -0.01762, where negative y is up.
    const struct {
        float angle, x, y;
    } cases[] = {
        {2.0f, 0.00951f, -0.01762f}, {-2.0f, -0.00951f, -0.01762f}, {10.0f, 0.04124f, -0.09110f}, {0.0f, 0.0f, 0.0f}};
    for (const auto& c : cases) {
        const director::Vector3d d = rollCenterAdjustment(1.0f, 16.0f / 9.0f, c.angle);
        EXPECT_NEAR(d.x(), c.x, 1e-5) << c.angle;
        EXPECT_NEAR(d.y(), c.y, 1e-5) << c.angle;
    }
    // An aspect ratio of 0 must give a zero shift, not an infinity or NaN that would spread into
    // the crop's centre.
    EXPECT_TRUE(rollCenterAdjustment(1.0f, 0.0f, 5.0f).isZero());
}

TEST(AdjustedCrop, AdjustingAndItsInverseAndTheRecordRoundTrip)
{
    for (float roll : {0.0f, 1.5f, -2.8f}) {
        const director::RotatedRectangle r = rolled(0.2f, -0.1f, 0.8f, roll);
        const AdjustedCrop a(r);
        EXPECT_EQ(a.unadjusted(), r);
        EXPECT_EQ(AdjustedCrop::inverse_adjust(AdjustedCrop::adjust(r)), r) << roll;
        // Only a level crop is the same before and after adjusting, because the shift is zero at
        // angle 0; for the other rolls the round trip is what counts.
        if (roll == 0.0f) {
            EXPECT_EQ(static_cast<director::RotatedRectangle const&>(a), r);
        }
        const fpga_crop f = a.to_fpga_crop();
        EXPECT_FLOAT_EQ(f.width, 0.8f);
        EXPECT_FLOAT_EQ(f.roll, roll);
        // Read back from a pipeline's record, it is the request again.
        EXPECT_EQ(toRotatedRectangle(f, sensorForLens('C'), director::korvaneConfig()), r) << roll;
    }
}

class FpgaCropLimits : public aaatest::StatsBoardTest {
protected:
    void SetUp() override
    {
        StatsBoardTest::SetUp();
        init_dzoom_and_roll(get_ipp(0));
        ioset32(get_ipp(0)[IPP_CONTROL], IPP_CONTROL_SHADOW, IPP_SHADOW_ON);
        for (int s = 0; s < 4; ++s)
            setWindow(s, IPP_VWINPOS_NOMINAL);
    }
    // The new position is read back only after a frame has been stepped. calcVWinPos starts from
    // the window in force, so a test has to set it before asking for the next one.
    void setWindow(int sensor, int v)
    {
        sensor_set_vwinpos_ignore_defpix(sensor, v);
        step_frames(1);
        ASSERT_EQ(sensor_get_vwinpos(sensor), v);
    }
    // Programs pipeline 0 as video control does and lets the pipeline load it.
    void show(char lens, AdjustedCrop const& crop, int v)
    {
        // The window is set first and the same v is handed to ipp_crop, since the vertical crop
        // registers depend on where the read-out starts. Sensor, roll and crop are all written
        // before ipp_update_regs, and two frames pass before the pipeline is inspected.
        const int s = sensorForLens(lens);
        setWindow(s, v);
        const fpga_crop f = crop.to_fpga_crop();
        ipp_sensor_select(0, s);
        ipp_roll(0, f.roll);
        const ipp_crop_params params{f.x, f.y, f.width, f.roll};
        ipp_crop(0, v, &params);
        ipp_update_regs(0);
        step_frames(2);
    }
    camcoretest::CaptureLogger log;
};

// Kept is the request unchanged and nothing logged. Moved keeps a roll but shifts or narrows the
// crop. Capped gives up the roll and leaves a level crop. Refused yields an invalid crop that must
// not be programmed.
enum class Outcome { Kept, Moved, Capped, Refused };

TEST_F(FpgaCropLimits, FramingsBecomeCropRegistersThePipelineCanShowOnEveryLens)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Coordinates run from -1 to 1 across the sensor's width, so a width of 2 is all of it. The
    // left edge case spans -0.975 to -0.125 and would fit if level; it is the roll that carries
    // its corners outside and makes it Moved.
    const struct Case {
        const char* what;
        char lens;
        float x, y, width, roll;
        Outcome outcome;
    } cases[] = {
        {"wide, centre, level", 'W', 0.0f, 0.0f, 1.0f, 0.0f, Outcome::Kept},
        {"wide, rolled", 'W', 0.1f, 0.05f, 0.8f, 2.0f, Outcome::Kept},
        {"right, rolled the other way", 'R', -0.2f, 0.0f, 0.9f, -2.85f, Outcome::Kept},
        {"centre, low on the sensor", 'C', 0.0f, 0.45f, 0.8f, 1.0f, Outcome::Kept},
        {"centre, high on the sensor", 'C', 0.0f, -0.45f, 0.8f, 0.0f, Outcome::Kept},
        {"left, at the left edge, rolled", 'L', -0.55f, 0.0f, 0.85f, 2.5f, Outcome::Moved},
        {"right, at the right edge, rolled", 'R', 0.55f, 0.1f, 0.85f, -2.5f, Outcome::Moved},
        {"wide, whole width, rolled", 'W', 0.0f, 0.0f, 2.0f, 1.2f, Outcome::Moved},
        {"wide, whole width off centre, rolled", 'W', 0.4f, 0.0f, 2.0f, 1.2f, Outcome::Moved},
        {"left, past the right edge, rolled", 'L', 1.3f, 0.2f, 0.8f, 2.0f, Outcome::Moved},
        {"centre, past the bottom, rolled", 'C', 0.0f, 1.2f, 0.8f, -1.0f, Outcome::Moved},
        {"wide, whole width off centre", 'W', -0.72f, 0.0f, 2.0f, 0.0f, Outcome::Capped},
        {"right, far past the left edge", 'R', -30.0f, 0.1f, 1.0f, 0.0f, Outcome::Capped},
        {"centre, wider than the sensor, off centre", 'C', 0.5f, -0.3f, 3.0f, 0.0f, Outcome::Capped},
        {"centre, roll not a number", 'C', 0.0f, 0.0f, 0.8f, nan, Outcome::Capped},
        {"centre, half a turn of roll", 'C', 0.2f, 0.1f, 0.9f, 179.99f, Outcome::Moved},
        {"left, the other half turn", 'L', -0.3f, 0.0f, 0.9f, -180.0f, Outcome::Moved},
        {"wide, a quarter turn", 'W', 0.0f, 0.0f, 1.5f, 90.0f, Outcome::Moved},
        {"right, centre not a number", 'R', nan, 0.0f, 0.8f, 1.0f, Outcome::Refused},
        {"wide, width not a number", 'W', 0.0f, 0.0f, nan, 0.0f, Outcome::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture's log is shared by all the cases, and the counts below are for one case.
        log.lines.clear();
        director::CameraTraits const& cam = camera(c.lens);
        const director::RotatedRectangle request = rolled(c.x, c.y, c.width, c.roll);
        const AdjustedCrop legal = ensureLegal(0, cam, AdjustedCrop(request), request.unrotated(), log);
        if (c.outcome == Outcome::Refused) {
            EXPECT_FALSE(legal.isValid());
            EXPECT_EQ(log.find("crop refused").size(), 1u);
            continue;
        }
        ASSERT_TRUE(legal.isValid());
        // The window is computed from the legal crop, not from the request, because moving the
        // crop can change the rows it needs.
        const int v = calcVWinPos(cam, legal);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 486);
        show(c.lens, legal, v);
        const board::Pipeline& pipeline = board().pipeline(0);
        EXPECT_EQ(pipeline.sensor(), static_cast<uint32_t>(sensorForLens(c.lens)));
        EXPECT_NEAR(pipeline.roll_degrees(), legal.angle(), 0.01);

        // Reads the crop back from the registers; it needs the same v that was used to write them.
        const ipp_crop_params shown = current_crop(0, v);
        const fpga_crop f = legal.to_fpga_crop();
        switch (c.outcome) {
        case Outcome::Kept:
            EXPECT_EQ(legal.unadjusted(), request);
            EXPECT_TRUE(log.lines.empty());
            break;
        case Outcome::Moved: {
            // Moved and narrowed a little from where the request lies once
            // it is on the sensor, and rolled at most as far as the
            // pipeline ever rolls.
            EXPECT_NE(legal.angle(), 0.0f);
            EXPECT_LE(std::fabs(legal.angle()), 45.0f);
            // Large rolls are brought within 45 degrees without changing sign: 179.99 has to end
            // positive and -180 negative.
            EXPECT_EQ(std::signbit(legal.angle()), std::signbit(c.roll));
            EXPECT_EQ(log.find("Moved crop to satisfy fpga").size(), 1u);
            // Works out where the level request would lie once pushed onto the sensor. For x 1.3
            // and width 0.8 the centre may go no further than 1 - 0.4, so x becomes 0.6. Half the
            // crop's height is width * 9 / 32, here 0.225, taken from the sensor's half height of
            // 1 / aspect ratio. std::clamp needs its lower bound not above the upper one, which at
            // width 2 holds only for sensors no wider than 16:9.
            const float width = std::min(c.width, 2.0f);
            const float x = std::clamp(c.x, width / 2 - 1.0f, 1.0f - width / 2);
            const float halfHeight = 1.0f / cam.sensorAspectRatio() - width * 9.0f / 32.0f;
            const float y = std::clamp(c.y, -halfHeight, halfHeight);
            EXPECT_LE(std::hypot(legal.unadjusted().center().x - x, legal.unadjusted().center().y - y), 0.1f);
            EXPECT_GE(legal.width(), width - 0.2f);
            break;
        }
        case Outcome::Capped:
            // Level crops that do not fit end here too. With x -0.72 and width 2 the sum below is
            // 1.72, so only the width limit is checked; with the NaN roll it is 0.4, and the crop
            // must equal the unrotated request.
            EXPECT_EQ(legal.angle(), 0.0f);
            ASSERT_EQ(log.find("capped roll to 0").size(), 1u);
            EXPECT_EQ(log.find("capped roll to 0")[0].level, -2);
            // The plain crop, moved onto the sensor when it is not.
            if (std::fabs(c.x) + c.width / 2 <= 1.0f)
                EXPECT_EQ(legal.unadjusted(), director::RotatedRectangle(request.unrotated()));
            else
                EXPECT_LE(legal.width(), 2.0f);
            break;
        case Outcome::Refused: break;
        }
        // The registers hold the crop, and its rolled output window lies
        // inside the read-out window: no corner of the picture is empty.
        EXPECT_NEAR(shown.x, f.x, 2.0 / 10114);
        EXPECT_NEAR(shown.y, f.y, 4.0 / 10114);
        EXPECT_NEAR(shown.zoom, f.width, 2.0 / 21527);
        // Within a pixel: the registers round.
        for (auto [u, w] : {std::pair{0.0, 0.0}, {1923.0, 0.0}, {0.0, 1083.0}, {1923.0, 1083.0}}) {
            // source_of gives the input pixel that an output position is taken from. Checking the
            // four corners is enough, as a rolled rectangle lies inside an upright one when its
            // corners do.
            const board::Pipeline::Point p = pipeline.source_of(u, w);
            EXPECT_GE(p.x, -1.0) << u << "," << w;
            EXPECT_LE(p.x, board::Pipeline::INPUT_WIDTH + 1.0) << u << "," << w;
            EXPECT_GE(p.y, -1.0) << u << "," << w;
            EXPECT_LE(p.y, board::Pipeline::INPUT_HEIGHT + 1.0) << u << "," << w;
        }
    }
}

TEST_F(FpgaCropLimits, TheReadOutWindowFollowsCropsThatLeaveItAndStaysForTheWideLens)
{
    // A tele camera with a 5208 x 3924 sensor.
    const director::CameraTraits tele = director::CameraTraits::Builder()
                                            .id('C')
                                            .resolution(5208, 3924)
                                            .focalLength(0.00826f)
                                            .pixelPitch(1.43e-6f)
                                            .build();
    // Only the rows vary. One unit is half the sensor's width, 2604 pixels, so the 3924 rows reach
    // from about -0.753 to 0.753.
    auto crop = [](float top, float bottom) {
        return AdjustedCrop(director::RotatedRectangle(director::SensorArea({-0.5f, top}, {0.5f, bottom})));
    };
    // Camera 'C' reads sensor 2, and its current window decides the answer: the first crop keeps
    // 300 because it already fits there.
    setWindow(2, 300);
    EXPECT_EQ(calcVWinPos(tele, crop(-0.5f, 0.5f)), 300); // fits
    // Centred on it, with what the window has to spare split between the
    // margin below and the room above.
    EXPECT_EQ(calcVWinPos(tele, crop(-0.6f, 0.5f)), 194);
    setWindow(2, 100);
    // Crops close to the bottom and top of the sensor drive the window to its two limits, 486 and
    // 0.
    EXPECT_EQ(calcVWinPos(tele, crop(0.6f, 0.7f)), 486);
    EXPECT_EQ(calcVWinPos(tele, crop(-0.75f, -0.7f)), 0);
    // Rows beyond the int range end at a window limit, a crop not a number
    // keeps the window.
    EXPECT_EQ(calcVWinPos(tele, crop(1e30f, 2e30f)), 486);
    EXPECT_EQ(calcVWinPos(tele, crop(-2e30f, -1e30f)), 0);
    EXPECT_EQ(calcVWinPos(tele, crop(std::nanf(""), std::nanf(""))), 100);
    // The wide lens keeps the window it has, even for a crop that reaches down to 0.9.
    setWindow(0, 123);
    EXPECT_EQ(calcVWinPos(camera('W'), crop(0.4f, 0.9f)), 123);
}

} // namespace
