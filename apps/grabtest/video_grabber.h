// Capture from the FPGA video DMA through V4L2 into memory-mapped buffers.
// Buffers are numbered from 1 in every interface: buffer n is V4L2 buffer
// index n-1, and 0 stands for no buffer.
#pragma once

#include <linux/videodev2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

// One grabbed frame; `handle` requeues its buffer when the last copy goes.
struct VideoGrabberFrame {
    void* data = nullptr;
    unsigned length = 0;
    int generation = 0;
    std::shared_ptr<void> handle;
    int width = 0;
    int height = 0;
    unsigned bytes_per_pixel = 0;
    uint32_t pixel_format = 0;

    void Init(unsigned fourcc, void* data, unsigned width, unsigned height);
    // 0, -22 for a format that cannot be written, or an errno value.
    int WriteFile(std::string name, bool raw);
};

class VideoGrabber {
public:
    static int global_generation;

    VideoGrabber();
    ~VideoGrabber();
    VideoGrabber(const VideoGrabber&) = delete;
    VideoGrabber& operator=(const VideoGrabber&) = delete;

    int SelectInputSource(unsigned source);
    void SetPixelFormat(uint32_t fourcc) { requested_format_ = fourcc; }
    void SetBufferCount(unsigned count) { requested_count_ = count; }
    void SetNonBlocking(bool on) { nonblocking_ = on; }
    void SetNoCacheInvalidate(bool on) { no_cache_invalidate_ = on; }
    void SetCacheSync(bool on) { cache_sync_ = on; }
    void SetWritableMapping(bool on) { writable_ = on; }

    int Open(const char* path);
    int OpenAny();
    int korvane_legacy_open();
    int allocate_buffers();
    void Close();
    int StartStreaming();
    int StopStreaming();
    int GetBuffer();
    int RecycleBuffer(int n);
    void* GetBufferData(int n);
    void* GetBufferDataNoSync(int n);
    unsigned GetBufferSize(int n);
    std::string GetFormatName() const;
    unsigned BufferCount() const { return requested_count_; }
    int Generation() const { return generation_; }

    bool Failed() const { return failed_; }
    int LastError() const { return last_error_; }
    const char* FailureMessage() const { return failure_; }
    void fail(const char* message);
    void sysfail(const char* message);

    std::shared_ptr<void> MakeHandle(unsigned n);
    static unsigned GetBufferFromHandle(const std::shared_ptr<void>& handle);
    std::pair<std::shared_ptr<void>, int> GrabFrameHandle();
    std::pair<std::shared_ptr<void>, int> GrabFrameHandleLatest();
    void initialize_frame_from_latest(VideoGrabberFrame& frame);
    int GrabFrame(VideoGrabberFrame& frame);
    int GrabFrameLatest(VideoGrabberFrame& frame);
    void RecycleFrame(VideoGrabberFrame& frame);

private:
    int switch_streaming(bool on, const char* message);
    // Buffer number n is mapped; otherwise the failure is recorded.
    bool mapped(int n, const char* message);

    struct Buffer {
        void* address;
        unsigned length;
    };

    int fd_ = -1;
    int generation_ = 0;
    unsigned input_source_ = 0;
    bool streaming_ = false;
    bool nonblocking_ = false;
    bool no_cache_invalidate_ = false;
    bool cache_sync_ = false;
    bool writable_ = false;
    std::string path_;
    v4l2_format format_{};
    v4l2_buffer last_{};
    unsigned mapped_ = 0;
    Buffer* buffers_ = nullptr;
    uint32_t requested_format_;
    unsigned requested_count_ = 4;
    bool failed_ = false;
    int last_error_ = 0;
    char failure_[128] = {};
};
