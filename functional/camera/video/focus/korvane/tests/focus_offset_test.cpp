#include "focus_korvane/focus_offset.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eventlog/capture.h"
#include "testsupport/special_files.h"
#include "testsupport/sysroot_fixture.h"

namespace {

const char* const FILE_PATH = "/config/sysconfig/focusoffset";

FocusOffsetEntry entry(float cl, float cr, const char* light = "Good", int iris = 40, std::string time = "")
{
    if (time.empty())
        time = focus_offset_generate_time_stamp(std::chrono::system_clock::now());
    return FocusOffsetEntry{cl, cr, iris, 12.3f, 0.05f, light, time};
}

class FocusOffsets : public ::testing::Test {
protected:
    void SetUp() override { root_.mkdir("/config/sysconfig"); }
    std::vector<std::string> lines()
    {
        std::vector<std::string> out;
        std::istringstream in(root_.read(FILE_PATH));
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    std::string stamp(std::chrono::seconds ago)
    {
        return focus_offset_generate_time_stamp(std::chrono::system_clock::now() - ago);
    }

    testsupport::TempSysroot root_;
};

TEST_F(FocusOffsets, LinesAreAlignedAndReadBack)
{
    const FocusOffsetEntry e = entry(2.0f, -1.5f, "Bad", 40, "2024-01-31 13:45:07");
    EXPECT_EQ(focus_offset_entry_line(e), "CL:   2.0, CR:  -1.5, iris:  40, gain:  12.3, quality: 0.05, light:  Bad, "
                                          "time: 2024-01-31 13:45:07\n");
    focus_offset_analyzer_add_offset(e);
    FILE* fp = focus_offset_open_file();
    ASSERT_NE(fp, nullptr);
    const std::vector<FocusOffsetEntry> back = focus_offset_entries_get(fp);
    fclose(fp);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].CL, 2.0f);
    EXPECT_EQ(back[0].CR, -1.5f);
    EXPECT_EQ(back[0].iris, 40);
    EXPECT_FLOAT_EQ(back[0].gain, 12.3f);
    EXPECT_FLOAT_EQ(back[0].quality, 0.05f);
    EXPECT_EQ(back[0].light, "Bad");
    EXPECT_EQ(back[0].time, "2024-01-31 13:45:07");
}

TEST_F(FocusOffsets, KeepsTheNewestHundredInANewFile)
{
    for (int i = 0; i < 101; ++i)
        focus_offset_analyzer_add_offset(entry(static_cast<float>(i) / 10, 0));
    const std::vector<std::string> all = lines();
    ASSERT_EQ(all.size(), 100u);
    EXPECT_EQ(all.front().substr(0, 9), "CL:   0.1");
    EXPECT_EQ(all.back().substr(0, 9), "CL:  10.0");
    // Nothing is left beside the file: it was renamed into place.
    DIR* dir = opendir(root_.path("/config/sysconfig").c_str());
    ASSERT_NE(dir, nullptr);
    int files = 0;
    while (dirent* d = readdir(dir))
        files += d->d_name[0] != '.';
    closedir(dir);
    EXPECT_EQ(files, 1);
}

TEST_F(FocusOffsets, CorruptLinesAreSkippedAndTheGoodOnesKept)
{
    const std::string good = focus_offset_entry_line(entry(3.0f, -2.0f));
    const std::string good2 = focus_offset_entry_line(entry(3.4f, -2.6f));
    root_.write(FILE_PATH, "garbage\n" + good + "CL: x, CR: 1\n" + std::string(200, 'C') + "\n" + good2 +
                               "CL: 9.0, CR: 9.0, iris: 1, gain: 1.0, quality: 1, light: Good, time: " +
                               std::string(90, '9') + "\n");
    EXPECT_EQ(focus_offset_analyzer_get_offset(), (std::pair<float, float>{3.0f, -2.0f}));
    focus_offset_analyzer_add_offset(entry(3.0f, -2.0f));
    const std::vector<std::string> after = lines();
    ASSERT_EQ(after.size(), 3u) << "only the readable lines are written back";
    EXPECT_EQ(after[0] + "\n", good);
    EXPECT_EQ(after[1] + "\n", good2);
}

