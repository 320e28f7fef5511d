#include "devops/devops.h"

#include <fcntl.h>
#include <sys/mman.h>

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

namespace {

TEST(DevopsMmap, TablesWithoutMappingMapTheRealDescriptor)
{
    testsupport::TempSysroot root;
    root.write("/dev/buffer", "frame data");
    const kv_devops* system = kv_devops_system();
    kv_devops old_style = *system;
    old_style.mmap = nullptr;
    old_style.munmap = nullptr;
    const kv_devops* const tables[] = {nullptr, system, &old_style};
    for (const kv_devops* ops : tables) {
        const int fd = kv_dev_open(ops, "/dev/buffer", O_RDONLY);
        ASSERT_GE(fd, 0);
        void* map = kv_dev_mmap(ops, nullptr, 10, PROT_READ, MAP_SHARED, fd, 0);
        ASSERT_NE(map, MAP_FAILED);
        EXPECT_EQ(std::string(static_cast<const char*>(map), 10), "frame data");
        EXPECT_EQ(kv_dev_munmap(ops, map, 10), 0);
        EXPECT_EQ(kv_dev_close(ops, fd), 0);
    }
    errno = 0;
    EXPECT_EQ(kv_dev_mmap(nullptr, nullptr, 10, PROT_READ, MAP_SHARED, -1, 0), MAP_FAILED);
    EXPECT_EQ(errno, EBADF);
}

TEST(DevopsMmap, ABackendServesItsOwnBuffers)
{
    static char buffer[64];
    kv_devops ops = recording_ops;
    ops.mmap = [](void*, void*, size_t length, int, int, int fd, off_t offset) -> void* {
        return fd == 7 && offset + static_cast<off_t>(length) <= 64 ? buffer + offset : MAP_FAILED;
    };
    ops.munmap = [](void*, void* addr, size_t) { return addr >= buffer && addr < buffer + 64 ? 0 : -1; };
    EXPECT_EQ(kv_dev_mmap(&ops, nullptr, 16, PROT_READ, MAP_SHARED, 7, 32), buffer + 32);
    EXPECT_EQ(kv_dev_mmap(&ops, nullptr, 64, PROT_READ, MAP_SHARED, 7, 32), MAP_FAILED);
    EXPECT_EQ(kv_dev_munmap(&ops, buffer + 32, 16), 0);
}

// Each class keeps its own table: installing one leaves the others on the
// system calls, and removing it hands back what was there.
TEST(DevopsRegistry, EachClassHasItsOwnTable)
{
    Recorder seen;
    kv_devops ops = recording_ops;
    ops.ctx = &seen;
    for (int c = 0; c < KV_DEVCLASS_COUNT; ++c)
        EXPECT_EQ(kv_devops_of(static_cast<kv_devclass>(c)), nullptr) << c;

    EXPECT_EQ(kv_devops_install(KV_DEVCLASS_CEC, &ops), nullptr);
    EXPECT_EQ(kv_devops_of(KV_DEVCLASS_CEC), &ops);
    for (int c = 0; c < KV_DEVCLASS_COUNT; ++c) {
        if (c != KV_DEVCLASS_CEC) {
            EXPECT_EQ(kv_devops_of(static_cast<kv_devclass>(c)), nullptr) << c;
        }
    }
    EXPECT_EQ(kv_dev_open(kv_devops_of(KV_DEVCLASS_CEC), "/dev/cec0", O_RDWR), 7);
    EXPECT_EQ(seen.path, "/dev/cec0");

    EXPECT_EQ(kv_devops_install(KV_DEVCLASS_CEC, nullptr), &ops);
    EXPECT_EQ(kv_devops_of(KV_DEVCLASS_CEC), nullptr);
}

TEST(DevopsRegistry, AClassOutsideTheRegistryHasNoTable)
{
    kv_devops ops = recording_ops;
    EXPECT_EQ(kv_devops_install(KV_DEVCLASS_COUNT, &ops), nullptr);
    EXPECT_EQ(kv_devops_of(KV_DEVCLASS_COUNT), nullptr);
}

} // namespace
