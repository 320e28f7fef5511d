/*
 * Checks when a person's recorded regions count as still for the wide camera. The verdict needs a
 * full window of twenty regions whose distance, size and place stay within limits, so the tests
 * feed one list of regions per update and ask before and after the window fills. The limits are
 * pinned by pairs of cases, one just inside and one outside.
 */
#include "camcore/RoiHistory.h"

#include <vector>

#include <gtest/gtest.h>

#include "director/ProductProfiles.h"

namespace {

director::CameraTraits const& wide()
{
    return director::korvaneConfig().getPrimaryCamera();
}

// A person's box `size` degrees wide, 1.5 times as high, centred at the
// azimuth, `distance` metres away.
director::RegionOfInterest person(int id, float azimuth, float distance, float size = 6.0f)
{
    return {director::StandardCoordinate(azimuth + size / 2, 1.5f * size / 2, distance),
            director::StandardCoordinate(azimuth - size / 2, -1.5f * size / 2, distance),
            false,
            true,
            false,
            "",
            "",
            id,
            0};
}

void feed(RoiHistory& history, std::vector<director::RegionOfInterest> const& rois, int times = 1)
{
    for (int i = 0; i < times; ++i)
        history.update(rois);
}

TEST(RoiHistory, APersonIsJudgedOnlyOverAFullWindow)
{
    RoiHistory history(20);
    EXPECT_FALSE(history.isRoiStable(7, wide()));
    feed(history, {person(7, 0.0f, 2.0f)}, 19);
    EXPECT_FALSE(history.isRoiStable(7, wide()));
    feed(history, {person(7, 0.0f, 2.0f)});
    EXPECT_TRUE(history.isRoiStable(7, wide()));
    // Still at zero distance: 0 / 0 is no ratio.
    RoiHistory zero(20);
    feed(zero, {person(1, 0.0f, 0.0f)}, 20);
    EXPECT_FALSE(zero.isRoiStable(1, wide()));
}

TEST(RoiHistory, DistanceSizeAndPlaceMustStayWithinTheirLimits)
{
    const float w = [] {
        // The width is taken on the sensor, not in degrees, because the shifts below are shares of
        // it.
        const director::SensorArea a = person(0, 0.0f, 2.0f).toSensorArea(wide());
        return a.width();
    }();
    ASSERT_GT(w, 0.0f);
    // The azimuth that moves the person's centre by `share` of their width.
    auto shifted = [&](float share) {
        // Bisection between 0 and 30 degrees: lo rises while the shift is still too small, so it
        // ends just at the wanted share without the projection being inverted.
        float lo = 0.0f, hi = 30.0f;
        for (int i = 0; i < 60; ++i) {
            const float mid = (lo + hi) / 2;
            // Azimuth grows to the left, so the centre moves to a smaller x and this difference is
            // positive.
            const float dx = person(0, 0.0f, 2.0f).toSensorArea(wide()).centerX() -
                             person(0, mid, 2.0f).toSensorArea(wide()).centerX();
            (dx < share * w ? lo : hi) = mid;
        }
        return lo;
    };
    // The distance limit lies between 2.0 / 2.2 = 0.91, which passes, and 2.0 / 2.3 = 0.87, which
    // does not. Boxes 6 and 7 degrees wide still match, 6 and 8 do not.
    const struct Case {
        const char* what;
        director::RegionOfInterest last;
        bool stable;
    } cases[] = {
        {"nearer by 2.0 / 2.2", person(0, 0.0f, 2.2f), true},
        {"nearer by 2.0 / 2.3", person(0, 0.0f, 2.3f), false},
        {"a little larger", person(0, 0.0f, 2.0f, 7.0f), true},
        {"much larger", person(0, 0.0f, 2.0f, 8.0f), false},
        {"moved by nearly their width", person(0, shifted(0.95f), 2.0f), true},
        {"moved by more than their width", person(0, shifted(1.1f), 2.0f), false},
    };
    for (const Case& c : cases) {
        RoiHistory history(20);
        // Nineteen equal regions and one other fill the window exactly, so the verdict depends on
        // the last one alone.
        feed(history, {person(0, 0.0f, 2.0f)}, 19);
        feed(history, {c.last});
        EXPECT_EQ(history.isRoiStable(0, wide()), c.stable) << c.what;
    }
}

TEST(RoiHistory, OnlyTheNewestRegionsCountAndAPersonWhoLeftStartsAfresh)
{
    RoiHistory history(20);
    // With the twenty that follow, 25 regions are fed, so the five at 10 degrees must have been
    // pushed out.
    feed(history, {person(3, 10.0f, 2.0f), person(4, -10.0f, 3.0f)}, 5);
    feed(history, {person(3, 0.0f, 2.0f), person(4, -10.0f, 3.0f)}, 20);
    EXPECT_TRUE(history.isRoiStable(3, wide())); // the old place fell out
    EXPECT_TRUE(history.isRoiStable(4, wide()));
    // 4 leaves for one update and comes back: the old list would make its
    // first return stable at once.
    feed(history, {person(3, 0.0f, 2.0f)});
    feed(history, {person(3, 0.0f, 2.0f), person(4, -10.0f, 3.0f)});
    EXPECT_FALSE(history.isRoiStable(4, wide()));
    // Together with the update of the return this makes twenty again, a full window since coming
    // back.
    feed(history, {person(3, 0.0f, 2.0f), person(4, -10.0f, 3.0f)}, 19);
    EXPECT_TRUE(history.isRoiStable(4, wide()));
}

} // namespace
