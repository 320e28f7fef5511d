#include "focus_korvane/focus_sweep.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "focus_board.h"

namespace {

class FocusSweepTool : public focustest::FocusBoardTest {
protected:
    std::string file() { return boardtest::shared_sysroot().read("/tmp/sweep.dat"); }
    std::vector<std::string> lines()
    {
        std::vector<std::string> out;
        std::istringstream in(file());
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    static size_t commas(const std::string& line)
    {
        return static_cast<size_t>(std::count(line.begin(), line.end(), ','));
    }
};

TEST_F(FocusSweepTool, SummaryWritesOneLineAPositionAscendingOnly)
{
    const struct {
        SweepDirection direction;
        int iterations;
        int result;
        size_t dataLines;
        bool reversedLine;
    } cases[] = {
        {SweepDirection::Far, 1, 1, 35, false},
        {SweepDirection::Far, 2, 1, 70, false},
        {SweepDirection::Near, 1, -1, 0, true},
        {SweepDirection::Both, 1, -1, 35, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.direction) * 10 + c.iterations);
        EXPECT_EQ(focus_korvane_sweep_sum(SweepConfig{c.direction, 0, c.iterations, 93, 127}), c.result);
        const std::vector<std::string> text = lines();
        size_t data = 0;
        for (const std::string& line : text)
            if (line.rfind("      9", 0) == 0 || line.rfind("     1", 0) == 0) {
                ++data;
                EXPECT_EQ(commas(line), 9u) << line;
            }
        EXPECT_EQ(data, c.dataLines);
        ASSERT_FALSE(text.empty());
        if (c.reversedLine)
            EXPECT_EQ(text.back(), "currently not supporting reversed direction, 127>93");
        else
            EXPECT_EQ(text.back().substr(0, 10), "     127, ");
        if (c.dataLines > 0) {
            EXPECT_EQ(text[0], "        Lens 0 (W)         Lens 1 (R)         Lens 2 (C)         Lens 3 (L)      ");
            EXPECT_EQ(text[1], "fpos    , LR1     ,HR1     , LR2     ,HR2     , LR3     ,HR3     , LR4     ,HR4,    ");
            EXPECT_EQ(text[2].substr(0, 10), "      93, ");
        }
    }
    step_frames(1); // the last move was not waited for
    EXPECT_EQ(motor(0), 127);
}

TEST_F(FocusSweepTool, DetailedSweepWritesEveryCellOfEveryLensInVisitingOrder)
{
    ASSERT_EQ(focus_korvane_sweep_all(SweepConfig{SweepDirection::Near, 0, 1, 100, 102}), 1);
    const std::vector<std::string> text = lines();
    ASSERT_EQ(text.size(), 12u);
    const char* const order[] = {"     102,", "     101,", "     100,"};
    for (size_t i = 0; i < text.size(); ++i) {
        EXPECT_EQ(text[i].substr(0, 9), order[i / 4]) << i;
        EXPECT_EQ(commas(text[i]), 1u + 2 * 3510) << i;
    }
    // The room is lit: focus and exposure values are there.
    EXPECT_NE(text[0].find_first_of("123456789", 9), std::string::npos);
    step_frames(1);
    EXPECT_EQ(motor(2), 100);
}

TEST_F(FocusSweepTool, TheFileIsPrivateAndNeverWrittenThroughALink)
{
    auto& root = boardtest::shared_sysroot();
    ::unlink(root.path("/tmp/sweep.dat").c_str());
    ASSERT_EQ(focus_korvane_sweep_sum(SweepConfig{SweepDirection::Far, 0, 1, 120, 121}), 1);
    struct stat st {};
    ASSERT_EQ(::stat(root.path("/tmp/sweep.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ::unlink(root.path("/tmp/sweep.dat").c_str());
    root.write("/tmp/victim", "keep me");
    ASSERT_EQ(::symlink(root.path("/tmp/victim").c_str(), root.path("/tmp/sweep.dat").c_str()), 0);
    EXPECT_EQ(focus_korvane_sweep_sum(SweepConfig{SweepDirection::Far, 0, 1, 120, 121}), -1);
    EXPECT_EQ(root.read("/tmp/victim"), "keep me");
    ::unlink(root.path("/tmp/sweep.dat").c_str());
}

} // namespace
