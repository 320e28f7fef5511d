#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "MultiCameraTestSupport.h"
#include "director/FaceMatrix.h"
#include "director/FaceTracker.h"

namespace director::detail {
namespace {

using namespace std::chrono_literals;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

ObjectDetectionGlobal face(float azimuth, float elevation, float size)
{
    return ObjectDetectionGlobal(azimuth, elevation, size, 1, 0, 'L');
}

struct FaceMatrixTest : ::testing::Test {
    FaceMatrix matrix;
    Scheduler::time_point const now{std::chrono::seconds{5}};
};

TEST_F(FaceMatrixTest, DirectionsMapOntoColumnsAndRowsFromTheTopLeft)
{
    struct Case {
        float value;
        unsigned column, row;
        ElementStatus::Status status;
    };
    Case const cases[] = {
        {40.0f, 0, 0, ElementStatus::Inside},        {-40.0f, 119, 0, ElementStatus::Inside},
        {0.0f, 60, 60, ElementStatus::Inside},       {41.0f, 0, 0, ElementStatus::AboveMaximum},
        {-41.0f, 0, 0, ElementStatus::BelowMinimum}, {nan, 0, 0, ElementStatus::BelowMinimum},
    };
    for (Case const& c : cases) {
        ElementStatus const column = matrix.azimuthToCol(c.value);
        EXPECT_EQ(column.index, c.column) << c.value;
        EXPECT_EQ(column.status, c.status) << c.value;
    }
    EXPECT_EQ(matrix.elevationToRow(22.5f).index, 0u);
    EXPECT_EQ(matrix.elevationToRow(-22.5f).index, 119u);
    EXPECT_EQ(matrix.elevationToRow(0.0f).index, 60u);
    EXPECT_EQ(matrix.elevationToRow(23.0f).status, ElementStatus::AboveMaximum);
    EXPECT_EQ(matrix.elevationToRow(nan).status, ElementStatus::BelowMinimum);
}

TEST_F(FaceMatrixTest, FaceWeighsMostInItsMiddle)
{
    matrix.insertFace(face(0.0f, 0.0f, 4.0f), now);
    // Columns 55 to 64, rows 52 to 68, centred on column 59 and row 60.
    EXPECT_EQ(matrix.numberOfActiveElements(), 10u * 17u);
    EXPECT_EQ(matrix.faceMatrixElement(60, 59).count, 5);
    EXPECT_EQ(matrix.faceMatrixElement(60, 59).time, now);
    EXPECT_EQ(matrix.faceMatrixElement(52, 55).count, 2);
    EXPECT_EQ(matrix.faceMatrixElement(68, 55).count, 2);
    EXPECT_EQ(matrix.faceMatrixElement(51, 59).count, 0);
}

TEST_F(FaceMatrixTest, SmallFaceFillsOneElementUpToTheLimit)
{
    matrix.insertFace(face(0.3f, 0.1f, 0.1f), now);
    EXPECT_EQ(matrix.numberOfActiveElements(), 1u);
    EXPECT_EQ(matrix.faceMatrixElement(59, 59).count, 5);
    for (int i = 0; i < 100; ++i)
        matrix.insertFace(face(0.3f, 0.1f, 0.1f), now);
    EXPECT_EQ(matrix.faceMatrixElement(59, 59).count, 450);
}

TEST_F(FaceMatrixTest, FacesReachingPastTheGridOrNotANumberAddNothing)
{
    for (ObjectDetectionGlobal const& f :
         {face(39.0f, 0.0f, 2.0f), face(0.0f, -21.8f, 2.0f), face(nan, 0.0f, 2.0f), face(0.0f, 0.0f, nan)})
        matrix.insertFace(f, now);
    EXPECT_EQ(matrix.numberOfActiveElements(), 0u);
}

TEST_F(FaceMatrixTest, DecayFadesWeightAndForgetsTheSmallest)
{
    matrix.insertFace(face(0.3f, 0.1f, 0.1f), now);
    matrix.insertFace(face(10.3f, 0.1f, 0.1f), now);
    matrix.setSampleCount(59, 59, 2);
    matrix.setSampleCount(44, 59, 100);
    matrix.decrementMatrix();
    EXPECT_EQ(matrix.faceMatrixElement(59, 59).count, 0);
    EXPECT_EQ(matrix.faceMatrixElement(59, 59).time, Scheduler::time_point{});
    EXPECT_EQ(matrix.faceMatrixElement(59, 44).count, 33);
    EXPECT_EQ(matrix.numberOfActiveElements(), 1u);
}

TEST_F(FaceMatrixTest, CropThatCutsAFaceIsLessFit)
{
    EXPECT_EQ(matrix.fitnessFunction(0.0f, 0.0f, 20.0f, 11.25f), 0.0f);
    EXPECT_TRUE(std::isinf(matrix.fitnessFunction(60.0f, 0.0f, 20.0f, 11.25f))) << "wholly left of the grid";
    EXPECT_TRUE(std::isinf(matrix.fitnessFunction(0.0f, -40.0f, 20.0f, 11.25f))) << "wholly below";
    EXPECT_TRUE(std::isinf(matrix.fitnessFunction(nan, 0.0f, 20.0f, 11.25f)));

    for (int i = 0; i < 3; ++i)
        matrix.insertFace(face(5.0f, 0.0f, 4.0f), now);
    float const around = matrix.fitnessFunction(5.0f, 0.0f, 20.0f, 11.25f);
    float const through = matrix.fitnessFunction(-5.0f, 0.0f, 20.0f, 11.25f);
    EXPECT_EQ(around, 0.0f);
    EXPECT_GT(through, 0.0f);
}

TEST_F(FaceMatrixTest, BorderCellsAreAveragedOnlyInsideTheGrid)
{
    ElementStatus const left{10, ElementStatus::Inside};
    ElementStatus const right{12, ElementStatus::Inside};
    ElementStatus const top{20, ElementStatus::Inside};
    ElementStatus const bottom{0, ElementStatus::AboveMaximum};
    matrix.setSampleCount(11, 20, 30);
    matrix.setSampleCount(10, 50, 90);
    // The top row's three cells only: the bottom edge lies past the grid
    // and its index 0 leaves no rows between.
    EXPECT_FLOAT_EQ(matrix.averageElementCountForCrop(left, right, top, bottom), 10.0f);
    ElementStatus const lower{60, ElementStatus::Inside};
    // 3 + 3 cells of the two rows and 2 x 39 of the two columns.
    EXPECT_FLOAT_EQ(matrix.averageElementCountForCrop(left, right, top, lower), 120.0f / 84.0f);
}

struct FaceTrackerTest : ::testing::Test, testing::VirtualTime {
    FaceTracker tracker{scheduler};