// A value the calibration cannot have produced would become the motors'
// offsets, and one that does not fit an int is undefined once converted:
// such a line is refused with a line naming the file and the others load.
TEST_F(FocusOffsets, ANumberOutsideItsRangeRefusesItsLine)
{
    const std::string good = "CL:   3.0, CR:  -2.0, iris:  40, gain:  12.3, quality: 0.05, light: Good, time: " +
                             stamp(std::chrono::seconds(60)) + "\n";
    struct Case {
        const char* what;
        const char* field;
        const char* value;
        // Empty for a value that is taken.
        std::string refusal;
    };
    const Case cases[] = {
        {"CL not a number", "CL", "nan", "CL nan not within [-15, 15]"},
        {"CL infinite", "CL", "inf", "CL inf not within [-15, 15]"},
        {"CL beyond a float", "CL", "1e39", "CL 1e39 not within [-15, 15]"},
        {"CL huge", "CL", "1e30", "CL 1e30 not within [-15, 15]"},
        {"CL past the search", "CL", "15.1", "CL 15.1 not within [-15, 15]"},
        {"CR below the search", "CR", "-15.1", "CR -15.1 not within [-15, 15]"},
        {"CR minus infinity", "CR", "-inf", "CR -inf not within [-15, 15]"},
        {"iris past an int", "iris", "2147483648", "iris 2147483648 not within [-2147483648, 2147483647]"},
        {"gain not a number", "gain", "nan", "gain nan not within [-10, 18]"},
        {"gain huge", "gain", "1e30", "gain 1e30 not within [-10, 18]"},
        {"quality negative", "quality", "-0.1", "quality -0.1 not within [0, 1]"},
        {"quality infinite", "quality", "inf", "quality inf not within [0, 1]"},
        {"CL at the search's end", "CL", "15.0", ""},
        {"CR at its other end", "CR", "-15.0", ""},
        {"iris that could not be read", "iris", "-1", ""},
        {"lowest gain", "gain", "-9.5", ""},
    };
    for (const Case& c : cases) {
        std::string line = good;
        const std::string key = std::string(c.field) + ": ";
        const size_t at = line.find(key) + key.size();
        line.replace(at, line.find(',', at) - at, c.value);
        root_.write(FILE_PATH, good + line + good);
        evlog::Capture log;
        FILE* fp = focus_offset_open_file();
        ASSERT_NE(fp, nullptr) << c.what;
        const std::vector<FocusOffsetEntry> loaded = focus_offset_entries_get(fp);
        fclose(fp);
        EXPECT_EQ(loaded.size(), c.refusal.empty() ? 3u : 2u) << c.what;
        EXPECT_EQ(log.text(), c.refusal.empty() ? ""
                                                : "focus offsets: skipped line 2 of " + std::string(FILE_PATH) + ": " +
                                                      c.refusal + "\n")
            << c.what;
        EXPECT_EQ(focus_offset_analyzer_get_offset(), (std::pair<float, float>{3.0f, -2.0f})) << c.what;
        EXPECT_FALSE(focus_offset_analyzer_need_new_offset()) << c.what;
    }
}

TEST_F(FocusOffsets, MostCommonWholeOffsetsOfTheGoodSamples)
{
    struct Case {
        const char* what;
        std::vector<FocusOffsetEntry> entries;
        std::pair<float, float> offsets;
    };
    const Case cases[] = {
        {"none", {}, {0.0f, 0.0f}},
        {"truncated towards zero", {entry(1.9f, 0), entry(1.2f, 0), entry(-1.9f, 0)}, {1.0f, 0.0f}},
        {"a tie takes the smaller", {entry(2.0f, 1.0f), entry(-3.0f, 4.0f)}, {-3.0f, 1.0f}},
        {"bad light and open iris do not count",
         {entry(5.0f, 5.0f, "Bad"), entry(5.0f, 5.0f, "Good", 50), entry(1.0f, 2.0f), entry(5.0f, 5.0f, "good")},
         {1.0f, 2.0f}},
        {"only bad samples: all of them",
         {entry(5.0f, 5.0f, "Bad"), entry(6.0f, 6.0f, "Bad", 60), entry(5.5f, 6.5f, "Bad")},
         {5.0f, 6.0f}},
    };
    for (const Case& c : cases) {
        ::unlink(root_.path(FILE_PATH).c_str());
        for (const FocusOffsetEntry& e : c.entries)
            focus_offset_analyzer_add_offset(e);
        EXPECT_EQ(focus_offset_analyzer_get_offset(), c.offsets) << c.what;
    }
}

