#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "devops/devops.h"
#include "eeprom/eeprom.h"
#include "eventlog/capture.h"
#include "testsupport/special_files.h"
#include "testsupport/sysroot_fixture.h"

namespace {

constexpr const char* DEVICE_PATH = "/sys/bus/i2c/devices/2-0050/eeprom";
constexpr size_t DEVICE_SIZE = 2048;

int enable_calls = 0;
int disable_calls = 0;
int enable_result = 0;

int count_enable(eeprom_device*)
{
    ++enable_calls;
    return enable_result;
}

int count_disable(eeprom_device*)
{
    ++disable_calls;
    return 0;
}

eeprom_partition test_partitions[] = {
    {"calibdata", 0, 1024, 1, 0, EEPROM_FORMAT_ASCII},
    {"small", 1024, 64, 1, 0, EEPROM_FORMAT_ASCII},
    {"blob", 1088, 32, 1, 0, EEPROM_FORMAT_BINARY},
    {"locked", 1120, 32, 1, 1, EEPROM_FORMAT_ASCII},
    {nullptr, 0, 0, 0, 0, 0},
};

eeprom_device test_table[] = {
    {"production", "prod", DEVICE_PATH, -1, 0, count_enable, count_disable, nullptr, test_partitions},
    {nullptr, nullptr, nullptr, -1, 0, nullptr, nullptr, nullptr, nullptr},
};

// Writes pass to the file until `budget` bytes went through; the call that
// crosses it writes what fits, the next one fails with EIO. Later calls work
// again (a glitch on the bus, not a dead chip).
struct FailingWrites {
    long budget = -1;
    bool failed = false;
    size_t chunk = 0; // when set, no call writes or reads more than this
};
FailingWrites failing;

ssize_t budget_write(void*, int fd, const void* buffer, size_t length)
{
    if (failing.chunk && length > failing.chunk)
        length = failing.chunk;
    if (failing.budget < 0 || failing.failed)
        return kv_dev_write(nullptr, fd, buffer, length);
    if (failing.budget == 0) {
        failing.failed = true;
        errno = EIO;
        return -1;
    }
    const size_t n = length < static_cast<size_t>(failing.budget) ? length : static_cast<size_t>(failing.budget);
    failing.budget -= static_cast<long>(n);
    return kv_dev_write(nullptr, fd, buffer, n);
}

int pass_open(void*, const char* path, int flags)
{
    return kv_dev_open(nullptr, path, flags);
}
int pass_close(void*, int fd)
{
    return kv_dev_close(nullptr, fd);
}
int pass_ioctl(void*, int fd, unsigned long request, void* arg)
{
    return kv_dev_ioctl(nullptr, fd, request, arg);
}
int pass_poll(void*, pollfd* fds, nfds_t count, int timeout)
{
    return kv_dev_poll(nullptr, fds, count, timeout);
}
ssize_t pass_read(void*, int fd, void* buffer, size_t length)
{
    if (failing.chunk && length > failing.chunk)
        length = failing.chunk;
    return kv_dev_read(nullptr, fd, buffer, length);
}
const kv_devops failing_ops = {pass_open, pass_close, pass_ioctl, pass_poll, pass_read, budget_write, nullptr};

class EepromTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root.write(DEVICE_PATH, std::string(DEVICE_SIZE, '\xFF'));
        enable_calls = disable_calls = enable_result = 0;
        failing = {};
        kv_devops_install(KV_DEVCLASS_EEPROM, &failing_ops);
        ASSERT_EQ(eeprom_init(), 0);
    }
    void TearDown() override
    {
        eeprom_exit();
        kv_devops_install(KV_DEVCLASS_EEPROM, nullptr);
    }
    std::string image(size_t offset, size_t length) const { return root.read(DEVICE_PATH).substr(offset, length); }
    void store(size_t offset, const std::string& bytes) const
    {
        std::string content = root.read(DEVICE_PATH);
        content.replace(offset, bytes.size(), bytes);
        root.write(DEVICE_PATH, content);
    }

    testsupport::TempSysroot root;
};

} // namespace

