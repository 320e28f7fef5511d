#include "video_grabber.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devops/devops.h"
#include "eventlog/jn_eventlog.h"
#include "kvpath/sysroot.h"

namespace {

// The DMA driver's private request: make the CPU's view of a buffer
// current before reading it.
constexpr unsigned long FPGA_AV_DMA_CACHE_SYNC_BUFFER = _IO('V', 0xC0);
constexpr uint32_t GREY = v4l2_fourcc('G', 'R', 'E', 'Y');
constexpr uint32_t RG10 = v4l2_fourcc('R', 'G', '1', '0');
constexpr uint32_t BX24 = v4l2_fourcc('B', 'X', '2', '4');
constexpr int NO_CAPTURE = 95;    // EOPNOTSUPP
constexpr int WRONG_FORMAT = 124; // EMEDIUMTYPE

const kv_devops* devops()
{
    return kv_devops_of(KV_DEVCLASS_VIDEO_CAPTURE);
}

int xioctl(int fd, unsigned long request, void* arg)
{
    return kv_dev_ioctl(devops(), fd, request, arg);
}

// Requeues the buffer a handle holds when the last copy of the handle goes.
struct VideoGrabberHandleReleaser {
    VideoGrabber* grabber;
    void operator()(void* n) const { grabber->RecycleBuffer(static_cast<int>(reinterpret_cast<uintptr_t>(n))); }
};

} // namespace

int VideoGrabber::global_generation = 0;

VideoGrabber::VideoGrabber() : requested_format_(GREY)
{
    format_.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
}

VideoGrabber::~VideoGrabber()
{
    Close();
}

void VideoGrabber::sysfail(const char* message)
{
    last_error_ = errno;
    if (failed_)
        return;
    std::snprintf(failure_, sizeof failure_, "VideoGrabber: Failed '%s' - %s\n", message, std::strerror(last_error_));
    failed_ = true;
}

void VideoGrabber::fail(const char* message)
{
    if (failed_)
        return;
    std::snprintf(failure_, sizeof failure_, "VideoGrabber: Failed '%s'\n", message);
    failed_ = true;
}

int VideoGrabber::SelectInputSource(unsigned source)
{
    input_source_ = source;
    return 0;
}

void VideoGrabber::Close()
{
    for (unsigned i = 0; i < mapped_; ++i)
        kv_dev_munmap(devops(), buffers_[i].address, buffers_[i].length);
    std::free(buffers_);
    buffers_ = nullptr;
    mapped_ = 0;
    if (fd_ >= 0)
        kv_dev_close(devops(), fd_);
    fd_ = -1;
    streaming_ = false;
    failed_ = false;
}

int VideoGrabber::Open(const char* path)
{
    Close();
    fd_ = kv_dev_open(devops(), path, O_RDWR | (nonblocking_ ? O_NONBLOCK : 0));
    if (fd_ < 0) {
        sysfail("VideoGrabber::Open(): open('/dev/video*')");
        return -last_error_;
    }
    const auto give_up = [this] {
        kv_dev_close(devops(), fd_);
        fd_ = -1;
        return -last_error_;
    };
    v4l2_capability cap{};
    if (xioctl(fd_, VIDIOC_QUERYCAP, &cap) < 0) {
        sysfail("VideoGrabber::Open(): ioctl(fd, VIDIOC_QUERYCAP, &cap)");
        return give_up();
    }
    if (!(cap.capabilities & V4L2_CAP_VIDEO_CAPTURE)) {
        last_error_ = NO_CAPTURE;
        return give_up();
    }
    if (std::strcmp(reinterpret_cast<const char*>(cap.driver), "fpga-av-dma") == 0) {
        if (korvane_legacy_open() != 0)
            return give_up();
    } else {
        int input = static_cast<int>(input_source_);
        if (xioctl(fd_, VIDIOC_S_INPUT, &input) < 0) {
            sysfail("VideoGrabber::Open(): ioctl(fd, VIDIOC_S_INPUT, &input)");
            return give_up();
        }
        format_ = v4l2_format{};
        format_.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format_.fmt.pix.width = 16384;
        format_.fmt.pix.height = 16384;
        format_.fmt.pix.pixelformat = requested_format_;
        if (xioctl(fd_, VIDIOC_S_FMT, &format_) < 0) {
            sysfail("VideoGrabber::Open(): ioctl(vfd, VIDIOC_S_FMT, &fmt)");
            return give_up();
        }
        if (format_.fmt.pix.pixelformat != requested_format_) {
            last_error_ = WRONG_FORMAT;
            return give_up();
        }
    }
    return allocate_buffers();
}

