/*
 * Grabs frames from a camera in one of six modes to exercise opening, streaming and cache
 * handling, to find stalls, or to keep sample images. Each mode sets up its grabber through
 * make_grabber and then loops until a failure ends the process. A positive result from GetBuffer
 * is a buffer to use and recycle, 0 means no frame yet, and a negative one is a failure. Stall
 * detection marks the end of each buffer with write_pattern before giving it back, so that
 * report_stall can see how far new data reached.
 */
#include "grabtest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "cmdline/cmdline.h"
#include "kvos/kvos_time.h"
#include "kvpath/replace_file.h"
#include "kvpath/sysroot.h"
#include "video_grabber.h"

namespace {

// The buffers are larger than the images in them, and the buffer size is what identifies the
// format.
constexpr size_t GREY_BUFFER = 0x400000;
// 2528 x 1458 pixels at one byte each.
constexpr size_t GREY_IMAGE = 3685824;
constexpr size_t RAW_BUFFER = 0x2000000;
// 5056 x 2916 pixels at two bytes each.
constexpr size_t RAW_IMAGE = 29486592;
constexpr size_t WINDOW = 0x40000;
constexpr uint8_t PATTERN = 0x7F;
constexpr unsigned STALL_SLEEP = 180;
constexpr unsigned KEEP_EVERY = 1000;

time_t now()
{
    struct timespec wall;
    return KVOS_wallTime(&wall)->tv_sec;
}

const char* const USAGE = "Usage: grabtest [<pixformat>] [<mode>] [<num-buffers>]\n"
                          "       grabtest stream,raw,source=<s>,<w>x<h>+<x>+<y>\n"
                          "       grabtest stream,raw,source=<s>,frames=<n>,<w>x<h>+<x>+<y>\n"
                          "  <pixformat>   One of 'GREY', 'RG10' or 'BX24'\n"
                          "  <mode>        0: Alloc bufs, start streaming + exit\n"
                          "                1: Alloc bufs, grab frames in a loop\n"
                          "                2: Same as 1 with user-space cache-sync\n"
                          "                3: Look for stalls and short frames\n"
                          "                4: Same as 3 with user-space cache-sync\n"
                          "                5: Grab and store every 1000nd frame for inspection\n"
                          "  <num-buffers> Number of video buffers to use for grabbing\n"
                          "  <s>           The input source selection, i.e. lens number\n"
                          "  <n>           The number of frames to grab, or 0 for infinite\n"
                          "  <w> <h>       The width and height of the crop\n"
                          "  <x> <y>       The x,y coordinates of the crop\n"
                          "\n"
                          "The default is to use RG10 pixelformat, 10 buffers and mode 3\n";

// Where the test window of a buffer starts: it ends where the image ends.
size_t window_start(size_t size)
{
    // For a grey buffer the window runs from 3423680 to 3685824, the end of the picture and not of
    // the buffer.
    if (size == GREY_BUFFER)
        return GREY_IMAGE - WINDOW;
    if (size == RAW_BUFFER)
        return RAW_IMAGE - WINDOW;
    // Other sizes count as image from end to end, and one smaller than the window is covered from
    // its first byte.
    return size > WINDOW ? size - WINDOW : 0;
}

size_t image_length(size_t size)
{
    return size == GREY_BUFFER ? GREY_IMAGE : size == RAW_BUFFER ? RAW_IMAGE : size;
}

void dot()
{
    std::printf(".");
    // Without a newline the dot would stay in the stdio buffer and progress would not be visible.
    std::fflush(stdout);
}

// Takes the owning pointer by reference in order to destroy the grabber itself, because _exit runs
// no destructors. The message has to be printed before the reset, as it comes from the grabber.
[[noreturn]] void error_exit(std::unique_ptr<VideoGrabber>& grabber)
{
    std::printf("ERROR: %s", grabber->FailureMessage());
    grabber.reset();
    std::fflush(nullptr);
    _exit(1);
}

// Applies all settings first and only then opens the device and starts streaming.
std::unique_ptr<VideoGrabber> make_grabber(uint32_t fourcc, unsigned buffers, bool nonblocking, bool writable)
{
    auto grabber = std::make_unique<VideoGrabber>();
    grabber->SelectInputSource(0);
    grabber->SetPixelFormat(fourcc);
    grabber->SetBufferCount(buffers);
    grabber->SetNonBlocking(nonblocking);
    grabber->SetWritableMapping(writable);
    grabber->SetNoCacheInvalidate(true);
    grabber->SetCacheSync(true);
    // A failure here shows as the failure of the first GetBuffer.
    (void)grabber->OpenAny();
    (void)grabber->StartStreaming();
    return grabber;
}

[[noreturn]] void open_close_loop(uint32_t fourcc, unsigned buffers)
{
    for (unsigned long pass = 1;; ++pass) {
        // Destroyed at the end of each pass, so the next one opens the device anew.
        auto grabber = make_grabber(fourcc, buffers, true, false);
        std::printf("\n### COUNT=%lu ###\n", pass);
        std::fflush(stdout);
    }
}

[[noreturn]] void grab_loop(uint32_t fourcc, unsigned buffers, bool fetch)
{
    auto grabber = make_grabber(fourcc, buffers, false, false);
    for (;;) {
        const int n = grabber->GetBuffer();
        if (n < 0)
            error_exit(grabber);
        // Called for its cache synchronisation only; the pointer it returns is not used.
        if (fetch)
            grabber->GetBufferData(n);
        grabber->RecycleBuffer(n);
        if (grabber->Failed())
            error_exit(grabber);
        dot();
    }
}

// Measures how much of the test pattern is left at the end of each buffer. Buffers are numbered
// from 1, and one without data is skipped.
void report_stall(VideoGrabber& grabber)
{
    std::printf("\n========== STALL DETECTED =========\n");
    for (unsigned n = 1; n <= grabber.BufferCount(); ++n) {
        const auto* data = static_cast<const uint8_t*>(grabber.GetBufferData(static_cast<int>(n)));
        if (data == nullptr)
            continue;
        const size_t size = grabber.GetBufferSize(static_cast<int>(n));
        const size_t start = window_start(size);
        const size_t image = image_length(size);
        const size_t end = image < size ? image : size;
        // Stays at the full window when no changed byte is found, meaning that no new data reached
        // the end of the image.
        size_t unchanged = WINDOW;
        // Looks at every second byte, starting at an odd offset. In RG10 that is the high byte of
        // a sample, which is at most 3 for a 10-bit value and so can never equal the pattern.
        for (size_t i = start + 1; i < end; i += 2)
            if (data[i] != PATTERN)
                unchanged = image - (i + 1);
        const bool saved = unchanged != WINDOW;
        std::printf("Frame at %p size %8zu: Unchanged %zu%s\n", static_cast<const void*>(data), image, unchanged,
                    saved ? " (saved)" : "");
        // Saves only partly written frames. The null name selects the default file for the format,
        // so a later frame replaces an earlier one.
        if (saved)
            write_pgm(data, image, nullptr);
    }
    std::fflush(stdout);
}

// Uses a writable mapping, because it overwrites the end of each frame, and non-blocking mode,
// because a blocked GetBuffer could not notice that frames have stopped.
[[noreturn]] void stall_check(uint32_t fourcc, unsigned buffers, bool sync)
{
    auto grabber = make_grabber(fourcc, buffers, true, true);
    time_t last = now();
    for (;;) {
        const int n = grabber->GetBuffer();
        if (n < 0)
            error_exit(grabber);
        const time_t current = now();
        if (n > 0) {
            void* data = sync ? grabber->GetBufferData(n) : grabber->GetBufferDataNoSync(n);
            // Must happen before the buffer is recycled: after that the driver may already be
            // filling it.
            if (data != nullptr)
                write_pattern(data, grabber->GetBufferSize(n));
            grabber->RecycleBuffer(n);
            if (grabber->Failed())
                error_exit(grabber);
            dot();
            last = current;
        } else if (current > last + 1) {
            report_stall(*grabber);
            KVOS_sleep(STALL_SLEEP);
        }
    }
}

[[noreturn]] void keep_frames(uint32_t fourcc, unsigned buffers)
{
    auto grabber = make_grabber(fourcc, buffers, false, false);
    unsigned counter = 0;
    for (;;) {
        const int n = grabber->GetBuffer();
        if (n < 0)
            error_exit(grabber);
        ++counter;
        if (n > 0) {
            // The counter also advances on calls that return no frame, so it can pass 1000 before
            // there is one to save; hence the comparison is not for equality.
            if (counter >= KEEP_EVERY) {
                char name[128];
                // Named after the time in seconds and written to the current directory, so the
                // files accumulate.
                std::snprintf(name, sizeof name, "grab-%u.pgm", static_cast<unsigned>(now()));
                if (const void* data = grabber->GetBufferData(n))
                    write_pgm(data, grabber->GetBufferSize(n), name);
                counter = 0;
            }
            grabber->RecycleBuffer(n);
        }
        if (grabber->Failed())
            error_exit(grabber);
        dot();
    }
}

} // namespace

