#include "focus_common/DirPeakInfo.h"

#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "focus_common/focus_logger.h"
#include "testsupport/sysroot_fixture.h"

namespace {

TEST(CircularBuffer, KeepsTheNewestAndRefusesToReadPastThem)
{
    CircularBuffer<int> b(50);
    EXPECT_THROW(b.peek(0), std::length_error);
    for (int i = 1; i <= 51; ++i)
        b.push(i);
    EXPECT_EQ(b.size(), 50u);
    EXPECT_EQ(b.peek(0), 51);
    EXPECT_EQ(b.peek(49), 2);
    EXPECT_THROW(b.peek(50), std::length_error);
    b.clear();
    b.push(7);
    EXPECT_EQ(b.peek(0), 7);
    EXPECT_THROW(b.peek(1), std::length_error);
}

TEST(ContrastSamples, AssignmentCopiesTheWholeHistory)
{
    ContrastSamples a(2), b(2);
    const uint32_t v1[] = {1, 2}, v2[] = {3, 4};
    a.add(100, v1);
    a.add(101, v2);
    b.add(90, v1);
    b = a;
    ASSERT_EQ(b.positions.size(), 2u);
    EXPECT_EQ(b.positions.peek(0), 101);
    EXPECT_EQ(b.regions[1].peek(1), 2u);
    b = b;
    EXPECT_EQ(b.positions.size(), 2u);
}

class PeakTracking : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_.mkdir("/tmp");
        focus_logger_debug_print_set_level(3);
        focus_logger_debug_log_to_file_start();
    }
    void TearDown() override
    {
        focus_logger_debug_log_to_file_stop();
        focus_logger_debug_print_set_level(0);
    }
    std::string log()
    {
        focus_logger_debug_log_to_file_stop();
        return root_.read("/tmp/focus.log");
    }
    // Feeds the tracker one sample per position; region 0 follows `values`,
    // the global region the same.
    static void feed(PeakInfo& info, ContrastSamples& samples, const std::vector<double>& positions,
                     const std::vector<uint32_t>& values)
    {
        for (size_t i = 0; i < positions.size(); ++i) {
            const uint32_t v[] = {values[i], values[i]};
            samples.add(positions[i], v);
            info.update(samples);
        }
    }
    static std::vector<double> from(double start, size_t n, double step = 1)
    {
        std::vector<double> p;
        for (size_t i = 0; i < n; ++i)
            p.push_back(start + step * static_cast<double>(i));
        return p;
    }

    testsupport::TempSysroot root_;
};

TEST_F(PeakTracking, ClassifiesTheShapeOfEachCurve)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> values;
        PeakState expected;
    };
    // Peak values near 1000: d = 31.
    const Case cases[] = {
        {"six up, six down", {700, 760, 820, 880, 940, 1000, 940, 880, 820, 760, 700, 640}, PEAK_FOUND},
        {"up and down steeply", {500, 800, 1000, 800, 500}, PEAK_FOUND},
        {"found stays found whatever follows", {500, 800, 1000, 800, 500, 900, 1500, 2000}, PEAK_FOUND},
        {"two falls with no rise before", {1000, 980, 960}, PEAK_PASSED},
        {"rising only", {500, 600, 700, 800}, PEAK_EXPECTED_STILL_RISING},
        {"rising, then a small dip", {500, 600, 700, 800, 790}, PEAK_EXPECTED},
        {"a little rise", {1000, 1010, 1020}, PEAK_MAYBE_EXPECTED},
        {"flat", {1000, 1000, 1000, 1000, 1000}, PEAK_UNKNOWN},
        {"one sample", {1000}, PEAK_UNKNOWN},
        // Two rises in a row end the fall, and the older one starts the rise:
        // no fall is left, the curve is still rising.
        {"two rises end the fall", {1000, 1000, 800, 820, 840}, PEAK_EXPECTED_STILL_RISING},
    };
    for (const Case& c : cases) {
        PeakInfo info(2);
        ContrastSamples samples(2);
        feed(info, samples, from(100, c.values.size()), c.values);
        EXPECT_STREQ(peakStateName(info.regions[0].state), peakStateName(c.expected)) << c.what;
    }
}

