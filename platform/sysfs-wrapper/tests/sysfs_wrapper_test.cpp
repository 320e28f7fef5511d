#include "sysfs-wrapper/sysfs_wrapper.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "eventlog/capture.h"
#include "testsupport/special_files.h"
#include "testsupport/sysroot_fixture.h"

namespace {

class SysfsWrapper : public testing::Test {
protected:
    testsupport::TempSysroot root;
    evlog::Capture log;
};

struct IntegerCase {
    const char* content;
    int result;
    unsigned long value;
    const char* message;
};

TEST_F(SysfsWrapper, IntegerConversions)
{
    const IntegerCase cases[] = {
        {"0x10\n", 1, 16, nullptr},
        {"42", 1, 42, nullptr},
        {"017\n", 1, 15, nullptr},
        {"12abc\n", 1, 12, nullptr},
        {"abc\n", 0, 0, "sysfs_wrapper: nothing to convert\n"},
        {"99999999999999999999999\n", 0, 0, "sysfs_wrapper: can not convert 99999999999999999999999, overflow\n"},
        {"", 0, 7, "sysfs_wrapper: read_file: Failed reading No data available\n"},
    };
    for (const auto& c : cases) {
        log.clear();
        root.write("/sys/x/value", c.content);
        unsigned long value = 7;
        EXPECT_EQ(sysfs_get_integer("/sys/x/value", &value), c.result) << c.content;
        EXPECT_EQ(value, c.value) << c.content;
        if (c.message) {
            EXPECT_EQ(log.lines(), std::vector<std::string>{c.message});
        } else {
            EXPECT_TRUE(log.lines().empty()) << log.text();
        }
    }
    unsigned long untouched = 7;
    EXPECT_EQ(sysfs_get_integer("/sys/x/missing", &untouched), 0);
    EXPECT_EQ(untouched, 7u);
    EXPECT_TRUE(log.contains("sysfs_wrapper: sysfs_get_string: Failed to open '/sys/x/missing' for reading "
                             "(No such file or directory)\n"));
}

TEST_F(SysfsWrapper, DoubleConversions)
{
    struct {
        const char* content;
        int result;
        double value;
        const char* message;
    } cases[] = {
        {"1.5\n", 1, 1.5, nullptr},
        {"-2e3", 1, -2000.0, nullptr},
        {"x", 0, 0.0, "sysfs_wrapper: nothing to convert\n"},
        {"1e999\n", 0, 0.0, "sysfs_wrapper: can not convert 1e999, overflow\n"},
        {"1e-999\n", 0, 0.0, "sysfs_wrapper: can not convert 1e-999, underflow\n"},
    };
    for (const auto& c : cases) {
        log.clear();
        root.write("/sys/x/value", c.content);
        double value = 7;
        EXPECT_EQ(sysfs_get_double("/sys/x/value", &value), c.result) << c.content;
        EXPECT_EQ(value, c.value) << c.content;
        if (c.message) {
            EXPECT_EQ(log.lines(), std::vector<std::string>{c.message});
        }
    }
}

TEST_F(SysfsWrapper, StringKeepsAllButOneLineFeedAndFitsTheBuffer)
{
    root.write("/sys/x/name", "abcdef\n\n");
    char buf[16];
    ASSERT_EQ(sysfs_get_string("/sys/x/name", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "abcdef\n");
    char small[4];
    ASSERT_EQ(sysfs_get_string("/sys/x/name", small, sizeof small), 1);
    EXPECT_STREQ(small, "abc");
}

// On a board an attribute is a sysfs file: it reports a size of 4096 and is
// made up as it is read. Whatever else stands in its place is refused before
// it could hold the reader (a FIFO's open waits for a writer) or hand it what
// no driver wrote.
TEST_F(SysfsWrapper, ReadsRealAttributesAndRefusesWhatWouldHoldTheReader)
{
    struct Case {
        const char* kind;
        std::function<void()> make;
        bool read;
    };
    std::optional<testsupport::RealAttributeLink> real;
    const Case cases[] = {
        {"link to a real attribute", [&] { real.emplace(root, "/sys/x/attr"); }, true},
        {"FIFO", [&] { testsupport::make_fifo(root, "/sys/x/attr"); }, false},
        {"link to /dev/zero", [&] { testsupport::make_symlink(root, "/sys/x/attr", "/dev/zero"); }, false},
        {"link to a procfs file", [&] { testsupport::make_symlink(root, "/sys/x/attr", "/proc/self/status"); }, false},
    };
    for (const auto& c : cases) {
        real.reset();
        ::unlink(root.path("/sys/x/attr").c_str());
        c.make();
        const auto run = testsupport::result_unless_stuck([] {
            char text[32] = "";
            unsigned long value = 0;
            const int read = sysfs_get_string("/sys/x/attr", text, sizeof text);
            const int converted = sysfs_get_integer("/sys/x/attr", &value);
            std::printf("%s", read && converted && std::to_string(value) == text ? text : "refused");
            return 0;
        });
        ASSERT_TRUE(run.has_value()) << c.kind << ": the read did not return";
        EXPECT_EQ(run->out, c.read ? real->value() : "refused") << c.kind;
    }
}

TEST_F(SysfsWrapper, WriteReplacesTheValueAndNeverWaitsForAReader)
{
    root.write("/sys/x/value", "65536\n");
    EXPECT_EQ(sysfs_write("/sys/x/value", "%d\n", 4), 1);
    EXPECT_EQ(root.read("/sys/x/value"), "4\n");

    testsupport::make_fifo(root, "/sys/x/fifo");
    const auto run = testsupport::result_unless_stuck([] { return sysfs_write("/sys/x/fifo", "1\n"); });
    ASSERT_TRUE(run.has_value()) << "the write did not return";
    EXPECT_EQ(run->exit_status, 0);
}

TEST_F(SysfsWrapper, WriteNeverCreatesButCreateDoes)
{
    root.mkdir("/sys/x");
    EXPECT_EQ(sysfs_write("/sys/x/new", "%d", 5), 0);
    EXPECT_FALSE(root.exists("/sys/x/new"));
    EXPECT_TRUE(log.contains("sysfs_wrapper: sysfs_write: Failed to open '/sys/x/new' for writing "));
    EXPECT_EQ(sysfs_exist("/sys/x/new"), 0);
    EXPECT_EQ(sysfs_create("/sys/x/new"), 1);
    EXPECT_EQ(sysfs_exist("/sys/x/new"), 1);
    struct stat st;
    ASSERT_EQ(stat(root.path("/sys/x/new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u & ~0022u);
    EXPECT_EQ(sysfs_write("/sys/x/new", "%d-%s", 5, "on"), 1);
    EXPECT_EQ(root.read("/sys/x/new"), "5-on");
    EXPECT_EQ(sysfs_create("/sys/missing/dir/file"), 0);
    EXPECT_TRUE(log.contains("sysfs_wrapper: sysfs_write: Failed to create '/sys/missing/dir/file' ("));
}

TEST_F(SysfsWrapper, OpenDescriptorIsRewoundForEveryAccess)
{
    root.write("/sys/x/value", "0x20\n");
    int fd = sysfs_fd_open("/sys/x/value");
    ASSERT_GE(fd, 0);
    char buf[16];
    EXPECT_EQ(sysfs_fd_get_string(fd, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "0x20");
    unsigned long value = 0;
    EXPECT_EQ(sysfs_fd_get_integer(fd, &value), 1);
    EXPECT_EQ(value, 32u);
    EXPECT_EQ(sysfs_fd_write(fd, "%s", "1.25\n"), 1);
    double d = 0;
    EXPECT_EQ(sysfs_fd_get_double(fd, &d), 1);
    EXPECT_EQ(d, 1.25);
    EXPECT_EQ(sysfs_fd_close(fd), 0);
    EXPECT_EQ(sysfs_fd_close(-5), -5);
    EXPECT_EQ(sysfs_fd_open_read_only("/sys/x/none"), -1);
    EXPECT_EQ(sysfs_fd_get_string(-1, buf, sizeof buf), 0);
    EXPECT_TRUE(log.contains("sysfs_wrapper: sysfs_fd_get_string: fd not valid\n"));
}

TEST_F(SysfsWrapper, PipeIsReadFromWhereItIs)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "17\n", 3), 3);
    unsigned long value = 0;
    EXPECT_EQ(sysfs_fd_get_integer(ends[0], &value), 1);
    EXPECT_EQ(value, 17u);
    int error = 0;
    EXPECT_EQ(sysfs_fd_lseek(ends[0], &error), 0);
    EXPECT_EQ(error, ESPIPE);
    close(ends[0]);
    close(ends[1]);
}

} // namespace