    static ObjectDetection at(int x, int y, unsigned width, unsigned score = 1)
    {
        return ObjectDetection(PixelPosition(x, y), width, score, 0);
    }
};

TEST_F(FaceTrackerTest, NewDetectionReplacesTheOnesItOverlaps)
{
    tracker.putDetection(at(100, 100, 40));
    tracker.putDetection(at(110, 100, 50));
    EXPECT_EQ(tracker.size(), 1u);
    tracker.putDetection(at(135, 100, 50));
    EXPECT_EQ(tracker.size(), 2u) << "exactly half the larger width away does not overlap";
    std::vector<ObjectDetection> all;
    tracker.getAllFaces(all);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].getPosition(), PixelPosition(135, 100)) << "newest first";
}

TEST_F(FaceTrackerTest, NearestDetectionIsAcceptedWithinALimitThatGrowsWithDistance)
{
    tracker.putDetection(at(100, 100, 100));
    struct Case {
        float distance;
        int x;
        bool found;
    };
    Case const cases[] = {
        {4.0f, 300, true}, {4.0f, 301, false},  {6.0f, 369, true}, {6.0f, 372, false},
        {8.3f, 450, true}, {20.0f, 451, false}, {1.0f, 100, true},
    };
    for (Case const& c : cases)
        EXPECT_EQ(tracker.getFaceDetectionAtPosition(PixelPosition(c.x, 100), c.distance) != nullptr, c.found)
            << c.distance << " m, " << c.x;
}

TEST_F(FaceTrackerTest, UnsureAndWidthlessDetectionsAreNeverReturned)
{
    tracker.putDetection(at(100, 100, 50, 16));
    tracker.putDetection(at(500, 100, 0));
    EXPECT_EQ(tracker.size(), 1u) << "a detection without width is not kept";
    EXPECT_EQ(tracker.getFaceDetectionAtPosition(PixelPosition(100, 100), 3.0f), nullptr);
    EXPECT_EQ(tracker.getFaceDetectionAtPosition(PixelPosition(500, 100), 3.0f), nullptr);
}

TEST_F(FaceTrackerTest, EachTrackerKeepsItsOwnAnswer)
{
    FaceTracker other{scheduler};
    tracker.putDetection(at(100, 100, 50));
    other.putDetection(at(900, 500, 60));
    ObjectDetection const* mine = tracker.getFaceDetectionAtPosition(PixelPosition(110, 100), 3.0f);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(other.getFaceDetectionAtPosition(PixelPosition(900, 510), 3.0f), nullptr);
    EXPECT_EQ(mine->getPosition(), PixelPosition(100, 100));
}

TEST_F(FaceTrackerTest, DetectionsFiveSecondsOldAreRemoved)
{
    tracker.putDetection(at(100, 100, 50));
    advance(1ms);
    tracker.putDetection(at(500, 100, 50));
    advance(4999ms);
    tracker.removeOldFaces();
    ASSERT_EQ(tracker.size(), 1u);
    std::vector<ObjectDetection> all;
    tracker.getAllFaces(all);
    EXPECT_EQ(all[0].getPosition(), PixelPosition(500, 100));
    tracker.clear();
    EXPECT_EQ(tracker.size(), 0u);
}

} // namespace
} // namespace director::detail