TEST_F(PeakTracking, InterpolatesThePeakAndFindsTheNearest)
{
    PeakInfo info(3);
    ContrastSamples samples(3);
    // Region 0 peaks at 110, region 1 at 106; the global region (2) at 104
    // but it counts only once enabled.
    for (double p : from(100, 16)) {
        const uint32_t v[] = {static_cast<uint32_t>(2000 - 5 * (p - 110) * (p - 110)),
                              static_cast<uint32_t>(2000 - 5 * (p - 106) * (p - 106)),
                              static_cast<uint32_t>(2000 - 5 * (p - 104) * (p - 104))};
        samples.add(p, v);
        info.update(samples);
    }
    for (unsigned r = 0; r < 3; ++r)
        ASSERT_EQ(info.regions[r].state, PEAK_FOUND) << r;
    EXPECT_DOUBLE_EQ(info.interpolatePeak(info.regions[0]), 110);
    EXPECT_DOUBLE_EQ(info.findNearestPeak(), 106);
    info.useGlobalRegion = true;
    EXPECT_DOUBLE_EQ(info.findNearestPeak(), 104);
    info.activeRegions[2] = false;
    info.activeRegions[1] = false;
    EXPECT_DOUBLE_EQ(info.findNearestPeak(), 110);
    EXPECT_NE(log().find("Found nearest peak pos 106.0, region: 0, 1, \n"), std::string::npos);

    RegionPeak peak;
    peak.beforePos = 10, peak.peakPos = 11, peak.afterPos = 12;
    peak.beforeValue = 1, peak.peakValue = 2, peak.afterValue = 1;
    EXPECT_DOUBLE_EQ(info.interpolatePeak(peak), 11);
    peak.beforePos = 11;
    EXPECT_EQ(info.interpolatePeak(peak), -1);
    peak.beforePos = 10, peak.afterValue = 3, peak.beforeValue = 1, peak.peakValue = 2; // collinear
    EXPECT_EQ(info.interpolatePeak(peak), -1);
}

TEST_F(PeakTracking, NothingFoundIsMinusOne)
{
    PeakInfo info(2);
    EXPECT_EQ(info.findNearestPeak(), -1);
    char expected[400];
    std::snprintf(expected, sizeof expected, "Found nearest peak pos %3.1f, \n", DBL_MAX);
    EXPECT_NE(log().find(expected), std::string::npos);
}

TEST_F(PeakTracking, AMotorMovedBySomebodyElseResetsTheTracker)
{
    PeakInfo info(2);
    ContrastSamples samples(2);
    feed(info, samples, {100, 100, 101}, {10, 20, 30});
    EXPECT_EQ(log().find("Unexpected change"), std::string::npos);
    EXPECT_EQ(info.regions[0].peakValue, 30u);

    focus_logger_debug_log_to_file_start();
    PeakInfo moved(2);
    ContrastSamples history(2);
    feed(moved, history, {100, 101, 100}, {10, 20, 30});
    const std::string text = log();
    EXPECT_NE(text.find("Autofocus: Unexpected change in search direction. May be caused by manual move of focus "
                        "motor.\nframe=Unknown, size()=3, pos=100.0,101.0,100.0, \nPeak Info reset!\n"),
              std::string::npos)
        << text;
    // Tracking goes on from the reset records.
    EXPECT_EQ(moved.regions[0].peakValue, 30u);
    EXPECT_TRUE(moved.regions[0].roc.size() == 1);
}

TEST_F(PeakTracking, ALongReversedHistoryIsCutInItsText)
{
    PeakInfo info(2);
    ContrastSamples samples(2);
    std::vector<double> positions = from(100000, 40);
    positions.push_back(1);
    feed(info, samples, positions, std::vector<uint32_t>(positions.size(), 5));
    const std::string text = log();
    const size_t at = text.find("pos=");
    ASSERT_NE(at, std::string::npos);
    const std::string listed = text.substr(at + 4, text.find('\n', at) - at - 4);
    EXPECT_EQ(listed.size(), 199u);
    EXPECT_EQ(listed.rfind("1.0,100039.0,", 0), 0u);
    EXPECT_NE(listed.back(), ' ');
}

} // namespace
