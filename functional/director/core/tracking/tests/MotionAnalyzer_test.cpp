#include "director/MotionAnalyzer.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../src/tests/TestCameras.h"
#include "director/PeopleUpkeepRules.h"
#include "eventlog/capture.h"

namespace director::detail {
namespace {

// '#' is motion; rows top to bottom.
BitGrid draw(std::vector<std::string> const& rows)
{
    BitGrid grid(rows[0].size(), rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            grid.set_cell(c, r, rows[r][c] == '#');
        }
    }
    return grid;
}

// The tag map drawn back: '.' untagged, else the tag's digit.
std::vector<std::string> tags(MotionTracker const& tracker)
{
    std::vector<int> const cells = tracker.get_cells();
    std::vector<std::string> rows(tracker.height(), std::string(tracker.width(), '.'));
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (cells[i] != 0) {
            rows[i / tracker.width()][i % tracker.width()] = static_cast<char>('0' + cells[i]);
        }
    }
    return rows;
}

MotionTracker::Roi roi(int id, int left, int top, int right, int bottom)
{
    return MotionTracker::Roi(id, MotionBlock(left, top), MotionBlock(right, bottom));
}

TEST(MotionTracker, FloodFillFollowsConnectedMotionOutOfTheWindow)
{
    MotionTracker tracker;
    tracker.set_rois({roi(5, 1, 1, 2, 2)});
    tracker.update(draw({"..........", ".##.......", ".#######..", ".......#..", ".......###", "#........."}));
    EXPECT_EQ(tags(tracker), (std::vector<std::string>{"..........", ".55.......", ".5555555..", ".......5..",
                                                       ".......555", ".........."}));
    EXPECT_TRUE(tracker.get_roi(5)->motion_detected);
}

TEST(MotionTracker, TwoPeopleReachingOneAreaLoseIt)
{
    MotionTracker tracker;
    tracker.set_rois({roi(1, 1, 1, 2, 2), roi(2, 6, 1, 7, 2)});
    BitGrid const grid = draw({"..........", ".########.", "..........", ".........."});
    tracker.update(grid);
    tracker.update(grid);
    EXPECT_EQ(tags(tracker), (std::vector<std::string>(4, "..........")));
    EXPECT_FALSE(tracker.get_roi(1)->position_updated);
    EXPECT_FALSE(tracker.get_roi(2)->position_updated);
    EXPECT_TRUE(tracker.get_roi(1)->motion_detected); // raw motion is still there
}

TEST(MotionTracker, HolesNeedSixNeighboursOrThePreviousMap)
{
    BitGrid const ring = draw({".........", ".........", ".........", "...###...", "...#.#...", "...###...",
                               ".........", ".........", "........."});
    MotionTracker full;
    full.set_rois({roi(3, 3, 3, 5, 5)});
    full.update(ring);
    EXPECT_EQ(tags(full)[4], "...333...");

    BitGrid const cup = draw({".........", ".........", ".........", "...###...", "...#.#...", ".........", ".........",
                              ".........", "........."});
    MotionTracker fresh;
    fresh.set_rois({roi(3, 3, 3, 5, 5)});
    fresh.update(cup);
    EXPECT_EQ(tags(fresh)[4], "...3.3..."); // five neighbours, nothing before

    MotionTracker remembering;
    remembering.set_rois({roi(3, 3, 3, 5, 5)});
    remembering.update(draw({".........", ".........", ".........", "...###...", "...###...", "...###...", ".........",
                             ".........", "........."}));
    remembering.update(cup);
    EXPECT_EQ(tags(remembering)[4], "...333...");
    EXPECT_EQ(tags(remembering)[5], "........."); // too few there
}

TEST(MotionTracker, RegionsMoveTowardsTheirMotion)
{
    BitGrid const right = draw({"..........", "..........", "..........", ".....###..", ".....###..", ".....###..",
                                "..........", ".........."});
    MotionTracker tracker;
    tracker.set_rois({roi(1, 3, 3, 5, 5)});
    tracker.update(right);
    // Nothing in the previous map yet: not enough motion to move.
    EXPECT_FALSE(tracker.get_roi(1)->position_updated);
    tracker.update(right);
    MotionTracker::Roi const* moved = tracker.get_roi(1);
    EXPECT_TRUE(moved->position_updated);
    // The previous map grew the area by a cell on each side; the region
    // sits half its height below the area's top row.
    EXPECT_EQ(tags(tracker)[2], "......1...");
    EXPECT_EQ(moved->top_left, MotionBlock(5, 3));
    EXPECT_EQ(moved->bottom_right, MotionBlock(7, 5));

    BitGrid const centred = draw({"..........", "..........", "..........", "...####...", "...####...", "...####...",
                                  "..........", ".........."});
    MotionTracker still;
    still.set_rois({roi(1, 3, 3, 5, 5)});
    still.update(centred);
    still.update(centred);
    EXPECT_TRUE(still.get_roi(1)->position_updated);
    EXPECT_EQ(still.get_roi(1)->top_left.column, 3); // mean 4.5 is within a cell
}

