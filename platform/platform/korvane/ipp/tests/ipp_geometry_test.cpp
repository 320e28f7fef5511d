// Crop, roll and sensor selection as register values, and their way through
// the shadow registers of the simulated pipeline.
#include <cmath>

#include <gtest/gtest.h>

#include "board/fpga_map.h"
#include "boardtest/board_test.h"
#include "fpga/fpga.h"
#include "ipp/ipp.h"
#include "ipp/ipp_regs.h"

namespace {

using IppGeometry = boardtest::BoardTest;

struct Framing {
    int ipp;
    int sensor;
    ipp_crop_params crop;
    int vwinpos;
};

struct Registers {
    uint32_t sensor_select, x, y, zoom, zoom_class;
    uint32_t tangent, roll_on, roll_positive, sine, negative, line_shift, pitch, start_offset;
};

// Read where the simulated FPGA holds them, so that a driver writing to the
// wrong address shows.
Registers read_registers(const board::Board& board, int ipp)
{
    using namespace board::fpga;
    auto reg = [&](uint32_t offset) { return board.read(ipp_group(ipp) + offset); };
    return Registers{
        board.read(SENSOR_SELECT + 4 * static_cast<uint32_t>(ipp)),
        reg(ipp::CENTRE_X_TARGET),
        reg(ipp::CENTRE_Y_TARGET),
        reg(ipp::ZOOM_TARGET),
        reg(ipp::ZOOM_CLASS),
        reg(ipp::ROLL_TANGENT),
        reg(ipp::ROLL_ON),
        (reg(ipp::ZOOM_CONTROL) & (1u << 4)) ? 1u : 0u,
        reg(ipp::ROLL_SINE_TERM),
        reg(ipp::ROLL_IS_NEGATIVE),
        reg(ipp::LINE_SHIFT),
        reg(ipp::LINE_PITCH),
        reg(ipp::START_OFFSET),
    };
}

void apply(const Framing& f)
{
    ipp_sensor_select(f.ipp, f.sensor);
    ipp_roll(f.ipp, f.crop.roll);
    ipp_crop(f.ipp, f.vwinpos, &f.crop);
    ipp_update_regs(f.ipp);
}

TEST_F(IppGeometry, FramingsBecomeRegisterValues)
{
    struct Case {
        Framing framing;
        Registers expected;
    };
    const Case cases[] = {
        // The widest left-bottom corner: x clamps up from 0, zoom up to 1:1.
        {{0, 0, {-1, 1, 0, 0}, 243}, {0, 192, 5834, 8192, 9, 0, 0, 1, 0, 0, 0, 8832, 0}},
        // Whole picture, rolled one degree clockwise.
        {{0, 1, {0, 0, 2, -1}, 243},
         {1, 5057, 2917, 21527, 0, 143, 127, 0, 65536 - 1144, 1, 14 * 1144, 56704, 34 * 8832}},
        // A half-width crop right of centre, read-out window moved up.
        {{1, 3, {0.5f, -0.2f, 1, 2.5f}, 200}, {3, 7585, 2077, 10763, 3, 358, 127, 1, 2859, 0, 14 * 2859, 8832, 0}},
        // Far outside the input: every axis clamps, none wraps round.
        {{0, 2, {-3, -5, -1, 0}, 243}, {2, 192, 32, 8192, 9, 0, 0, 1, 0, 0, 0, 8832, 0}},
        {{0, 2, {5, 5, 100, 0}, 0}, {2, 10114, 5834, 21527, 0, 0, 0, 1, 0, 0, 0, 8832, 0}},
        {{0, 2, {NAN, NAN, NAN, 0}, 243}, {2, 192, 32, 8192, 9, 0, 0, 1, 0, 0, 0, 8832, 0}},
    };
    for (const Case& c : cases) {
        apply(c.framing);
        const Registers got = read_registers(board(), c.framing.ipp);
        const Registers& want = c.expected;
        SCOPED_TRACE(testing::Message() << "crop " << c.framing.crop.x << "," << c.framing.crop.y << " zoom "
                                        << c.framing.crop.zoom << " roll " << c.framing.crop.roll);
        EXPECT_EQ(got.sensor_select, want.sensor_select);
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.zoom, want.zoom);
        EXPECT_EQ(got.zoom_class, want.zoom_class);
        EXPECT_EQ(got.tangent, want.tangent);
        EXPECT_EQ(got.roll_on, want.roll_on);
        EXPECT_EQ(got.roll_positive, want.roll_positive);
        EXPECT_EQ(got.sine, want.sine);
        EXPECT_EQ(got.negative, want.negative);
        EXPECT_EQ(got.line_shift, want.line_shift);
        EXPECT_EQ(got.pitch, want.pitch);
        EXPECT_EQ(got.start_offset, want.start_offset);
    }
}

