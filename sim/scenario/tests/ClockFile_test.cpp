/*
 * Checks how a scenario's start is read from a one-line text file and turned into elapsed seconds.
 * The first test hands literal text to the parser; the second rewrites a file under a live clock
 * object, so what each query gives depends on what was written before it. The real clock runs on
 * meanwhile, so a started scenario is checked against a lower bound.
 */
#include "scenario/ClockFile.h"

#include <string>

#include <gtest/gtest.h>

#include "testsupport/temp_dir.h"

namespace {

TEST(ClockFile, TakesOnlyOneWholeLineOfTheRun)
{
    // A line passes with a closing newline and three fields: a time of day and two finite numbers,
    // neither below zero. The last number is the result.
    const struct {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"09:14:03.512 25 1052.93\n", 1052.93},
        {"23:59:59.999999999 0 0\n", 0.0},
        {"", std::nullopt},
        {"09:14:03.512 25 1052.93", std::nullopt},
        {"09:14:03.512 25\n", std::nullopt},
        {"09:14:03.512 25 1052.93 7\n", std::nullopt},
        {"09:14:03.512 25 1052.93\n7\n", std::nullopt},
        {"09:14:03.512 25 -1\n", std::nullopt},
        {"09:14:03.512 -25 1052.93\n", std::nullopt},
        {"09:14:03.512 25 nan\n", std::nullopt},
        {"09:14:03.512 25 inf\n", std::nullopt},
        {"09:14:03.512 25 soon\n", std::nullopt},
        {"25:14:03.512 25 1052.93\n", std::nullopt},
        {"noon 25 1052.93\n", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scenario::ClockFile::parse(c.text), c.seconds) << c.text;
}

TEST(ClockFile, HoldsTheScenarioAtItsStartUntilTheFileGivesOne)
{
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/scenario-start";
    scenario::ClockFile clock(path);
    // The file does not exist yet, which counts as not started rather than as an error.
    EXPECT_EQ(clock.elapsed(), 0);
    testsupport::write_file(path, "half past\n");
    EXPECT_EQ(clock.elapsed(), 0);
    // A start still to come holds it too.
    testsupport::write_file(path, "10:00:00.000 0 " + std::to_string(scenario::ClockFile::now() + 3600) + "\n");
    EXPECT_EQ(clock.elapsed(), 0);

    scenario::ClockFile started(path + "2");
    testsupport::write_file(path + "2", "10:00:00.000 0 " + std::to_string(scenario::ClockFile::now() - 5) + "\n");
    EXPECT_GE(started.elapsed(), 5);
    // Once taken, the start stays, whatever becomes of the file.
    testsupport::write_file(path + "2", "10:00:00.000 0 " + std::to_string(scenario::ClockFile::now() + 3600) + "\n");
    // Reading the file again would meet a start an hour ahead and give 0, as it did for the first
    // clock.
    EXPECT_GE(started.elapsed(), 5);
}

} // namespace
