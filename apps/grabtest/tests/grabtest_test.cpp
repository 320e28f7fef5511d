#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "board/video_dma.h"
#include "boardtest/board_test.h"
#include "devops/devops.h"
#include "grabtest.h"
#include "kvos/kvos_time.h"
#include "testsupport/progrun.h"
#include "testsupport/temp_dir.h"
#include "video_grabber.h"

namespace {

using board::VideoDma;

constexpr uint32_t GREY = v4l2_fourcc('G', 'R', 'E', 'Y');
constexpr uint32_t YUYV = v4l2_fourcc('Y', 'U', 'Y', 'V');
constexpr size_t GREY_IMAGE = 3685824;
constexpr size_t RAW_IMAGE = 29486592;

std::string shell(const std::string& command)
{
    std::string text;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

class Grabtest : public boardtest::BoardTest {
protected:
    VideoDma& dma() { return board().video_dma(); }

    // grabtest's main in a child process on the simulated DMA and its clock;
    // the stall check's sleep ends the child after `sleeps` of them.
    progrun::Result run(std::vector<std::string> args, int sleeps = 2, const std::string& cwd = {})
    {
        args.insert(args.begin(), "grabtest");
        return progrun::run_main(
            [&](int argc, char** argv) {
                static int slept = 0;
                static int allowed = 0;
                static VideoDma* clock_of = nullptr;
                allowed = sleeps;
                clock_of = &dma();
                static const kvos_clock clock = {
                    [](void*, clockid_t, timespec* out) {
                        const int64_t ms = clock_of->now_ms();
                        *out = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
                    },
                    [](void*, timespec duration) {
                        clock_of->advance_ms(1000 * static_cast<int64_t>(duration.tv_sec) + duration.tv_nsec / 1000000);
                        if (++slept == allowed) {
                            std::printf("\n[slept %d]\n", slept);
                            std::fflush(nullptr);
                            _exit(0);
                        }
                    },
                    nullptr};
                KVOS_setClock(&clock);
                kv_devops_install(KV_DEVCLASS_VIDEO_CAPTURE, dma().ops());
                if (!cwd.empty() && ::chdir(cwd.c_str()) != 0)
                    return 99;
                return grabtest_main(argc, argv);
            },
            args);
    }
};

TEST_F(Grabtest, AStallIsReportedWithTheShortFrameSavedAsPgm)
{
    // Four frames, then the DMA writes all but the last 1000 bytes of the
    // fifth and stops.
    dma().node("/dev/video0").stall_after = 4;
    dma().node("/dev/video0").stall_written = GREY_IMAGE - 1000;
    // A link planted at the file's name must not be followed.
    boardtest::shared_sysroot().write("/tmp/victim", "keep");
    const std::string pgm = boardtest::shared_sysroot().path("/tmp/gray-grab.pgm");
    std::filesystem::remove(pgm);
    std::filesystem::create_symlink(boardtest::shared_sysroot().path("/tmp/victim"), pgm);

    const auto r = run({"GREY", "3", "3"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out.rfind("....\n========== STALL DETECTED =========\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" size  3685824: Unchanged 1000 (saved)\n"), std::string::npos) << r.out;
    size_t untouched = 0;
    for (size_t at = 0; (at = r.out.find(" size  3685824: Unchanged 262144\n", at)) != std::string::npos; ++at)
        ++untouched;
    // Two reports of three buffers: the stall lasts through the sleep.
    EXPECT_EQ(untouched, 4u) << r.out;
    EXPECT_NE(r.out.find("[slept 2]"), std::string::npos);

    EXPECT_EQ(boardtest::shared_sysroot().read("/tmp/victim"), "keep");
    struct stat st;
    ASSERT_EQ(::lstat(pgm.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(static_cast<size_t>(st.st_size), std::strlen("P5\n2528 1458\n255\n") + GREY_IMAGE);
    if (::access("/usr/bin/pamfile", X_OK) != 0)
        GTEST_SKIP() << "netpbm is not installed";
    EXPECT_NE(shell("pamfile " + pgm).find("PGM raw, 2528 by 1458  maxval 255"), std::string::npos);
    // The last 1000 bytes are still the test pattern, the byte before is the scene.
    EXPECT_EQ(shell("pamcut -top 1457 -left 1528 " + pgm + " | pamsumm -min -brief"), "127\n");
    EXPECT_EQ(shell("pamcut -top 1457 -left 1528 " + pgm + " | pamsumm -max -brief"), "127\n");
    EXPECT_NE(shell("pamcut -top 1457 -left 1527 -width 1 " + pgm + " | pamsumm -max -brief"), "127\n");
}

TEST_F(Grabtest, RawFramesAreTenBitPgm)
{
    // Both buffers carry the pattern once before the DMA stalls in the third
    // frame.
    dma().node("/dev/video0").stall_after = 2;
    dma().node("/dev/video0").stall_written = RAW_IMAGE - 5000;
    boardtest::shared_sysroot().mkdir("/tmp");
    const auto r = run({"RG10", "4", "2"}, 1);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.out.find(" size 29486592: Unchanged 262144\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" size 29486592: Unchanged 5000 (saved)\n"), std::string::npos) << r.out;
    const std::string pgm = boardtest::shared_sysroot().path("/tmp/raw-grab.pgm");
    if (::access("/usr/bin/pamfile", X_OK) != 0)
        GTEST_SKIP() << "netpbm is not installed";
    EXPECT_NE(shell("pamfile " + pgm).find("PGM raw, 5056 by 2916  maxval 1023"), std::string::npos);
}

TEST_F(Grabtest, GrabLoopsEndOnTheFirstFailure)
{
    dma().node("/dev/video0").fail_after = 5;
    for (const char* mode : {"1", "2"}) {
        const auto r = run({"GREY", mode, "2"});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, ".....ERROR: VideoGrabber: Failed 'VideoGrabber::GetBuffer(): ioctl(vfd, VIDIOC_DQBUF, &buf)' "
                         "- Input/output error\n");
    }
    // A cache sync that fails ends the loop at its check.
    dma().node("/dev/video0").fail[VideoDma::CACHE_SYNC] = EFAULT;
    const auto r = run({"GREY", "2", "2"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "ERROR: VideoGrabber: Failed 'VideoGrabber::GetFrameData(): ioctl(vfd, "
                     "FPGA_AV_DMA_CACHE_SYNC_BUFFER, buffer_num)' - Bad address\n");
}

TEST_F(Grabtest, ADeviceThatKeepsItsOwnFormatIsSkipped)
{
    const board::VideoDmaNode fpga = dma().node("/dev/video0");
    dma().add_node("/dev/video0", "uvcvideo", YUYV);
    dma().add_node("/dev/video1", "fpga-av-dma", GREY) = fpga;
    dma().node("/dev/video1").fail_after = 2;
    auto r = run({"GREY", "1", "2"});
    EXPECT_EQ(r.out.rfind("..ERROR: VideoGrabber: Failed 'VideoGrabber::GetBuffer()", 0), 0u) << r.out;

    // A format no input has: every device is tried, and the end of the list
    // is the failure reported.
    r = run({"BX2", "1", "2"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "ERROR: VideoGrabber: Failed 'VideoGrabber::Open(): open('/dev/video*')' - No such file or "
                     "directory\n");
}

TEST_F(Grabtest, EveryThousandthFrameIsKept)
{
    testsupport::TempDir dir;
    dma().node("/dev/video0").fail_after = 1999;
    const auto r = run({"GREY", "5", "3"}, 2, dir.path());
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out.size(), 1999 + std::strlen("ERROR: VideoGrabber: Failed 'VideoGrabber::GetBuffer(): ioctl(vfd, "
                                               "VIDIOC_DQBUF, &buf)' - Input/output error\n"));
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        kept.push_back(entry.path().filename());
    // The 1000th frame only: the 2000th never came.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0], "grab-" + std::to_string(1000 * VideoDma::FRAME_PERIOD_MS / 1000) + ".pgm");
    EXPECT_EQ(kept[0].rfind("grab-", 0), 0u);
    EXPECT_EQ(std::filesystem::file_size(dir.path() + "/" + kept[0]), std::strlen("P5\n2528 1458\n255\n") + GREY_IMAGE);
}

TEST_F(Grabtest, FramesNeverReachPastTheirBuffer)
{
    kv_devops_install(KV_DEVCLASS_VIDEO_CAPTURE, dma().ops());
    VideoGrabber grabber;
    grabber.SetPixelFormat(GREY);
    grabber.SetBufferCount(2);
    grabber.SetNonBlocking(true);
    // A driver that reports a taller image than its buffers hold.
    dma().node("/dev/video0").extra_height = 2000;
    ASSERT_EQ(grabber.OpenAny(), 0);
    ASSERT_EQ(grabber.StartStreaming(), 0);
    VideoGrabberFrame frame;
    int status = 0;
    for (int i = 0; i < 100 && status == 0; ++i)
        status = grabber.GrabFrame(frame);
    ASSERT_EQ(status, 1);
    EXPECT_EQ(frame.height, 1458 + 2000);
    EXPECT_EQ(frame.length, 0x400000u);
    testsupport::TempDir dir;
    EXPECT_EQ(frame.WriteFile(dir.path() + "/frame", false), 0);
    EXPECT_EQ(std::filesystem::file_size(dir.path() + "/frame.pgm"), std::strlen("P5\n2528 3458\n255\n") + 0x400000);

    // The handle holds the buffer; releasing the frame requeues it.
    EXPECT_EQ(dma().node("/dev/video0").queue.size(), 1u);
    grabber.RecycleFrame(frame);
    EXPECT_EQ(dma().node("/dev/video0").queue.size(), 2u);
    dma().advance_ms(200);
    EXPECT_EQ(grabber.GrabFrameLatest(frame), 1);
    EXPECT_EQ(grabber.GetBufferSize(0), 0u);
    EXPECT_TRUE(grabber.Failed());
    EXPECT_STREQ(grabber.FailureMessage(),
                 "VideoGrabber: Failed 'VideoGrabber::GetBufferSize(): buffer_num out of range'\n");
    frame.handle.reset();
    grabber.Close();
    kv_devops_install(KV_DEVCLASS_VIDEO_CAPTURE, nullptr);
}

// The simulated DMA, but every dequeue reports the largest index an int
// can hold.
const kv_devops* dma_ops = nullptr;
const kv_devops top_index_ops = {
    [](void*, const char* path, int flags) { return kv_dev_open(dma_ops, path, flags); },
    [](void*, int fd) { return kv_dev_close(dma_ops, fd); },
    [](void*, int fd, unsigned long request, void* arg) {
        const int result = kv_dev_ioctl(dma_ops, fd, request, arg);
        if (result == 0 && request == VIDIOC_DQBUF)
            static_cast<v4l2_buffer*>(arg)->index = 0x7FFFFFFF;
        return result;
    },
    [](void*, pollfd* fds, nfds_t count, int timeout_ms) { return kv_dev_poll(dma_ops, fds, count, timeout_ms); },
    [](void*, int fd, void* buffer, size_t length) { return kv_dev_read(dma_ops, fd, buffer, length); },
    [](void*, int fd, const void* buffer, size_t length) { return kv_dev_write(dma_ops, fd, buffer, length); },
    nullptr,
    [](void*, void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
        return kv_dev_mmap(dma_ops, addr, length, prot, flags, fd, offset);
    },
    [](void*, void* addr, size_t length) { return kv_dev_munmap(dma_ops, addr, length); },
};

TEST_F(Grabtest, AnIndexAtTheTopOfAnIntIsNoBuffer)
{
    dma_ops = dma().ops();
    kv_devops_install(KV_DEVCLASS_VIDEO_CAPTURE, &top_index_ops);
    VideoGrabber grabber;
    grabber.SetPixelFormat(GREY);
    grabber.SetBufferCount(2);
    grabber.SetNonBlocking(true);
    ASSERT_EQ(grabber.OpenAny(), 0);
    ASSERT_EQ(grabber.StartStreaming(), 0);
    int n = 0;
    for (int i = 0; i < 100 && n == 0; ++i)
        n = grabber.GetBuffer();
    EXPECT_LT(n, 0);
    EXPECT_EQ(grabber.GetBufferDataNoSync(n), nullptr);
    grabber.Close();
    kv_devops_install(KV_DEVCLASS_VIDEO_CAPTURE, nullptr);
}

TEST(GrabtestProgram, ArgumentsAndMissingDevices)
{
    testsupport::TempSysroot root;
    auto r = progrun::run({progrun::bin("grabtest"), "a", "b", "c", "d"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err.rfind("Usage: grabtest [<pixformat>] [<mode>] [<num-buffers>]\n", 0), 0u);
    EXPECT_NE(r.err.find("The default is to use RG10 pixelformat, 10 buffers and mode 3\n"), std::string::npos);
    for (const char* mode : {"6", "-1"}) {
        r = progrun::run({progrun::bin("grabtest"), "GREY", mode});
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.out + r.err, "");
    }
    r = progrun::run({progrun::bin("grabtest"), "GREY", "1"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "ERROR: VideoGrabber: Failed 'VideoGrabber::Open(): open('/dev/video*')' - No such file or "
                     "directory\n");
    testing::internal::CaptureStdout();
    write_pgm("", 1000, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unknown video format/frame size (1000)\n");
}

} // namespace