TEST(IppZoomClass, Boundaries)
{
    const std::pair<uint32_t, uint32_t> cases[] = {{8192, 9},  {9386, 9},  {9387, 6},  {10581, 6},
                                                   {10582, 3}, {11775, 3}, {11776, 0}, {21527, 0}};
    for (auto [zoom, klass] : cases)
        EXPECT_EQ(ipp_zoom_class(zoom), klass) << zoom;
}

TEST_F(IppGeometry, ShadowUpdateReachesDoneAtTheNextFrame)
{
    init_dzoom_and_roll(get_ipp(0));
    ioset32(get_ipp(0)[IPP_CONTROL], IPP_CONTROL_SHADOW, IPP_SHADOW_ON);
    step_frames(1);
    EXPECT_EQ(ipp_is_shregs_done(0), 1);

    const ipp_crop_params crop{0.25f, -0.1f, 0.8f, 0};
    apply({0, 2, crop, 243});
    step_within_frame();
    EXPECT_EQ(ipp_is_shregs_done(0), 0);
    EXPECT_EQ(board().pipeline(0).sensor(), 0u) << "nothing shown before the load";

    step_frames(1);
    EXPECT_EQ(ipp_is_shregs_done(0), 1);
    EXPECT_EQ(ipp_wait_for_shregs_done(0), 0);
    EXPECT_EQ(board().pipeline(0).sensor(), 2u);
    const ipp_crop_params shown = current_crop(0, 243);
    const ipp_crop_params target = target_crop(0, 243);
    EXPECT_NEAR(shown.x, crop.x, 2.0 / 10114);
    EXPECT_NEAR(shown.y, crop.y, 2.0 / 10114);
    EXPECT_NEAR(shown.zoom, crop.zoom, 2.0 / 21527);
    EXPECT_EQ(shown.x, target.x);
    EXPECT_EQ(shown.zoom, target.zoom);
}

// The picture turns by the roll the driver sets: a row of the output comes
// from a line of the input sloping by the angle, about the crop centre.
TEST_F(IppGeometry, RollTurnsThePicture)
{
    init_dzoom_and_roll(get_ipp(0));
    ioset32(get_ipp(0)[IPP_CONTROL], IPP_CONTROL_SHADOW, IPP_SHADOW_ON);
    for (float roll : {3.0f, -5.0f, 0.0f}) {
        apply({0, 1, {0.1f, 0, 0.8f, roll}, 243});
        step_frames(1);
        const board::Pipeline& pipeline = board().pipeline(0);
        EXPECT_NEAR(pipeline.roll_degrees(), roll, 0.01);
        const auto left = pipeline.source_of(0, 542);
        const auto right = pipeline.source_of(1923, 542);
        EXPECT_NEAR(std::atan2(right.y - left.y, right.x - left.x) * 180 / M_PI, roll, 0.01) << roll;
        const auto centre = pipeline.source_of(962, 542);
        EXPECT_NEAR(centre.x, 5057 * 1.1 / 2, 1) << roll;
    }
}