struct eeprom_device* eeprom_get_array(void)
{
    return test_table;
}

namespace {

TEST_F(EepromTest, KeysAreSetReadBackReplacedAndRemoved)
{
    char value[32];
    // An erased partition holds no text to read, but takes keys.
    EXPECT_EQ(eeprom_get_ascii_value("production", "calibdata", "pid", value, sizeof value), -1);
    ASSERT_EQ(eeprom_set_ascii_value("production", "calibdata", "pid", "4711"), 0);
    ASSERT_EQ(eeprom_set_ascii_value("prod", "calibdata", "sno", "A-1"), 0);
    ASSERT_EQ(eeprom_set_ascii_value("production", "calibdata", "pid", "4712"), 0);
    EXPECT_EQ(image(0, 19), std::string("sno=A-1\npid=4712\n\0", 18) + '\xFF');
    EXPECT_EQ(eeprom_get_ascii_value("production", "calibdata", "pid", value, sizeof value), 0);
    EXPECT_STREQ(value, "4712");

    ASSERT_EQ(eeprom_set_ascii_value("production", "calibdata", "sno", nullptr), 0);
    EXPECT_EQ(eeprom_get_ascii_value("production", "calibdata", "sno", value, sizeof value), -1);
    EXPECT_EQ(image(0, 11), std::string("pid=4712\n\0", 10) + '\xFF');
    EXPECT_EQ(enable_calls, 4);
    EXPECT_EQ(disable_calls, 4);
}

TEST_F(EepromTest, KeysOrValuesThatWouldBreakTheTextAreRefused)
{
    ASSERT_EQ(eeprom_set_ascii_value("production", "calibdata", "pid", "1"), 0);
    const std::string before = image(0, 1024);
    for (auto [key, value] : {std::pair<const char*, const char*>{"a=b", "1"},
                              {"pid", "1=2"},
                              {"", "1"},
                              {"pid", "1\nsno=forged"},
                              {"pid", "1\r"},
                              {"p\nid", "1"},
                              {nullptr, "1"}}) {
        EXPECT_EQ(eeprom_set_ascii_value("production", "calibdata", key, value), -1) << (key ? key : "null");
    }
    EXPECT_EQ(image(0, 1024), before);
    // A value that does not fit leaves the partition as it was.
    EXPECT_EQ(eeprom_set_ascii_value("production", "small", "k", std::string(61, 'v').c_str()), -1);
    EXPECT_EQ(eeprom_set_ascii_value("production", "small", "k", std::string(60, 'v').c_str()), 0);
    EXPECT_EQ(eeprom_set_ascii_value("production", "blob", "k", "v"), -1);
    EXPECT_EQ(eeprom_set_ascii_value("production", "nosuch", "k", "v"), -1);
}

TEST_F(EepromTest, UnreadableTextIsNeitherReadNorOverwritten)
{
    store(0, std::string(1024, 'x'));
    char value[8];
    EXPECT_EQ(eeprom_get_ascii_value("production", "calibdata", "x", value, sizeof value), -1);
    EXPECT_EQ(eeprom_set_ascii_value("production", "calibdata", "k", "v"), -1);
    EXPECT_EQ(image(0, 1024), std::string(1024, 'x'));
}

TEST_F(EepromTest, WriteThatFailsHalfWayKeepsTheOldPartition)
{
    ASSERT_EQ(eeprom_set_ascii_value("production", "calibdata", "pid", "1"), 0);
    const std::string before = image(0, 1024);
    evlog::Capture log;
    failing.budget = 512; // half of the partition goes through
    EXPECT_EQ(eeprom_set_ascii_value("production", "calibdata", "sno", "2"), -1);
    EXPECT_TRUE(failing.failed);
    EXPECT_EQ(image(0, 1024), before);
    EXPECT_TRUE(log.contains("eeprom: write failed for production: calibdata\n")) << log.text();
    EXPECT_EQ(disable_calls, enable_calls) << "the protection is switched back on";
}

TEST_F(EepromTest, ShortWritesAndReadsAreCompleted)
{
    failing.budget = 7; // the first call writes 7 bytes, the next fails
    const char data[32] = "0123456789abcdefghijklmnopqrstu";
    // Without a retry after the failure this would leave 7 bytes.
    EXPECT_EQ(eeprom_write_partition_data("production", "blob", data, sizeof data), -1);
    EXPECT_EQ(image(1088, 32), std::string(32, '\xFF'));
    failing = {};
    failing.chunk = 5; // the chip takes and gives five bytes a call
    EXPECT_EQ(eeprom_write_partition_data("production", "blob", data, sizeof data), 0);
    char back[40];
    EXPECT_EQ(eeprom_read_partition_data("production", "blob", back, sizeof back), 40);
    EXPECT_EQ(std::string(back, 32), std::string(data, 32));
    EXPECT_EQ(std::string(back + 32, 8), std::string(8, '\0'));
}

TEST_F(EepromTest, WriteEnableFailureWritesNothing)
{
    enable_result = -1;
    evlog::Capture log;
    EXPECT_EQ(eeprom_erase_partition("production", "blob"), -1);
    EXPECT_EQ(image(1088, 32), std::string(32, '\xFF'));
    store(1088, "abc");
    EXPECT_EQ(eeprom_erase_partition("production", "blob"), -1);
    EXPECT_EQ(image(1088, 3), "abc");
    EXPECT_EQ(disable_calls, 2);
}

TEST_F(EepromTest, RefusalsInOrder)
{
    evlog::Capture log;
    char buf[8] = {};
    EXPECT_EQ(eeprom_write_partition_data("production", "nosuch", buf, 1), -1);
    EXPECT_EQ(eeprom_write_partition_data("production", "locked", buf, 1), -1);
    EXPECT_EQ(eeprom_write_partition_data("production", "blob", buf, 33), -1);
    eeprom_exit();
    EXPECT_EQ(eeprom_write_partition_data("production", "blob", buf, 8), -1);
    EXPECT_EQ(eeprom_read_partition_data("production", "blob", buf, 8), -1);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "eeprom: can't find partition nosuch\n",
                               "eeprom: partition is read only production: locked\n",
                               "eeprom: not enough space on partition production: blob\n",
                               "eeprom: device production not initialized",
                               "eeprom: device production not initialized\n",
                           }));
    EXPECT_EQ(enable_calls, 0);
}

