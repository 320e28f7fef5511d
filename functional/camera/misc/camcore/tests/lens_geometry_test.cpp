#include "camcore/LensGeometry.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "director/ProductProfiles.h"

namespace {

director::CameraTraits const& camera(char id)
{
    return director::korvaneConfig().getCameraById(id);
}

TEST(LensGeometry, LettersAndSensorsConvertBothWaysAndAnythingElseAborts)
{
    const char letters[] = {'W', 'R', 'C', 'L'};
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(lensForSensor(s), letters[s]);
        EXPECT_EQ(sensorForLens(letters[s]), s);
    }
    EXPECT_DEATH(sensorForLens('X'), "");
    EXPECT_DEATH(lensForSensor(-1), "");
    EXPECT_DEATH(lensForSensor(4), "");
    EXPECT_EQ(invalidVWinPos(), (std::map<char, int>{{'C', -1}, {'L', -1}, {'R', -1}, {'W', -1}}));
}

TEST(LensGeometry, TheReadOutWindowMovesTheGridRowsOfTheTeleLensesOnly)
{
    EXPECT_EQ(centralLineOnActiveSensorArea(0), 1458);
    EXPECT_EQ(centralLineOnActiveSensorArea(100), 1658);
    director::CameraTraits const& tele = camera('C');
    const float aspect = tele.sensorAspectRatio();
    // The window centred on the sensor puts the sensor's centre mid-grid.
    const int centred = (tele.yResolution() / 2 - 1458) / 2;
    EXPECT_NEAR(offsetActiveSensorArea('C', tele, centred), 0.0f, 1e-6);
    for (int v : {0, 100, 243, 486}) {
        const float offset = sensorLineToCropPos(2 * v + 1458, aspect, tele.yResolution());
        EXPECT_FLOAT_EQ(offsetActiveSensorArea('C', tele, v), offset);
        const director::PixelPosition cell = convertToGridPosition('C', tele, {0.0f, 0.0f}, 45, 78, v);
        EXPECT_EQ(cell.x, 39);
        EXPECT_EQ(cell.y, static_cast<int>((45 - offset * 78) * 0.5f)) << v;
        EXPECT_EQ(offsetActiveSensorArea('W', camera('W'), v), 0.0f);
    }
    // Moving the window down moves the same sensor position up in the grid.
    EXPECT_GT(convertToGridPosition('C', tele, {0.0f, 0.0f}, 45, 78, 100).y,
              convertToGridPosition('C', tele, {0.0f, 0.0f}, 45, 78, 300).y);
}

TEST(LensGeometry, AreasBecomeGridSectionsClampedToTheGrid)
{
    director::CameraTraits const& wide = camera('W');
    const float bottom = 1.0f / wide.sensorAspectRatio();
    for (int v : {-1, 0, 300}) {
        const grid_section whole =
            convertToGridSection(wide, director::SensorArea({-1.0f, -bottom}, {1.0f, bottom}), v);
        EXPECT_EQ(whole.x, 0);
        EXPECT_EQ(whole.width, 78); // x = 1 is column 78, clamped to 77
        EXPECT_EQ(whole.y, 0);
        EXPECT_EQ(whole.height, 45);
    }
    const grid_section centre = convertToGridSection(wide, director::SensorArea({-0.1f, -0.1f}, {0.1f, 0.1f}), 0);
    EXPECT_EQ(centre.x, 35);
    EXPECT_EQ(centre.width, 42 - 35 + 1);
    EXPECT_EQ(centre.y, 18);
    EXPECT_EQ(centre.height, 26 - 18 + 1);
    EXPECT_EQ(clamp({-3, 50}, 45, 78), (director::PixelPosition{0, 44}));
    // Corners that cross come back as they are.
    const grid_section crossed = convertToGridSection(wide, director::SensorArea({0.5f, 0.0f}, {-0.5f, 0.1f}), 0);
    EXPECT_LE(crossed.width, 0);
}

TEST(LensGeometry, PositionsThatAreNotNumbersOrInfiniteLandOnTheBorderWithoutUndefinedConversions)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    director::CameraTraits const& tele = camera('L');
    EXPECT_EQ(convertToGridPosition('L', tele, {nan, nan}, 45, 78, 243), (director::PixelPosition{0, 0}));
    EXPECT_EQ(convertToGridPosition('L', tele, {-inf, inf}, 45, 78, 243),
              (director::PixelPosition{std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}));
    EXPECT_EQ(convertToGridPosition('L', tele, {3e9f, -3e9f}, 45, 78, 243),
              (director::PixelPosition{std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}));
    const grid_section empty = convertToGridSection(tele, director::EMPTY_CROP, 243);
    EXPECT_EQ(empty.x, 77);
    EXPECT_EQ(empty.y, 44);
    EXPECT_EQ(empty.width, -76);
    EXPECT_EQ(empty.height, -43);
    EXPECT_EQ(saturatingInt(-0.9), 0);
    EXPECT_EQ(saturatingInt(2.9), 2);
}

} // namespace
