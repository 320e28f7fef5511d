#include "faceexposure/MotionMap.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Stats = std::vector<float>;

// Steady steps until the map has a reference of `stats`.
void settle(MotionMap& m, const Stats& stats)
{
    for (int i = 0; i < 60; ++i)
        m.update(stats.data(), false);
    ASSERT_TRUE(m.validReference());
}

// A picture area that changes at every map update: rows 18..29, columns
// 35..44 alternate between two levels.
Stats frame(int phase)
{
    Stats s(AE_STATISTICS_SIZE, 30.0f);
    for (int y = 18; y < 30; ++y)
        for (int x = 35; x < 45; ++x)
            s[static_cast<size_t>(y * 78 + x)] = phase % 2 ? 40.0f : 35.0f;
    return s;
}

TEST(MotionMap, FacesOnAMovingAreaAreToldFromStillFaces)
{
    MotionMap m;
    const Stats still = frame(0);
    EXPECT_FALSE(m.hasMotion(0, 0, 0.1f));
    settle(m, still);
    // Each map update (every 31 steps) sees the area differ from the reference.
    for (int i = 0; i < 31 * 6; ++i)
        m.update(frame(1).data(), false);
    EXPECT_GT(m.motionCount(40, 24), 3);
    EXPECT_EQ(m.motionCount(10, 10), 0);
    EXPECT_TRUE(m.hasMotion(0, 0, 0.1f));
    EXPECT_FALSE(m.hasMotion(-0.7f, -0.3f, 0.1f));
    // A face record from outside the image is never accepted.
    EXPECT_FALSE(m.hasMotion(3.0f, 0, 0.1f));
    EXPECT_FALSE(m.hasMotion(0, 0, -0.1f));

    // An adjustment of the wide sensor drops the reference.
    m.update(still.data(), true);
    EXPECT_FALSE(m.hasMotion(0, 0, 0.1f));
}

TEST(MotionMap, FaceBoxReachesThreeRowsBelowAndNeedsAThirdMoving)
{
    MotionMap m;
    std::vector<std::string> lines;
    m.setDebug([&](int level, const char* text) {
        if (level == 5)
            lines.emplace_back(text);
    });
    settle(m, frame(0));
    m.hasMotion(0, 0, 0.1f);
    ASSERT_EQ(lines.size(), 1u);
    // Columns 37..40, rows 20..26.
    EXPECT_EQ(lines[0], "Checking face: x=39 y=23 nb=28 motion=0 accepted=false\n");
}

TEST(MotionMap, BrightCellsAndOnePercentAreNoChange)
{
    MotionMap m;
    Stats ref(AE_STATISTICS_SIZE, 50.0f);
    for (size_t i = 0; i < 78; ++i)
        ref[i] = 80.0f;
    for (size_t i = 78; i < 156; ++i)
        ref[i] = 25.0f;
    settle(m, ref);
    Stats next = ref;
    for (size_t i = 0; i < 78; ++i)
        next[i] = 10.0f; // bright in the reference, dark now: a change
    for (size_t i = 78; i < 156; ++i)
        next[i] = 25.25f; // exactly 1 %
    for (size_t i = 156; i < 234; ++i)
        next[i] = 75.0f; // brighter than 70 % now
    for (int i = 0; i < 31 * 5; ++i)
        m.update(next.data(), false);
    EXPECT_EQ(m.motionCount(5, 0), 5);
    EXPECT_EQ(m.motionCount(5, 1), 0);
    EXPECT_EQ(m.motionCount(5, 2), 0);
}

TEST(MotionMap, CountsRiseToAHundredAndFallByOnePerUpdate)
{
    MotionMap m;
    const Stats ref = frame(0);
    settle(m, ref);
    int updates = 0;
    // Stay within one reference (600 steps) per round; keep fresh motion.
    while (m.motionCount(40, 24) < 100 && updates < 200) {
        for (int i = 0; i < 31; ++i)
            m.update(frame(1).data(), false);
        ++updates;
        if (!m.validReference() || updates % 15 == 0) {
            // A new reference: the moving area must differ from it again.
            for (int i = 0; i < 60; ++i)
                m.update(ref.data(), i == 0);
            for (int i = 0; i < 60; ++i)
                m.update(ref.data(), false);
        }
    }
    EXPECT_EQ(m.motionCount(40, 24), 100);
    m.updateMap(ref.data());
    EXPECT_EQ(m.motionCount(40, 24), 99);
}

} // namespace
