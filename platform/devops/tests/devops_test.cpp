#include "devops/devops.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/sysroot_fixture.h"

namespace {

TEST(DevopsSystem, OpensDevicePathsUnderTheSystemRoot)
{
    testsupport::TempSysroot root;
    root.write("/dev/focus0", "abc");
    int fd = kv_dev_open(nullptr, "/dev/focus0", O_RDWR);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    char buffer[8] = {};
    EXPECT_EQ(kv_dev_read(nullptr, fd, buffer, sizeof buffer), 3);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(kv_dev_write(kv_devops_system(), fd, "d", 1), 1);
    EXPECT_EQ(kv_dev_close(nullptr, fd), 0);
    EXPECT_EQ(root.read("/dev/focus0"), "abcd");
}

TEST(DevopsSystem, MissingDeviceFailsWithErrno)
{
    testsupport::TempSysroot root;
    errno = 0;
    EXPECT_EQ(kv_dev_open(nullptr, "/dev/iris9", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
}

// A backend sees the logical path and the caller's arguments unchanged.
struct Recorder {
    std::string path;
    unsigned long request = 0;
    void* arg = nullptr;
};

const kv_devops recording_ops = {
    [](void* ctx, const char* path, int) {
        static_cast<Recorder*>(ctx)->path = path;
        return 7;
    },
    [](void*, int) { return 0; },
    [](void* ctx, int, unsigned long request, void* arg) {
        static_cast<Recorder*>(ctx)->request = request;
        static_cast<Recorder*>(ctx)->arg = arg;
        return 0;
    },
    [](void*, struct pollfd*, nfds_t, int) { return 0; },
    [](void*, int, void*, size_t) -> ssize_t { return 0; },
    [](void*, int, const void*, size_t length) -> ssize_t { return static_cast<ssize_t>(length); },
    nullptr,
};

TEST(DevopsBackend, ReceivesLogicalPathAndArguments)
{
    Recorder recorder;
    kv_devops ops = recording_ops;
    ops.ctx = &recorder;
    int value = 0;
    EXPECT_EQ(kv_dev_open(&ops, "/dev/focus0", O_RDWR), 7);
    EXPECT_EQ(kv_dev_ioctl(&ops, 7, 0x80044d01UL, &value), 0);
    EXPECT_EQ(recorder.path, "/dev/focus0");
    EXPECT_EQ(recorder.request, 0x80044d01UL);
    EXPECT_EQ(recorder.arg, &value);
}

} // namespace
