// The FPGA video DMA as V4L2 capture devices. The "fpga-av-dma" node has one
// input per source and pixel format, the inputs of one format consecutive;
// its memory-mapped buffers are filled with frames of the scene at the
// frame rate. Another node can stand for a capture device of some other
// driver, which keeps a pixel format of its own.
//
// Time is the model's own simulated clock: a non-blocking dequeue that
// finds no frame costs a millisecond, a blocking one waits for the next
// frame. A test can stall the DMA part-way into a frame, or make a dequeue
// fail.
// Seam: device-operations backend with mmap (<linux/videodev2.h> and the
// driver's private cache-sync request).
#pragma once

#include <linux/videodev2.h>
#include <sys/ioctl.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "board/device_backend.h"
#include "board/model.h"
#include "scene/scene.h"

namespace board {

struct VideoDmaNode {
    std::string driver = "fpga-av-dma";
    bool capture = true;
    // Input n's pixel format; four sources per format.
    std::vector<uint32_t> inputs;
    uint32_t input = 0;
    // Frames delivered before the DMA stalls (-1: never), and how many
    // bytes of the next frame it writes before it does.
    long stall_after = -1;
    size_t stall_written = 0;
    // Frames delivered before a dequeue fails with EIO (-1: never).
    long fail_after = -1;
    // Added to the height the format reports, as a driver that gets it wrong.
    uint32_t extra_height = 0;
    long delivered = 0;
    bool streaming = false;
    std::map<unsigned long, int> fail; // request -> errno
    // Buffer indices whose cache was synced, in order.
    std::vector<uint32_t> synced;

    struct Buffer {
        uint8_t* memory = nullptr;
        size_t length = 0;
        bool queued = false;
        uint32_t flags = 0;
        uint32_t sequence = 0;
    };
    std::vector<Buffer> buffers;
    std::deque<uint32_t> queue;
};

class VideoDma : public Model, public DeviceBackend {
public:
    static constexpr unsigned long CACHE_SYNC = _IO('V', 0xC0);
    static constexpr int64_t FRAME_PERIOD_MS = 33;

    VideoDma();
    ~VideoDma() override;
    void step(SimTime) override {}

    VideoDmaNode& node(const std::string& path) { return nodes_.at(path); }
    VideoDmaNode& add_node(const std::string& path, const std::string& driver, uint32_t own_format);
    void set_scene(const scene::Scene& scene) { scene_ = scene; }

    // The model's clock, and a wait on it.
    int64_t now_ms() const { return now_ms_; }
    void advance_ms(int64_t ms) { now_ms_ += ms; }

    // Buffer size and image of a format.
    static size_t buffer_size(uint32_t fourcc);
    static void image_size(uint32_t fourcc, uint32_t* width, uint32_t* height, uint32_t* bytes_per_pixel);

private:
    bool has_node(const std::string& path) const override { return nodes_.count(path) != 0; }
    int request(int fd, const std::string& path, unsigned long request, void* arg) override;
    void* map(int fd, const std::string& path, size_t length, int prot, off_t offset) override;
    int unmap(void* addr, size_t length) override;
    void opened(int fd, const std::string& path, int flags) override;
    void closed(int fd) override;

    int dequeue(int fd, VideoDmaNode& node, v4l2_buffer* buffer);
    void fill(const VideoDmaNode& node, VideoDmaNode::Buffer& buffer, size_t bytes);
    void free_buffers(VideoDmaNode& node);
    uint32_t format_of(const VideoDmaNode& node) const;

    std::map<std::string, VideoDmaNode> nodes_;
    std::map<int, int> flags_; // fd -> open flags
    scene::Scene scene_;
    int64_t now_ms_ = 0;
    int64_t next_frame_ms_ = FRAME_PERIOD_MS;
};

} // namespace board
