/*
 * Checks the focus log's file handling and the histogram helpers that sit beside it. The logger's
 * level and file belong to the whole process, so the fixture resets both around each test and
 * gives each one its own temporary root. Log tests stop the file before reading it back. The
 * histogram tests need no file and check counts and layout directly.
 */
#include "focus_common/focus_logger.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "testsupport/special_files.h"
#include "testsupport/sysroot_fixture.h"

namespace {

// Unlike the searcher tests' fixture, this one does not start the file, because when and how it is
// started is what the tests are about.
class FocusLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_.mkdir("/tmp");
        focus_logger_debug_print_set_level(0);
    }
    // Closes the file while the temporary root still exists, and keeps a raised level from leaking
    // into the next test.
    void TearDown() override
    {
        focus_logger_debug_log_to_file_stop();
        focus_logger_debug_print_set_level(0);
    }
    std::string file() { return root_.read("/tmp/focus.log"); }

    testsupport::TempSysroot root_;
};

TEST_F(FocusLog, WritesOnlyLinesUpToTheLevel)
{
    focus_logger_debug_log_to_file_start();
    focus_logger_debug_print(0, "zero %d\n", 0);
    focus_logger_debug_print(1, "one\n");
    // Level 1 was dropped while the level stood at 0. Raising it to 2 admits "two" but not
    // "three", and does not bring back the dropped line.
    focus_logger_debug_print_set_level(2);
    focus_logger_debug_print(2, "two\n");
    focus_logger_debug_print(3, "three\n");
    focus_logger_debug_log_to_file_stop();
    EXPECT_EQ(file(), "zero 0\ntwo\n");
}

TEST_F(FocusLog, FileIsPrivateAndStartedOnce)
{
    focus_logger_debug_log_to_file_start();
    focus_logger_debug_print(0, "a");
    focus_logger_debug_log_to_file_start(); // must not truncate what is there
    focus_logger_debug_print(0, "b");
    focus_logger_debug_log_to_file_stop();
    // A second stop must be harmless, and the print after it must leave no trace in the file.
    focus_logger_debug_log_to_file_stop();
    focus_logger_debug_print(0, "after stop");
    EXPECT_EQ(file(), "ab");
    struct stat st {};
    ASSERT_EQ(::stat(root_.path("/tmp/focus.log").c_str(), &st), 0);
    // The mask keeps only the permission bits: read and write for the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FocusLog, NeverFollowsALinkPlantedInTmp)
{
    root_.write("/victim", "keep");
    ASSERT_EQ(::symlink(root_.path("/victim").c_str(), root_.path("/tmp/focus.log").c_str()), 0);
    focus_logger_debug_log_to_file_start();
    // Had the open followed the link, the text would have landed in /victim, which must still read
    // "keep".
    focus_logger_debug_print(0, "overwrite");
    focus_logger_debug_log_to_file_stop();
    EXPECT_EQ(root_.read("/victim"), "keep");
}

TEST_F(FocusLog, NeverWaitsOnAFifoPlantedInTmp)
{
    testsupport::make_fifo(root_, "/tmp/focus.log");
    // Opening a FIFO for writing normally blocks until a reader appears, and none does here. The
    // helper gives an empty result when the call hangs, so a blocking open fails the test and does
    // not freeze it.
    const auto run = testsupport::result_unless_stuck([] {
        focus_logger_debug_log_to_file_start();
        focus_logger_debug_print(0, "lost\n");
        focus_logger_debug_log_to_file_stop();
        return 0;
    });
    ASSERT_TRUE(run.has_value()) << "the log's open waited on the FIFO";
    EXPECT_EQ(run->exit_status, 0);
}

TEST_F(FocusLog, StoppingTheFileWhileAnotherThreadWritesIsSafe)
{
    // The console switches the file while the frame loop and the overlay
    // task write: a write must never reach a closed file.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        while (!done.load())
            focus_logger_debug_print(0, "frame %d\n", 1);
    });
    for (int i = 0; i < 600; ++i) {
        focus_logger_debug_log_to_file_start();
        focus_logger_debug_log_to_file_stop();
    }
    // Set before the join, since the writer loops until it sees the flag. The file is read only
    // after the thread has ended.
    done = true;
    writer.join();
    // How many lines survive the restarts depends on timing, so only the characters are checked:
    // anything outside "frame 1\n" would mean a damaged write.
    for (char c : file())
        EXPECT_TRUE(c == 'f' || c == 'r' || c == 'a' || c == 'm' || c == 'e' || c == ' ' || c == '1' || c == '\n');
}

TEST(Histogram, CountsEachValue)
{
    EXPECT_TRUE(makeHistogram({}).empty());
    EXPECT_EQ(makeHistogram({0, 0}), (std::vector<unsigned>{2}));
    // The index is the value: 3, 1, 3 gives four entries up to the largest value, with one 1 and
    // two 3s.
    EXPECT_EQ(makeHistogram({3, 1, 3}), (std::vector<unsigned>{0, 1, 0, 2}));
    EXPECT_THROW(makeHistogram({2, -1}), std::out_of_range);
}

TEST(Histogram, LaysOutTheNonZeroSpan)
{
    using Texts = std::vector<std::string>;
    struct Case {
        std::vector<unsigned> histogram;
        Texts texts;
    };
    // Values come first, then a line break, then the counts below them. {0, 0, 3, 0, 1, 0} is
    // trimmed to values 2 to 4, keeping the empty 3 in between. If all counts are zero there is no
    // span to trim to, and every value is shown.
    const Case cases[] = {
        {{}, {"<Histogram is empty>"}},
        {{2}, {"0", "\n", "2"}},
        {{0, 0, 3, 0, 1, 0}, {"2", "3", "4", "\n", "3", "0", "1"}},
        {{0, 0}, {"0", "1", "\n", "0", "0"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(layoutHistogram(c.histogram), c.texts) << c.histogram.size();
    EXPECT_EQ(layoutHistogram(makeHistogram({101, 103, 103, 105})),
              (Texts{"101", "102", "103", "104", "105", "\n", "1", "0", "2", "0", "1"}));
}

} // namespace