TEST_F(FocusOffsets, ACalibrationIsDueADayAfterTheNewestGoodOne)
{
    using std::chrono::seconds;
    struct Case {
        const char* what;
        std::vector<FocusOffsetEntry> entries;
        bool due;
    };
    const Case cases[] = {
        {"no entry", {}, true},
        {"only bad samples", {entry(1, 1, "Bad")}, true},
        {"recent", {entry(1, 1, "Good", 40, stamp(seconds(3600)))}, false},
        {"just under a day", {entry(1, 1, "Good", 40, stamp(seconds(86400 - 5)))}, false},
        {"a day and a second", {entry(1, 1, "Good", 40, stamp(seconds(86401)))}, true},
        {"the newest good one counts",
         {entry(1, 1, "Good", 40, stamp(seconds(90000))), entry(1, 1, "Good", 40, stamp(seconds(60))),
          entry(1, 1, "Bad", 40, stamp(seconds(90000)))},
         false},
        {"an unreadable time counts as recent", {entry(1, 1, "Good", 40, "yesterday")}, false},
    };
    for (const Case& c : cases) {
        ::unlink(root_.path(FILE_PATH).c_str());
        for (const FocusOffsetEntry& e : c.entries)
            focus_offset_analyzer_add_offset(e);
        EXPECT_EQ(focus_offset_analyzer_need_new_offset(), c.due) << c.what;
    }
}

TEST_F(FocusOffsets, AMissingFolderCountsAsEmpty)
{
    ::rmdir(root_.path("/config/sysconfig").c_str());
    focus_offset_analyzer_add_offset(entry(3, 3));
    EXPECT_EQ(focus_offset_analyzer_get_offset(), (std::pair<float, float>{0.0f, 0.0f}));
    EXPECT_TRUE(focus_offset_analyzer_need_new_offset());
    EXPECT_FALSE(root_.exists(FILE_PATH));
    EXPECT_EQ(focus_offset_entries_get(nullptr).size(), 0u);
}

// Anyone who may write the storage can put something other than a file at
// the offsets' name: reading and saving refuse it with a line, count the file
// as empty and leave it where it is, instead of waiting on it for good. A
// link to nothing is not followed either: the camera runs as root and would
// create whatever file it names.
TEST_F(FocusOffsets, SomethingOtherThanAFileIsRefusedWithoutWaiting)
{
    struct Case {
        const char* kind;
        std::function<void(const testsupport::TempSysroot&)> make;
        const char* refusal;
    };
    const Case cases[] = {
        {"FIFO", [](auto& root) { testsupport::make_fifo(root, FILE_PATH); }, "not a regular file"},
        {"link to a kernel file", [](auto& root) { testsupport::make_symlink(root, FILE_PATH, "/proc/self/status"); },
         "not a file on storage"},
        {"dangling link", [](auto& root) { testsupport::make_symlink(root, FILE_PATH, root.path("/config/planted")); },
         "a link to a missing file"},
    };
    for (const Case& c : cases) {
        ::unlink(root_.path(FILE_PATH).c_str());
        c.make(root_);
        struct stat before {};
        ASSERT_EQ(::lstat(root_.path(FILE_PATH).c_str(), &before), 0);
        const auto run = testsupport::result_unless_stuck([] {
            evlog::Capture capture;
            const auto [cl, cr] = focus_offset_analyzer_get_offset();
            const bool due = focus_offset_analyzer_need_new_offset();
            focus_offset_analyzer_add_offset(entry(3.0f, -2.0f));
            std::printf("%g %g %d|%s", cl, cr, due, capture.text().c_str());
            return 0;
        });
        ASSERT_TRUE(run.has_value()) << c.kind << ": waited on the file";
        const std::string line = std::string("Refusing ") + FILE_PATH + ": " + c.refusal + "\n";
        EXPECT_EQ(run->out, "0 0 1|" + line + line + line) << c.kind;
        struct stat after {};
        ASSERT_EQ(::lstat(root_.path(FILE_PATH).c_str(), &after), 0) << c.kind;
        EXPECT_EQ(after.st_ino, before.st_ino) << c.kind << ": the save replaced it";
        EXPECT_FALSE(root_.exists("/config/planted")) << c.kind << ": a link was followed";
    }
}

TEST(FocusOffsetTimeStamp, IsLocalTimeInWholeSeconds)
{
    const std::string text = focus_offset_generate_time_stamp(std::chrono::system_clock::now());
    ASSERT_EQ(text.size(), 19u) << text;
    EXPECT_EQ(text[4], '-');
    EXPECT_EQ(text[10], ' ');
    EXPECT_EQ(text[16], ':');
}

} // namespace
