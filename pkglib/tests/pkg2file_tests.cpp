/*
 * Tests the layer that fetches package bytes from a descriptor, on regular files and on pipes.
 * Regular files come from OpenPackage; PipeSource plays a producer that can deliver, stall or hang
 * up. The wait limits are shared by the whole process, so ShortTimeouts changes them for one test
 * and puts them back when it goes out of scope.
 */
#include "pkg_test_util.h"

#include <gmock/gmock.h>

#include <thread>

using namespace pkgtest;
using testing::HasSubstr;

namespace {

// Short waits so a stalled producer is noticed in milliseconds.
class ShortTimeouts {
public:
    // The old limits are saved in the initializer, before the body replaces them.
    explicit ShortTimeouts(pkg2fileTimeouts t) : saved_(pkg2fileGetTimeouts()) { pkg2fileSetTimeouts(t); }
    ~ShortTimeouts() { pkg2fileSetTimeouts(saved_); }

private:
    pkg2fileTimeouts saved_;
};

// A pipe whose read end belongs to an instance while the test holds the write end.
struct PipeSource {
    int fds[2] = {-1, -1};
    pkg_instance inst{};
    PipeSource()
    {
        EXPECT_EQ(pipe(fds), 0);
        EXPECT_NE(pkg2InstanceInit(&inst, &fds[0], pkg2fileSetAccessMethod), nullptr);
    }
    ~PipeSource()
    {
        // The instance is released before its descriptor is closed.
        pkg2InstanceFree(&inst);
        close(fds[0]);
        if (fds[1] >= 0) {
            close(fds[1]);
        }
    }
    void put(const std::string& s) { ASSERT_EQ(write(fds[1], s.data(), s.size()), static_cast<ssize_t>(s.size())); }
    void hang_up()
    {
        close(fds[1]);
        // Marks the end as closed so that the destructor doesn't close the same number twice.
        fds[1] = -1;
    }
};

TEST(Pkg2File, RegularFileEndingInsideABlock)
{
    TempDir dir;
    OpenPackage pkg(dir, "12345");
    char buf[10];
    testing::internal::CaptureStderr();
    EXPECT_EQ(pkg2fileReadBlock(pkg.get(), buf, 10), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "PKG: Read 0 bytes.  Aborting.\n");
    // The block failed, yet the five bytes that did arrive are counted.
    EXPECT_EQ(pkg->readTotal, 5u);
}

TEST(Pkg2File, PipeWhoseWriterLeftGivesUp)
{
    PipeSource src;
    src.put("abc");
    src.hang_up();
    char buf[10];
    // A plain read returns what is there, 3 of 10. Only the next one, with nothing left and no
    // writer, fails.
    EXPECT_EQ(pkg2fileRead(&src.inst, buf, sizeof buf), 3);
    testing::internal::CaptureStderr();
    EXPECT_EQ(pkg2fileRead(&src.inst, buf, sizeof buf), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Giving up on PKG data source.\n");
    EXPECT_EQ(src.inst.readTotal, 3u);
}

TEST(Pkg2File, StalledProducerTimesOut)
{
    ShortTimeouts t({30, 5, 4});
    PipeSource src;
    char buf[4];
    testing::internal::CaptureStderr();
    EXPECT_EQ(pkg2fileRead(&src.inst, buf, sizeof buf), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Reading data from pkg timed out.\n");
    src.put("ab");
    // Two bytes can't fill a block of four, so the wait runs out again.
    EXPECT_EQ(pkg2fileReadBlock(&src.inst, buf, sizeof buf), -1);
    // A block of length 0 is a failure, not an empty success.
    EXPECT_EQ(pkg2fileReadBlock(&src.inst, buf, 0), -1);
}

// A block that arrives in many small pieces is not cut off as long as the
// producer keeps delivering.
TEST(Pkg2File, SlowButSteadyProducerCompletesABlock)
{
    ShortTimeouts t({5000, 200, 2});
    PipeSource src;
    // Twenty one-byte writes make the reader collect the block over many reads, with a pause
    // between the pieces.
    std::thread producer([&] {
        for (int i = 0; i < 20; ++i) {
            src.put(std::string(1, static_cast<char>('a' + i)));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    char buf[20];
    EXPECT_EQ(pkg2fileReadBlock(&src.inst, buf, sizeof buf), 20);
    producer.join();
    EXPECT_EQ(std::string(buf, 20), "abcdefghijklmnopqrst");
    EXPECT_EQ(src.inst.readTotal, 20u);
}

TEST(Pkg2File, SeekIsAbsoluteAndFailsOnAPipe)
{
    TempDir dir;
    OpenPackage pkg(dir, "0123456789");
    char c;
    EXPECT_EQ(pkg2Seek(pkg.get(), 7), 7);
    EXPECT_EQ(pkg2fileRead(pkg.get(), &c, 1), 1);
    EXPECT_EQ(c, '7');
    PipeSource src;
    // A pipe can't seek, and the error is passed on as a negative result.
    EXPECT_LT(pkg2Seek(&src.inst, 3), 0);
}

// The prefix picks the base: 0x20 is 2 * 16 and 040 is 4 * 8, both 32. Text without digits counts
// as 0 and still succeeds; a negative number is refused. Starting v at 99 shows that the zero is
// really stored.
TEST(Pkg2File, OffsetNumbers)
{
    const std::pair<const char*, uint64_t> cases[] = {{"32", 32}, {"0x20", 32}, {"040", 32},
                                                      {"abc", 0}, {"", 0},      {"4096", 4096}};
    for (const auto& [text, value] : cases) {
        uint64_t v = 99;
        EXPECT_TRUE(pkg2ParseOffset(text, &v)) << text;
        EXPECT_EQ(v, value) << text;
    }
    uint64_t v;
    EXPECT_FALSE(pkg2ParseOffset("-5", &v));
}

TEST(Pkg2File, SkipOffsetOnFilesAndPipes)
{
    TempDir dir;
    std::string content(100000, 'a');
    content += 'Z';
    write_file(dir / "f", content);
    int fd = open((dir / "f").c_str(), O_RDONLY);
    EXPECT_TRUE(pkg2SkipOffset(fd, 100000));
    char c = 0;
    EXPECT_EQ(read(fd, &c, 1), 1);
    EXPECT_EQ(c, 'Z');
    // After 'Z' nothing is left, so skipping one more byte fails even on a file that could seek
    // past its end.
    EXPECT_FALSE(pkg2SkipOffset(fd, 1));
    close(fd);

    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // The data is larger than a pipe usually holds, so the writer needs its own thread while the
    // main thread skips by reading.
    std::thread producer([&] {
        std::string data(200000, 'b');
        data += "Y";
        size_t done = 0;
        while (done < data.size()) {
            ssize_t n = write(p[1], data.data() + done, data.size() - done);
            ASSERT_GT(n, 0);
            done += static_cast<size_t>(n);
        }
        // Closing lets the last skip below see the end of the data instead of waiting for more.
        close(p[1]);
    });
    EXPECT_TRUE(pkg2SkipOffset(p[0], 200000));
    EXPECT_EQ(read(p[0], &c, 1), 1);
    EXPECT_EQ(c, 'Y');
    EXPECT_FALSE(pkg2SkipOffset(p[0], 10));
    producer.join();
    close(p[0]);
}

} // namespace