int VideoGrabber::OpenAny()
{
    int result = -ENOENT;
    for (unsigned n = 0;; ++n) {
        path_ = "/dev/video" + std::to_string(n);
        failed_ = false;
        result = Open(path_.c_str());
        if (result == 0 || result == -ENOENT)
            return result;
    }
}

int VideoGrabber::korvane_legacy_open()
{
    // Selects an input and reads its format; false with the failure recorded.
    const auto select = [this](int input) {
        if (xioctl(fd_, VIDIOC_S_INPUT, &input) < 0) {
            sysfail("VideoGrabber::korvane_legacy_open(): ioctl(vfd, VIDIOC_S_INPUT, &idx)");
            return false;
        }
        format_ = v4l2_format{};
        format_.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd_, VIDIOC_G_FMT, &format_) < 0) {
            sysfail("VideoGrabber::korvane_legacy_open(): ioctl(vfd, VIDIOC_G_FMT, &fmt)");
            return false;
        }
        return true;
    };
    int index = 0;
    for (;; ++index) {
        if (!select(index))
            return -last_error_;
        if (format_.fmt.pix.pixelformat == requested_format_)
            break;
    }
    if (!select(index + static_cast<int>(input_source_)))
        return -last_error_;
    if (format_.fmt.pix.pixelformat != requested_format_) {
        last_error_ = WRONG_FORMAT;
        return -WRONG_FORMAT;
    }
    return 0;
}

int VideoGrabber::allocate_buffers()
{
    v4l2_requestbuffers request{};
    request.count = requested_count_;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd_, VIDIOC_REQBUFS, &request) < 0) {
        sysfail("VideoGrabber::Open(): ioctl(vfd, VIDIOC_REQBUFS, &reqbuf)");
        return -last_error_;
    }
    requested_count_ = request.count;
    buffers_ = static_cast<Buffer*>(std::calloc(requested_count_ ? requested_count_ : 1, sizeof(Buffer)));
    for (unsigned i = 0; i < requested_count_; ++i) {
        v4l2_buffer buffer{};
        buffer.index = i;
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (xioctl(fd_, VIDIOC_QUERYBUF, &buffer) < 0) {
            sysfail("VideoGrabber::Open(): ioctl(vfd, VIDIOC_QUERYBUF, &buf)");
            return -last_error_;
        }
        void* address = kv_dev_mmap(devops(), nullptr, buffer.length, writable_ ? PROT_READ | PROT_WRITE : PROT_READ,
                                    MAP_SHARED, fd_, buffer.m.offset);
        if (address == MAP_FAILED) {
            sysfail("VideoGrabber::Open(): mmap() video buffer");
            return -last_error_;
        }
        buffers_[mapped_++] = {address, buffer.length};
        if (no_cache_invalidate_)
            buffer.flags |= V4L2_BUF_FLAG_NO_CACHE_INVALIDATE;
        if (xioctl(fd_, VIDIOC_QBUF, &buffer) < 0) {
            sysfail("VideoGrabber::Open(): ioctl(vfd, VIDIOC_QBUF, &buf)");
            return -last_error_;
        }
    }
    generation_ = global_generation++;
    return 0;
}

int VideoGrabber::switch_streaming(bool on, const char* message)
{
    if (streaming_ == on)
        return 0;
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd_, on ? VIDIOC_STREAMON : VIDIOC_STREAMOFF, &type) < 0) {
        sysfail(message);
        return -1;
    }
    streaming_ = on;
    return 0;
}