TEST_F(EepromTest, ReopeningDoesNotLeakDescriptors)
{
    const int first = test_table[0].fd;
    ASSERT_GE(first, 0);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(eeprom_init_silent(), 0);
    EXPECT_EQ(test_table[0].fd, first) << "the old descriptor was closed and its number reused";
}

TEST_F(EepromTest, LookupsByNameAndAlternateName)
{
    EXPECT_EQ(get_eeprom("prod"), &test_table[0]);
    EXPECT_EQ(get_eeprom("other"), nullptr);
    EXPECT_STREQ(eeprom_get_device_name("blob"), "production");
    EXPECT_EQ(eeprom_get_device_name("nosuch"), nullptr);
    EXPECT_EQ(eeprom_get_partition_size("production", "small"), 64);
    EXPECT_EQ(eeprom_get_partition_size("production", "nosuch"), -1);
    EXPECT_EQ(eeprom_get_format("production", "blob"), EEPROM_FORMAT_BINARY);
    EXPECT_EQ(eeprom_get_format("nosuch", "blob"), 0);
}

TEST(EepromAscii, LinesKeysAndValues)
{
    const char* text = "pid=12\npidx=7\nempty=\nlast=nonl";
    char dst[3];
    EXPECT_EQ(eeprom_ascii_get(text, "pid", dst, sizeof dst), 1);
    EXPECT_STREQ(dst, "12");
    EXPECT_EQ(eeprom_ascii_get(text, "pidx", dst, sizeof dst), 1);
    EXPECT_STREQ(dst, "7");
    EXPECT_EQ(eeprom_ascii_get(text, "empty", dst, sizeof dst), 1);
    EXPECT_STREQ(dst, "");
    errno = 0;
    EXPECT_EQ(eeprom_ascii_get(text, "last", dst, sizeof dst), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(eeprom_ascii_get(text, "pi", dst, sizeof dst), 0);
    EXPECT_EQ(eeprom_ascii_get("pid=123\n", "pid", dst, sizeof dst), 0);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(eeprom_ascii_get(text, "pid", nullptr, 3), 0);
    EXPECT_EQ(errno, EINVAL);

    char image[32];
    memset(image, 0xFF, sizeof image);
    strcpy(image, "a=1\nb=2\na=3\n");
    EXPECT_EQ(eeprom_ascii_remove(image, sizeof image, "a"), 1);
    EXPECT_STREQ(image, "b=2\na=3\n");
    EXPECT_EQ(static_cast<uint8_t>(image[31]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(image[9]), 0xFF);
    EXPECT_EQ(eeprom_ascii_append(image, sizeof image, "cc", std::string(16, 'v').c_str()), 1); // 8+2+16+3 = 29
    EXPECT_EQ(eeprom_ascii_append(image, sizeof image, "dd", ""), 0);                           // 28+2+0+3 = 33
    EXPECT_EQ(eeprom_ascii_append(image, sizeof image, "d", ""), 1);                            // exactly the 32 bytes
    EXPECT_EQ(std::string(image + 28, 4), std::string("d=\n\0", 4));
    EXPECT_EQ(eeprom_ascii_remove(image, sizeof image, "zz"), 0);
}

} // namespace

namespace {

// The write protection is a GPIO of the controller labelled "ffc02a00.gpio",
// whose first line number is its attribute "base". On a board that is a
// sysfs file, which reports 4096 bytes and is made up as it is read: a real
// one of this machine stands in, its value taken as the base.
TEST(WriteProtect, TheLineIsFoundThroughTheControllersAttributesAndSwitched)
{
    testsupport::TempSysroot root;
    root.write("/sys/class/gpio/gpiochip0/label", "another\n");
    root.write("/sys/class/gpio/gpiochip0/base", "0\n");
    root.write("/sys/class/gpio/gpiochip7/label", "ffc02a00.gpio\n");
    const testsupport::RealAttributeLink base(root, "/sys/class/gpio/gpiochip7/base");
    const std::string gpio = std::to_string(std::stoi(base.value()) + 19);
    const std::string line = "/sys/class/gpio/gpio" + gpio;
    root.write("/sys/class/gpio/export", "");
    root.write("/sys/class/gpio/unexport", "");
    root.write(line + "/direction", "in\n");
    root.write(line + "/value", "1\n");

    ASSERT_EQ(write_enable_prod(nullptr), 0);
    EXPECT_EQ(root.read("/sys/class/gpio/export"), gpio);
    EXPECT_EQ(root.read(line + "/direction"), "out");
    EXPECT_EQ(root.read(line + "/value"), "0");
    ASSERT_EQ(write_disable_prod(nullptr), 0);
    EXPECT_EQ(root.read(line + "/value"), "1");
    EXPECT_EQ(root.read(line + "/direction"), "in");
    EXPECT_EQ(root.read("/sys/class/gpio/unexport"), gpio);

    // A FIFO in the place of the line's value must not hold the writer.
    ::unlink(root.path(line + "/value").c_str());
    testsupport::make_fifo(root, line + "/value");
    const auto run = testsupport::result_unless_stuck([] { return write_enable_prod(nullptr) == -1 ? 0 : 1; });
    ASSERT_TRUE(run.has_value()) << "the write did not return";
    EXPECT_EQ(run->exit_status, 0);
}

} // namespace