// Fills the last 0x40000 bytes of the image with the pattern that report_stall looks for. A buffer
// smaller than that is filled completely, and the end is capped so as to stay inside it.
void write_pattern(void* data, size_t size)
{
    const size_t start = window_start(size);
    const size_t end = start + WINDOW < size ? start + WINDOW : size;
    std::memset(static_cast<uint8_t*>(data) + start, PATTERN, end - start);
}

// Takes either the buffer size or the image size, and uses it only to choose the format; data must
// hold the complete image in both cases. An unknown size prints a message and writes nothing.
void write_pgm(const void* data, size_t size, const char* name)
{
    size_t bytes;
    int width, height, maxval;
    const char* default_name;
    if (size == GREY_BUFFER || size == GREY_IMAGE) {
        bytes = GREY_IMAGE;
        width = 2528;
        height = 1458;
        maxval = 255;
        default_name = "/tmp/gray-grab.pgm";
    } else if (size == RAW_BUFFER || size == RAW_IMAGE) {
        bytes = RAW_IMAGE;
        width = 5056;
        height = 2916;
        // Ten bits per sample. A PGM maximum above 255 means two bytes per sample, in line with
        // the size of the raw image.
        maxval = 1023;
        default_name = "/tmp/raw-grab.pgm";
    } else {
        std::printf("Unknown video format/frame size (%zu)\n", size);
        return;
    }
    // The defaults lie in /tmp: the file is made under a fresh name that
    // nobody can have prepared, and renamed over the old one, which
    // replaces a link there rather than following it.
    char header[64];
    const int length = std::snprintf(header, sizeof header, "P5\n%d %d\n%d\n", width, height, maxval);
    std::string image(header, static_cast<size_t>(length));
    image.append(static_cast<const char*>(data), bytes);
    kvpath_replace_file(name != nullptr ? name : default_name, image.data(), image.size(), 0644);
}