int VideoGrabber::StartStreaming()
{
    if (failed_)
        return -1;
    return switch_streaming(true, "VideoGrabber::StartStreaming(): ioctl(vfd, VIDIOC_STREAMON, &type)");
}

int VideoGrabber::StopStreaming()
{
    return switch_streaming(false, "VideoGrabber::StopStreaming(): ioctl(vfd, VIDIOC_STREAMOFF, &type)");
}

int VideoGrabber::GetBuffer()
{
    if (failed_)
        return -1;
    if (!streaming_)
        return 0;
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd_, VIDIOC_DQBUF, &buffer) < 0) {
        if (errno == EAGAIN)
            return 0;
        sysfail("VideoGrabber::GetBuffer(): ioctl(vfd, VIDIOC_DQBUF, &buf)");
        return -1;
    }
    last_ = buffer;
    // Added as unsigned: the driver's index, however large, must not
    // overflow; a number past the mapped ones names no buffer anyway.
    return static_cast<int>(buffer.index + 1u);
}

int VideoGrabber::RecycleBuffer(int n)
{
    if (n <= 0)
        return 0;
    v4l2_buffer buffer{};
    buffer.index = static_cast<unsigned>(n - 1);
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd_, VIDIOC_QBUF, &buffer) < 0) {
        jn::eventlog("RecycleBuffer(): bufnum={}\n", n);
        sysfail("VideoGrabber::RecycleBuffer(): ioctl(vfd, VIDIOC_QBUF, &buf)");
        return -1;
    }
    return 0;
}

bool VideoGrabber::mapped(int n, const char* message)
{
    if (n >= 1 && static_cast<unsigned>(n) <= mapped_)
        return true;
    fail(message);
    return false;
}

void* VideoGrabber::GetBufferData(int n)
{
    if (!mapped(n, "VideoGrabber::GetBufferData(): buffer_num out of range"))
        return nullptr;
    if (cache_sync_ &&
        xioctl(fd_, FPGA_AV_DMA_CACHE_SYNC_BUFFER, reinterpret_cast<void*>(static_cast<uintptr_t>(n - 1))) < 0) {
        sysfail("VideoGrabber::GetFrameData(): ioctl(vfd, FPGA_AV_DMA_CACHE_SYNC_BUFFER, buffer_num)");
        return nullptr;
    }
    return buffers_[n - 1].address;
}

void* VideoGrabber::GetBufferDataNoSync(int n)
{
    return mapped(n, "VideoGrabber::GetBufferDataNoSync(): buffer_num out of range") ? buffers_[n - 1].address
                                                                                     : nullptr;
}

unsigned VideoGrabber::GetBufferSize(int n)
{
    return mapped(n, "VideoGrabber::GetBufferSize(): buffer_num out of range") ? buffers_[n - 1].length : 0;
}

std::string VideoGrabber::GetFormatName() const
{
    const uint32_t code = format_.fmt.pix.pixelformat;
    std::string name;
    for (int i = 0; i < 4 && ((code >> (8 * i)) & 0xFF) != 0; ++i)
        name += static_cast<char>((code >> (8 * i)) & 0xFF);
    return name;
}

std::shared_ptr<void> VideoGrabber::MakeHandle(unsigned n)
{
    try {
        return std::shared_ptr<void>(reinterpret_cast<void*>(static_cast<uintptr_t>(n)),
                                     VideoGrabberHandleReleaser{this});
    } catch (...) {
        RecycleBuffer(static_cast<int>(n));
        throw;
    }
}

unsigned VideoGrabber::GetBufferFromHandle(const std::shared_ptr<void>& handle)
{
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle.get()));
}

std::pair<std::shared_ptr<void>, int> VideoGrabber::GrabFrameHandle()
{
    const int n = GetBuffer();
    if (n <= 0)
        return {nullptr, n};
    return {MakeHandle(static_cast<unsigned>(n)), 1};
}

