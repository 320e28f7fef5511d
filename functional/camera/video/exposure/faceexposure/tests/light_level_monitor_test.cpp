#include "faceexposure/light_level_monitor.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Values = LightLevelMonitor::Values;

Values filled(float value)
{
    Values v;
    v.fill(value);
    return v;
}

LightLevelMonitor::LightLevel snapshot(const Values& values)
{
    LightLevelMonitor::LightLevel level;
    level.values = values;
    level.time = 1;
    return level;
}

TEST(LightLevelMonitor, ChangeTestIgnoresBrighterBrightBlocksAndWantsMostBlocksChanged)
{
    LightLevelMonitor m;
    struct Case {
        const char* name;
        float before;
        float after;
        int blocks; // blocks that take `after`, the rest stay at 50
        bool changed;
    };
    const Case cases[] = {
        {"bright block brighter is ignored", 80, 95, 16, true /* no block considered */},
        {"bright block darker by 25 %", 80, 60, 16, true},
        {"small change", 50, 55, 16, false},
        {"eight of sixteen", 50, 20, 8, false},
        {"ten of sixteen", 50, 20, 10, true},
    };
    for (const Case& c : cases) {
        Values a = filled(50);
        Values b = filled(50);
        for (int i = 0; i < c.blocks; ++i) {
            a[static_cast<size_t>(i)] = c.before;
            b[static_cast<size_t>(i)] = c.after;
        }
        EXPECT_EQ(m.isChanged(b, snapshot(a)), c.changed) << c.name;
    }

    // Thirteen bright blocks grew brighter: with three left, any step counts.
    Values a = filled(80);
    Values b = filled(90);
    for (int i = 0; i < 3; ++i)
        a[static_cast<size_t>(i)] = b[static_cast<size_t>(i)] = 30;
    EXPECT_TRUE(m.isChanged(b, snapshot(a)));
    // A block dark in the snapshot does not divide by zero.
    EXPECT_FALSE(m.isChanged(filled(0), snapshot(filled(0))));
    EXPECT_TRUE(m.isChanged(filled(5), snapshot(filled(0))));
}

// Feeds `values` for steps [from, to), stopping after the first report;
// returns the steps that reported.
std::vector<unsigned> feed(LightLevelMonitor& m, const Values& values, unsigned from, unsigned to)
{
    std::vector<unsigned> reports;
    for (unsigned step = from; step < to; ++step)
        if (m.update(values, step, 60)) {
            reports.push_back(step);
            break;
        }
    return reports;
}

TEST(LightLevelMonitor, ReportsALastingChangeOnceAndIgnoresAFlicker)
{
    std::vector<std::string> lines;
    LightLevelMonitor m([&](const char* line) { lines.emplace_back(line); });
    EXPECT_TRUE(feed(m, filled(50), 1, 400).empty());
    EXPECT_TRUE(lines.empty());

    // A few dark frames over a snapshot comparison (every 60 steps from the
    // end of start-up at 99) start counting and count back down.
    EXPECT_TRUE(feed(m, filled(10), 397, 402).empty());
    EXPECT_TRUE(feed(m, filled(50), 402, 1000).empty());
    EXPECT_FALSE(lines.empty());

    const std::vector<unsigned> reports = feed(m, filled(10), 1000, 1400);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_GE(reports[0], 1000u + 120u);
    EXPECT_LE(reports[0], 1000u + 60u + 121u);
    EXPECT_EQ(lines.back(), "AE: Light Change detected for 1s, counter=121");
    for (const auto& level : m.levels()) {
        EXPECT_EQ(level.time, 0u);
        EXPECT_EQ(level.counter, 0u);
    }
}

TEST(LightLevelMonitor, NothingIsReportedDuringStartUp)
{
    LightLevelMonitor m;
    EXPECT_TRUE(m.isStartup(99));
    EXPECT_TRUE(feed(m, filled(50), 1, 50).empty());
    EXPECT_TRUE(feed(m, filled(5), 50, 100).empty());
    EXPECT_FALSE(m.isStartup(100));
    m.reset();
    EXPECT_TRUE(m.isStartup(500));
}

} // namespace