// Takes format, mode and buffer count by position, each with a default. The count goes to the
// grabber without a range check here.
int grabtest_main(int argc, char** argv)
{
    // The program's own usage text begins "Usage:"; the answer to a
    // request for help begins "usage:" as every program's does.
    std::string help = USAGE;
    help[0] = 'u';
    if (const int status = cmdline_check(argc, argv, help.c_str(), nullptr, 0); status >= 0)
        return status;
    if (argc > 4) {
        std::fputs(USAGE, stderr);
        return 1;
    }
    char code[4] = {'R', 'G', '1', '0'};
    if (argc > 1) {
        // A four-character code, not a string: no terminating NUL, and a
        // shorter name leaves zero bytes.
        std::memset(code, 0, sizeof code);
        // At most four characters are used: "GREY" fills the code, and a longer name is cut.
        std::memcpy(code, argv[1], strnlen(argv[1], sizeof code));
    }
    const uint32_t fourcc = v4l2_fourcc(code[0], code[1], code[2], code[3]);
    // Text that is not a number gives 0 and so selects the open and close loop.
    const long mode = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 3;
    const long buffers = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 10;
    const auto count = static_cast<unsigned>(buffers);
    // The cases need no break, since none of the loops returns; a mode outside 0 to 5 does nothing
    // and succeeds.
    switch (mode) {
    case 0: open_close_loop(fourcc, count);
    case 1: grab_loop(fourcc, count, false);
    case 2: grab_loop(fourcc, count, true);
    case 3: stall_check(fourcc, count, false);
    case 4: stall_check(fourcc, count, true);
    case 5: keep_frames(fourcc, count);
    default: return 0;
    }
}
