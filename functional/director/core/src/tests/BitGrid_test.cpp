/*
 * Pins down the grid of true and false cells with its text form, and beside it the region of
 * interest and the camera trajectory. The text lists run lengths that alternate between false and
 * true, beginning with false; the tests encode cells, decode the text and compare. Input from
 * outside is treated apart from the code's own: a bad text gives an invalid grid and a bad cell
 * count gives no grid, while a wrong count or index in the code aborts. The trajectory tests
 * compare positions tick by tick.
 */
#include "director/BitGrid.h"

#include <climits>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestCameras.h"
#include "director/FaceLabel.h"
#include "director/RegionOfInterest.h"
#include "director/Trajectory.h"
#include "eventlog/eventlog.h"

namespace director {
namespace {

TEST(BitGrid, DefaultAndEmptyGrids)
{
    BitGrid const none;
    EXPECT_FALSE(none.is_valid());
    EXPECT_EQ(none.get_width(), 0u);
    BitGrid grid(3, 2);
    EXPECT_TRUE(grid.is_valid());
    EXPECT_EQ(grid.get_cells(), std::vector<bool>(6, false));
    grid.set_cell(2, 1, true);
    EXPECT_TRUE(grid.get_cell(2, 1));
    // Cells are stored row by row: column 2 of row 1 in a grid 3 wide is index 1 * 3 + 2 = 5.
    EXPECT_EQ(grid.get_cells()[5], true);
    grid.set_validity(false);
    EXPECT_FALSE(grid.is_valid());
}

TEST(BitGrid, TextForm)
{
    struct Case {
        std::vector<bool> cells;
        std::string text;
    };
    // The first text stands for runs of 2 false, 3 true and 1 false. A grid that begins with true
    // needs an empty false run in front, the '#', and a grid that is all false is a single run.
    Case const cases[] = {
        {{false, false, true, true, true, false}, "%&$"},
        {{true, false, false, false, false, false}, "#$("},
        {{true, true, true, true, true, true}, "#)"},
        {std::vector<bool>(6, false), ")"},
    };
    for (Case const& c : cases) {
        BitGrid const grid(3, 2, c.cells);
        EXPECT_EQ(grid.to_string(), c.text);
        BitGrid const decoded(3, 2, c.text);
        EXPECT_TRUE(decoded.is_valid()) << c.text;
        EXPECT_EQ(decoded.get_cells(), c.cells) << c.text;
    }
}

TEST(BitGrid, LongRuns)
{
    std::vector<bool> cells(100, false);
    cells.push_back(true);
    BitGrid const grid(101, 1, cells);
    // The run of 100 takes '!' and two more characters, while the single true cell at the end
    // keeps the one-character form.
    EXPECT_EQ(grid.to_string(), "!$/$");

    // A run beyond 7743 cells is split by an empty run and reads back whole.
    std::vector<bool> big(78 * 45 * 3, false);
    // The grid has 78 * 45 * 3 = 10530 cells, so 10529 false ones precede this true one, more than
    // a single run can hold.
    big.back() = true;
    BitGrid const large(78 * 3, 45, big);
    std::string const text = large.to_string();
    EXPECT_EQ(BitGrid(78 * 3, 45, text).get_cells(), big);
    EXPECT_NE(text.find('#'), std::string::npos);
}

TEST(BitGrid, DecodingIgnoresWhitespaceAndStopsAtZero)
{
    BitGrid const grid(3, 2, std::string(" %\n& $", 6));
    EXPECT_EQ(grid.get_cells(), (std::vector<bool>{false, false, true, true, true, false}));
    // The length is passed because the text contains a zero character, where a plain literal would
    // end. The runs behind the zero are not read.
    BitGrid const stopped(3, 2, std::string("%\0&&&&", 6));
    EXPECT_TRUE(stopped.is_valid());
    EXPECT_EQ(stopped.get_cells(), std::vector<bool>(6, false));
    // A shorter text leaves the rest false.
    EXPECT_EQ(BitGrid(3, 2, "#%").get_cells(), (std::vector<bool>{true, true, false, false, false, false}));
}

TEST(BitGrid, MalformedTextIsRefused)
{
    // One unknown character, or a long run that lacks its second character, refuses the whole
    // text. Cells decoded before that point are dropped too, but the grid keeps its 3 x 2 size.
    for (std::string const text : {"%~", "!$", "!\x01/", "%&$\x80", " \x7f"}) {
        BitGrid const grid(3, 2, text);
        EXPECT_FALSE(grid.is_valid()) << text;
        EXPECT_EQ(grid.get_cells(), std::vector<bool>(6, false)) << text;
    }
}

TEST(BitGrid, RunsPastTheLastCellAreCutOff)
{
    // The 3 x 2 text in a 2 x 2 grid: the first four cells, the rest ignored.
    BitGrid const small(2, 2, "%&$");
    EXPECT_TRUE(small.is_valid());
    EXPECT_EQ(small.get_cells(), (std::vector<bool>{false, false, true, true}));
    for (std::string const text : {"%%", "%%#", "%&$#$", "!$/%"}) {
        BitGrid const grid(2, 2, text);
        EXPECT_TRUE(grid.is_valid()) << text;
    }
    // The run of 100 false cells already covers all four, so the true run after it sets nothing.
    EXPECT_EQ(BitGrid(2, 2, "!$/%").get_cells(), std::vector<bool>(4, false));
}

TEST(BitGrid, CellsFromOutsideAreCounted)
{
    EXPECT_TRUE(BitGrid::fromCells(3, 2, std::vector<bool>(6, true)).has_value());
    EXPECT_FALSE(BitGrid::fromCells(3, 2, std::vector<bool>(5, true)).has_value());
    EXPECT_FALSE(BitGrid::fromCells(0, 2, std::vector<bool>(1, true)).has_value());
    // A product that wraps around must not match a small vector.
    std::size_t const huge = std::size_t{1} << (sizeof(std::size_t) * 4);
    // With 64-bit sizes huge is 2^32, and huge * huge wraps to 0, exactly the size of the empty
    // vector.
    EXPECT_FALSE(BitGrid::fromCells(huge, huge, {}).has_value());
}

TEST(BitGrid, SizesFromOutsideAreLimited)
{
    std::size_t const huge = std::size_t{1} << (sizeof(std::size_t) * 4);
    // The second grid would need 2^21 cells and is refused, while the 2^20 cells below are
    // accepted. Unlike a malformed text, a refused size leaves a 0 x 0 grid.
    for (BitGrid const& grid : {BitGrid(huge, huge, "%&$"), BitGrid(1u << 20, 2, "%&$")}) {
        EXPECT_FALSE(grid.is_valid());
        EXPECT_EQ(grid.get_width(), 0u);
        EXPECT_EQ(grid.get_height(), 0u);
        EXPECT_TRUE(grid.get_cells().empty());
    }
    EXPECT_TRUE(BitGrid(1u << 10, 1u << 10, "$").is_valid());
    // A grid the code makes itself is always valid, whatever its size.
    BitGrid const large(1u << 20, 2);
    EXPECT_TRUE(large.is_valid());
    EXPECT_EQ(large.get_cells().size(), std::size_t{1} << 21);
    int col = 5;
    int row = -2;
    // With no columns there is no valid index to clamp to; the result is 0, not -1.
    BitGrid(0, 4).clamp(col, row);
    EXPECT_EQ(col, 0);
    EXPECT_EQ(row, 0);
}

TEST(BitGridDeathTest, ProgrammingErrors)
{
    // EXPECT_DEATH matches what the dying process writes to stderr, so the assertion text has to
    // be sent there.
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    EXPECT_DEATH(BitGrid(3, 2, std::vector<bool>(5)), "v\\.size\\(\\) == width\\*height");
    BitGrid const grid(3, 2);
    EXPECT_DEATH(grid.get_cell(3, 0), "col < width_ && row < height_");
}

TEST(BitGrid, Clamp)
{
    BitGrid const grid(10, 5);
    int col = -3;
    int row = 99;
    grid.clamp(col, row);
    EXPECT_EQ(col, 0);
    EXPECT_EQ(row, 4);
    col = 7;
    row = 2;
    grid.clamp(col, row);
    EXPECT_EQ(col, 7);
    EXPECT_EQ(row, 2);
}

TEST(BitGrid, CellUnderAPixel)
{
    CameraTraits const camera = fixtures::wideBuilder().build(); // 78 x 45 cells from (32, 18)
    BitGrid const half(39, 15);
    EXPECT_EQ(PixelPosition(32, 18).toMotionBlock(camera, half), MotionBlock(0, 0));
    // The 39 x 15 grid covers 78 * 64 by 45 * 64 pixels, so each cell spans 128 x 192 and this is
    // the first pixel of cell (1, 1).
    EXPECT_EQ(PixelPosition(32 + 128, 18 + 192).toMotionBlock(camera, half), MotionBlock(1, 1));
    EXPECT_EQ(PixelPosition(32 + 78 * 64 - 1, 18 + 45 * 64 - 1).toMotionBlock(camera, half), MotionBlock(38, 14));
    EXPECT_EQ(PixelPosition(31, 100).toMotionBlock(camera, half), MotionBlock::INVALID());
    EXPECT_EQ(PixelPosition(100, 18 + 45 * 64).toMotionBlock(camera, half), MotionBlock::INVALID());
}

TEST(RegionOfInterest, DefaultsAndCentre)
{
    RegionOfInterest const none;
    EXPECT_EQ(none.getId(), -1);
    EXPECT_EQ(none.getFaceId(), -1);
    EXPECT_EQ(none.getTicksSinceFacedetect(), INT_MAX);
    EXPECT_EQ(none.getFaceRecStatus(), NotRequested);
    EXPECT_FALSE(none.isSpeaking());

    RegionOfInterest roi(StandardCoordinate(10, 4, 2), StandardCoordinate(6, -2, 2), true, true, false, "Ada", "u1", 7,
                         3);
    EXPECT_EQ(roi.getFaceId(), -1);
    // Halfway between the corners: (10 + 6) / 2 = 8 and (4 - 2) / 2 = 1.
    EXPECT_EQ(roi.getCenterCoordinate(), StandardCoordinate(8, 1, 2));
    EXPECT_EQ(roi.distance(), 2.0f);
    roi.setLabel("Ada L.");
    EXPECT_EQ(roi.getLabel(), "Ada L.");
    RegionOfInterest const recognised(StandardCoordinate(1, 1, 3), StandardCoordinate(0, 0, 3), false, true, true, "",
                                      "", 2, 0, Match, 12);
    EXPECT_EQ(recognised.getFaceRecStatus(), Match);
    EXPECT_EQ(recognised.getFaceId(), 12);

    CameraTraits const camera = fixtures::pinholeBuilder().build();
    SensorArea const area = roi.toSensorArea(camera);
    // The larger azimuth and elevation is up and to the left.
    EXPECT_LT(area.left(), area.right());
    EXPECT_LT(area.top(), area.bottom());

    FaceLabel const label;
    EXPECT_EQ(label.faceId, 0);
    EXPECT_TRUE(label.secondLine.empty());
}

TEST(Trajectory, AccelerateCruiseDecelerate)
{
    Trajectory const t(0, 10, 10, 0, 1);
    ASSERT_EQ(t.getDuration(), 10u);
    // Planned 0.5, 2, 4 .. 14, 15.5, 16, then corrected down to the end.
    std::vector<float> planned = {0.5f, 2, 4, 6, 8, 10, 12, 14, 15.5f, 16};
    for (std::size_t i = 0; i < 10; ++i) {
        // The plan ends at 16, which is 6 beyond the target, so the correction grows by 0.6 with
        // each of the 10 ticks. The first position becomes 0.5 - 0.6 = -0.1, slightly backwards,
        // and the last 16 - 6 = 10.
        EXPECT_NEAR(t[i], planned[i] - 0.6f * static_cast<float>(i + 1), 1e-5f) << i;
    }
    EXPECT_NEAR(t[0], -0.1f, 1e-6f);
    EXPECT_FLOAT_EQ(t[9], 10.0f);
    // A tick's speed is the step from the position before it. The first tick has none and borrows
    // the step to the second, and past the end the speed is 0.
    EXPECT_FLOAT_EQ(t.speed(0), t[1] - t[0]);
    EXPECT_FLOAT_EQ(t.speed(5), t[5] - t[4]);
    EXPECT_EQ(t.speed(10), 0.0f);
}

TEST(Trajectory, BackwardsMirrorsForwards)
{
    Trajectory const forward(0, 10, 10, 0, 1);
    Trajectory const backward(0, -10, 10, 0, 1);
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_NEAR(backward[i], -forward[i], 1e-5f) << i;
    }
    Trajectory const shifted(5, -5, 10, 0, 1);
    EXPECT_FLOAT_EQ(shifted[9], -5.0f);
}

TEST(Trajectory, NoPlanIsLinear)
{
    for (float acceleration : {0.0f, -1.0f}) {
        Trajectory const t(0, 10, 10, 0, acceleration);
        for (std::size_t i = 0; i < 10; ++i) {
            EXPECT_FLOAT_EQ(t[i], static_cast<float>(i + 1));
        }
    }
    Trajectory const single(0, 4, 1, 0, 0);
    EXPECT_EQ(single[0], 4.0f);
    // A single position has no step to measure, so the speed is 0 although the move covers 4.
    EXPECT_EQ(single.speed(0), 0.0f);
    EXPECT_EQ(Trajectory().getDuration(), 0u);
}

TEST(Trajectory, FastStartEndsAtTheTarget)
{
    // The initial speed alone would carry far beyond the end.
    Trajectory const t(0, 10, 10, 3, 0.5f);
    EXPECT_FLOAT_EQ(t[9], 10.0f);
    // Keeping 3 per tick for ten ticks would cover 30 instead of 10, so the move has to lose speed
    // on the way.
    EXPECT_GT(t.speed(0), t.speed(9));
}

TEST(Trajectory, NonFiniteMovesAreLinear)
{
    float const inf = std::numeric_limits<float>::infinity();
    for (float speed : {inf, -inf, std::numeric_limits<float>::quiet_NaN()}) {
        Trajectory const t(0, 10, 10, speed, 1);
        for (std::size_t i = 0; i < 10; ++i) {
            EXPECT_FLOAT_EQ(t[i], static_cast<float>(i + 1));
        }
    }
    Trajectory const far(0, inf, 10, 0, 1);
    // The straight line to an infinite end reaches infinity at the last tick and does not turn
    // into NaN.
    EXPECT_EQ(far[9], inf);
}

TEST(TrajectoryDeathTest, TooLong)
{
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    // The limit itself is already too long; a duration has to stay below it.
    EXPECT_DEATH(Trajectory(0, 1, max_trajectory_duration, 0, 1), "duration < max_trajectory_duration");
}

} // namespace
} // namespace director