TEST_F(IppGeometry, StartStateShowsTheWholePicture)
{
    ioset32(get_ipp(0)[IPP_CONTROL], IPP_CONTROL_SHADOW, IPP_SHADOW_ON);
    init_dzoom_and_roll(get_ipp(0));
    ipp_update_regs(0);
    step_frames(1);
    const ipp_crop_params crop = current_crop(0, IPP_VWINPOS_NOMINAL);
    EXPECT_FLOAT_EQ(crop.x, 0);
    EXPECT_FLOAT_EQ(crop.y, 0);
    EXPECT_FLOAT_EQ(crop.zoom, 2);
    EXPECT_FLOAT_EQ(crop.roll, 0);
}

TEST_F(IppGeometry, RampMovesByItsStepEachFrame)
{
    ioset32(get_ipp(0)[IPP_CONTROL], IPP_CONTROL_SHADOW, IPP_SHADOW_ON);
    init_dzoom_and_roll(get_ipp(0));
    ipp_update_regs(0);
    step_frames(1);

    ramp_start(0, 1, 2, 0); // x towards 192, y held, zoom in towards 8192
    step_frames(1);
    EXPECT_EQ(board().pipeline(0).current_x(), IPP_X_CENTRE - 25);
    EXPECT_EQ(board().pipeline(0).current_y(), IPP_Y_CENTRE);
    EXPECT_EQ(board().pipeline(0).current_zoom(), IPP_Z_MAX - 172);
    step_frames(2);
    EXPECT_EQ(board().pipeline(0).current_x(), IPP_X_CENTRE - 75);

    // Holding every axis only stops the ramp where it is.
    ramp_start(0, 2, 2, 2);
    step_frames(3);
    EXPECT_EQ(board().pipeline(0).current_x(), IPP_X_CENTRE - 75);
    EXPECT_EQ(ioread32(get_ipp(0)[IPP_SCALER], SCALER_ZOOM_CLASS), ipp_zoom_class(IPP_Z_MAX - 3 * 172));
}

TEST(IppRollValidity, RolledCropsMustStayOnTheInput)
{
    struct Case {
        ipp_crop_params crop;
        int valid;
    };
    const Case cases[] = {
        {{0, 0, 2, 0}, 1},        // the whole picture, unrolled
        {{0, 0, 2, 10}, 0},       // the whole picture cannot roll
        {{0, 0, 0.8f, 10}, 1},    // a tight centred crop can
        {{0, 0, 0.8f, -10}, 1},   // in either direction
        {{0.9f, 0, 0.8f, 10}, 0}, // but not at the side
        {{0, 0.4f, 0.8f, 10}, 0}, // nor at the bottom
        {{0, 0, 0.8f, 30}, 0},    // nor that far
        {{0, 0, 1.2f, 5}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ipp_is_roll_valid(0, IPP_VWINPOS_NOMINAL, &c.crop), c.valid)
            << c.crop.x << "," << c.crop.y << " zoom " << c.crop.zoom << " roll " << c.crop.roll;
}

int selected_sensor = -1;

TEST_F(IppGeometry, SensorSelectCallsTheHookForIpp0Only)
{
    ipp0_sensor_select_cb = [](int sensor) { selected_sensor = sensor; };
    ipp_sensor_select(1, 3);
    EXPECT_EQ(selected_sensor, -1);
    ipp_sensor_select(0, 2);
    EXPECT_EQ(selected_sensor, 2);
    EXPECT_EQ(ipp_sensor_select_get(0), 2);
    EXPECT_EQ(ipp_sensor_select_get(1), 3);
    ipp_sensor_select(5, 1); // no such pipeline: nothing
    EXPECT_EQ(ipp_sensor_select_get(0), 2);
    ipp0_sensor_select_cb = null_ipp0_sensor_select_cb;
}

} // namespace