TEST(MotionTracker, RegionsStayOnTheGrid)
{
    struct Case {
        MotionTracker::Roi in;
        MotionBlock topLeft;
        MotionBlock bottomRight;
    };
    Case const cases[] = {
        {roi(1, -2, -1, 1, 1), {0, 0}, {3, 2}},
        {roi(1, 8, 3, 12, 6), {5, 0}, {9, 3}},
        {roi(1, 0, 0, 10, 4), {0, 0}, {9, 3}}, // as wide as the grid or wider
    };
    for (Case c : cases) {
        c.in.enforce_bounds(10, 4);
        EXPECT_EQ(c.in.top_left, c.topLeft);
        EXPECT_EQ(c.in.bottom_right, c.bottomRight);
    }
}

TEST(MotionTracker, GridSizeIsBoundedBeforeAllocating)
{
    evlog::Capture log;
    MotionTracker tracker;
    EXPECT_FALSE(tracker.init(5000, 1));
    EXPECT_FALSE(tracker.init(2000, 2000));
    EXPECT_EQ(tracker.width(), 0u);
    EXPECT_TRUE(log.contains("MotionTracker: refused a motion grid of 5000 x 1 cells"));
    EXPECT_TRUE(tracker.init(78, 45));
    EXPECT_EQ(tracker.get_cells().size(), 78u * 45u);
    EXPECT_EQ(tracker.motion_block_count({0, 0}, {77, 44}), 0);
    EXPECT_EQ(tracker.motion_block_count({0, 0}, {78, 44}), 0);
}

TEST(MotionAnalyzer, CellsOfSensorPositions)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(sensorPosToMotionBlock(nan, 0, 78, 45));
    EXPECT_FALSE(sensorPosToMotionBlock(0, std::numeric_limits<float>::infinity(), 78, 45));
    EXPECT_EQ(*sensorPosToMotionBlock(0, 0, 78, 45), MotionBlock(39, 23)); // 22.5 rounds up
    EXPECT_EQ(*sensorPosToMotionBlock(1e30f, -1e30f, 78, 45), MotionBlock(77, 0));
    EXPECT_EQ(*sensorPosToMotionBlock(-1, 0.5f, 78, 45), MotionBlock(0, 42));
}

TEST(MotionAnalyzer, NothingBeforeTheFirstReport)
{
    MotionAnalyzer analyzer(Framing::fullOverview(fixtures::wide()));
    Person p(StandardCoordinate(0, -5, 2), 1.0f);
    p.setAlternatePosition(StandardCoordinate(3, -5, 2));
    EXPECT_TRUE(analyzer.get_cells().empty());
    EXPECT_EQ(analyzer.calc_position_from_motion(p), p.getAlternatePosition());
    EXPECT_FALSE(analyzer.is_motion_detected(p, true));
    analyzer.update(BitGrid(), {p});
    EXPECT_TRUE(analyzer.get_cells().empty());
}

// The grid of the wide camera with motion in a square of cells.
BitGrid square(int left, int top, int size)
{
    BitGrid grid(78, 45);
    for (int r = top; r < top + size; ++r) {
        for (int c = left; c < left + size; ++c) {
            grid.set_cell(static_cast<std::size_t>(c), static_cast<std::size_t>(r), true);
        }
    }
    return grid;
}

TEST(UpdatePersonFromMotion, FacelessPeopleFollowTheirMotion)
{
    CameraTraits const& camera = fixtures::wide();
    MotionAnalyzer analyzer(Framing::fullOverview(camera));
    UpdatePersonFromMotion rule(analyzer);
    Person p(StandardCoordinate(0, -5, 1.0f), 1.0f);
    SensorPosition const at = p.getPosition().toSensorPosition(camera);
    MotionBlock const cell = *sensorPosToMotionBlock(at.x, at.y, 78, 45);
    std::vector<Person> people{p};
    // Somebody stepping to the right of where the face was.
    BitGrid const grid = square(cell.column + 1, cell.row - 2, 6);
    rule.onMotionDetect(grid, 1, people);
    EXPECT_EQ(people[0].getMotionState(), MotionState::MotionDetected);
    rule.onMotionDetect(grid, 2, people);
    EXPECT_EQ(people[0].getMotionState(), MotionState::TrackingMotion);
    EXPECT_LT(people[0].getAlternatePosition().azimuth(), p.getPosition().azimuth());
    EXPECT_NEAR(people[0].getAlternatePosition().distance(), 1.0f, 0.02f);
    EXPECT_FALSE(analyzer.get_cells().empty());

    // A face keeps the person where the face is; no motion: stationary.
    people[0].setFaceDetected(1, 900, 2);
    rule.onMotionDetect(BitGrid(78, 45), 3, people);
    EXPECT_EQ(people[0].getMotionState(), MotionState::Stationary);
}

} // namespace
} // namespace director::detail