std::pair<std::shared_ptr<void>, int> VideoGrabber::GrabFrameHandleLatest()
{
    if (failed_)
        return {nullptr, -1};
    std::shared_ptr<void> newest;
    int frames = 0;
    for (;;) {
        const int n = GetBuffer();
        if (n < 0) {
            newest.reset();
            return {nullptr, -1};
        }
        if (n == 0)
            break;
        // The earlier frame goes back to the driver as soon as a newer one came.
        newest = MakeHandle(static_cast<unsigned>(n));
        ++frames;
    }
    if (frames == 0)
        return {nullptr, 0};
    return {newest, frames};
}

void VideoGrabber::initialize_frame_from_latest(VideoGrabberFrame& frame)
{
    const int n = static_cast<int>(GetBufferFromHandle(frame.handle));
    frame.Init(format_.fmt.pix.pixelformat, GetBufferData(n), format_.fmt.pix.width, format_.fmt.pix.height);
    // The geometry is the driver's; the frame never reaches past the buffer
    // that holds it.
    if (frame.data == nullptr)
        frame.length = 0;
    else if (frame.length > GetBufferSize(n))
        frame.length = GetBufferSize(n);
    frame.generation = generation_;
}

int VideoGrabber::GrabFrame(VideoGrabberFrame& frame)
{
    auto [handle, status] = GrabFrameHandle();
    if (status > 0) {
        frame.handle = std::move(handle);
        initialize_frame_from_latest(frame);
    }
    return status;
}

int VideoGrabber::GrabFrameLatest(VideoGrabberFrame& frame)
{
    auto [handle, status] = GrabFrameHandleLatest();
    frame.handle = std::move(handle);
    if (status > 0)
        initialize_frame_from_latest(frame);
    return status;
}

void VideoGrabber::RecycleFrame(VideoGrabberFrame& frame)
{
    if (frame.generation == generation_)
        frame.handle.reset();
}

void VideoGrabberFrame::Init(unsigned fourcc, void* frame_data, unsigned frame_width, unsigned frame_height)
{
    switch (fourcc) {
    case BX24: bytes_per_pixel = 4; break;
    case GREY: bytes_per_pixel = 1; break;
    case RG10: bytes_per_pixel = 2; break;
    default: jn::eventlog_die("VideoGrabberFrame: Pixel format {} not supported (yet)", fourcc);
    }
    pixel_format = fourcc;
    data = frame_data;
    width = static_cast<int>(frame_width);
    height = static_cast<int>(frame_height);
    const uint64_t bytes = static_cast<uint64_t>(frame_width) * frame_height * bytes_per_pixel;
    length = bytes > UINT_MAX ? UINT_MAX : static_cast<unsigned>(bytes);
}

int VideoGrabberFrame::WriteFile(std::string name, bool raw)
{
    const char* header = nullptr;
    int maxval = 255;
    switch (pixel_format) {
    case BX24:
        name += raw ? ".raw" : ".ppm";
        header = "P6";
        break;
    case GREY:
        name += raw ? ".raw" : ".pgm";
        header = "P5";
        break;
    case RG10:
        name += raw ? ".raw" : ".pgm";
        header = "P5";
        maxval = 1023;
        break;
    default: return -EINVAL;
    }
    FILE* file = std::fopen(name.c_str(), "we");
    if (file == nullptr)
        return errno;
    if (!raw)
        std::fprintf(file, "%s\n%d %d\n%d\n", header, width, height, maxval);
    bool whole = true;
    if (pixel_format == BX24) {
        // Only whole pixels inside the frame's buffer.
        uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
        if (pixels > length / 4)
            pixels = length / 4;
        const auto* source = static_cast<const uint8_t*>(data);
        for (uint64_t i = 0; i < pixels && whole; ++i)
            whole = std::fwrite(source + 4 * i + 1, 1, 3, file) == 3;
    } else {
        whole = std::fwrite(data, 1, length, file) == length;
    }
    const int error = whole ? 0 : errno;
    std::fclose(file);
    return error;
}
