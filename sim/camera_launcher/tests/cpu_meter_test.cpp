/*
 * Checks how CPU time is read from the kernel's stat files, first the line parser alone and then
 * the meter over a made-up task directory. The fixture writes one stat file per thread. Ticks are
 * running totals, so a test lets CPU time pass by rewriting a file with a larger number between
 * two samples. The sample times are arguments, so no test waits on a real clock.
 */
#include "camera_launcher/cpu_meter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "testsupport/temp_dir.h"

namespace {

using camera_launcher::parse_task_stat;

// A stat line as the kernel writes it, with `utime` and `stime` in ticks.
std::string stat_line(int tid, const std::string& name, int utime, int stime)
{
    // Eleven filler fields stand between the name and utime, which puts utime and stime at fields
    // 14 and 15 as in a real stat line.
    return std::to_string(tid) + " (" + name + ") S 1 1 1 0 -1 4194368 100 0 0 0 " + std::to_string(utime) + " " +
           std::to_string(stime) + " 0 0 20 0 12 0 100 0 0\n";
}

TEST(CpuMeterParse, TakesTheNameUpToTheLastParenthesisAndAddsUserAndSystemTime)
{
    struct Case {
        std::string text;
        bool ok;
        std::string name;
        double seconds;
    } cases[] = {
        {stat_line(12, "camera-sim", 250, 50), true, "camera-sim", 3.0},
        {stat_line(13, "OSD manager", 7, 3), true, "OSD manager", 0.1},
        // A name may hold what looks like the end of the name.
        {stat_line(14, "a) S 1 2 (b", 100, 0), true, "a) S 1 2 (b", 1.0},
        {"15 (cut) S 1 1 1 0 -1 4194368 100 0 0 0 9", false, "", 0},
        {"16 (bad) S 1 1 1 0 -1 4194368 100 0 0 0 x 4 0", false, "", 0},
        {"17 no name at all", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string name = "unchanged";
        double seconds = -1;
        // With 100 ticks a second, 250 user and 50 system ticks make 3.0 s. The refused lines end
        // before stime, hold a letter where utime belongs, have no parentheses, or are empty.
        EXPECT_EQ(parse_task_stat(c.text, 100, name, seconds), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(name, c.name);
            EXPECT_DOUBLE_EQ(seconds, c.seconds) << c.text;
        }
    }
}

class CpuMeterTest : public ::testing::Test {
protected:
    void task(int tid, const std::string& name, int ticks)
    {
        // The meter reads ticks at the machine's rate.
        testsupport::write_file(dir / ("task/" + std::to_string(tid) + "/stat"), stat_line(tid, name, ticks, 0));
    }
    void end(int tid) { std::filesystem::remove_all(dir / ("task/" + std::to_string(tid))); }
    double seconds(int ticks) const { return ticks / static_cast<double>(sysconf(_SC_CLK_TCK)); }

    testsupport::TempDir dir;
    bool ready = false;
};

TEST_F(CpuMeterTest, CountsTheApplicationsThreadsApartFromTheSimulatorsAndKeepsThoseThatEnded)
{
    camera_launcher::CpuMeter meter(
        nullptr, [this] { return ready; }, dir / "task");
    task(100, "camera-sim", 10);
    task(101, "sim-board", 500);
    task(102, "CurlEngine", 4);
    // The threads not named "sim-" add up to 10 + 4 = 14 ticks; sim-board's 500 are counted apart.
    meter.sample(1);
    EXPECT_DOUBLE_EQ(meter.application_seconds(), seconds(14));
    EXPECT_DOUBLE_EQ(meter.simulator_seconds(), seconds(500));

    // An application thread ends; what it used until the last reading stays.
    end(102);
    task(103, "sim-timeline", 30);
    task(100, "camera-sim", 20);
    // Application: 20 ticks now plus the 4 kept from the ended thread make 24. Simulator: 500 plus
    // the new thread's 30 make 530.
    meter.sample(2);
    EXPECT_DOUBLE_EQ(meter.application_seconds(), seconds(24));
    EXPECT_DOUBLE_EQ(meter.simulator_seconds(), seconds(530));
}

TEST_F(CpuMeterTest, TheSummaryCountsFromTheSecondTheCameraWasReady)
{
    const std::string report = dir / "cpu.txt";
    std::FILE* out = std::fopen(report.c_str(), "w");
    ASSERT_NE(out, nullptr);
    {
        // An inner block ends the meter's life before the stream it writes to is closed.
        camera_launcher::CpuMeter meter(
            out, [this] { return ready; }, dir / "task");
        task(100, "camera-sim", 400);
        task(101, "sim-board", 100);
        meter.sample(1);
        ready = true;
        // This first sample after ready is the baseline, so the 400 and 100 ticks used before it
        // stay out of the percentages.
        meter.sample(2);
        // Ten seconds at a quarter of a core, the simulator at a tenth.
        const int tick_rate = static_cast<int>(sysconf(_SC_CLK_TCK));
        task(100, "camera-sim", 400 + 10 * tick_rate / 4);
        task(101, "sim-board", 100 + tick_rate);
        // From 2 to 12 is 10 s; 2.5 s of CPU time in it is 25 %, and 1 s is 10 %.
        meter.sample(12);
        meter.stop();
    }
    std::fclose(out);
    const std::string text = testsupport::read_file(report);
    EXPECT_NE(text.find("(starting)"), std::string::npos) << text;
    EXPECT_NE(text.find("cpu: application 25.00 % of a core over 10 s from ready (simulator 10.00 %)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("cpu:   camera-sim       25.00 %"), std::string::npos) << text;
}

} // namespace
