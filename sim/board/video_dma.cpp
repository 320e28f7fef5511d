/*
 * Simulates V4L2 capture devices in memory, with frames drawn from a scene and time kept on a
 * simulated clock. A client picks an input, requests buffers, maps them by the offsets that
 * QUERYBUF reports, queues them and starts streaming; dequeue then fills the buffer at the front
 * of the queue and hands it back. Node settings can make a request fail, end the stream with an
 * error or stall it. Buffers are owned here and go away on a new request for buffers, on the last
 * close or with the object.
 */
#include "board/video_dma.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace board {

namespace {

constexpr uint32_t GREY = v4l2_fourcc('G', 'R', 'E', 'Y');
constexpr uint32_t RG10 = v4l2_fourcc('R', 'G', '1', '0');
constexpr uint32_t BX24 = v4l2_fourcc('B', 'X', '2', '4');
constexpr uint32_t SOURCES = 4;
constexpr uint32_t MAX_BUFFERS = 32;
// The byte the grab test marks its test window with; the scene never
// renders it, so a window still holding it was not written by the DMA.
constexpr uint8_t PATTERN = 0x7F;

// Gives the failure result of a system call, so that a caller can set errno and return in one
// statement.
int fail_with(int error)
{
    errno = error;
    return -1;
}

} // namespace

VideoDma::VideoDma() : DeviceBackend(4000)
{
    VideoDmaNode& dma = nodes_["/dev/video0"];
    // Inputs run format by format, four sources each: 0 to 3 are GREY, 4 to 7 RG10 and 8 to 11
    // BX24. fill relies on this order when it takes the input modulo SOURCES as the sensor, so
    // input 6 is RG10 from sensor 2.
    for (uint32_t format : {GREY, RG10, BX24})
        dma.inputs.insert(dma.inputs.end(), SOURCES, format);
    scene_.background.radiance = 0.5;
    scene_.regions.push_back(scene::patch(30, 10, 18, 25, 1.5));
}

VideoDma::~VideoDma()
{
    for (auto& [path, node] : nodes_)
        free_buffers(node);
}

VideoDmaNode& VideoDma::add_node(const std::string& path, const std::string& driver, uint32_t own_format)
{
    VideoDmaNode& node = nodes_[path];
    node.driver = driver;
    node.inputs = {own_format};
    return node;
}

// The length of a buffer, which may exceed the image in it: a GREY image has 2528 * 1458 = 3685824
// bytes in a buffer of 4194304. For BX24 the two are equal.
size_t VideoDma::buffer_size(uint32_t fourcc)
{
    switch (fourcc) {
    case GREY: return 0x400000;
    case RG10: return 0x2000000;
    default: return 2528u * 1458u * 4u;
    }
}

void VideoDma::image_size(uint32_t fourcc, uint32_t* width, uint32_t* height, uint32_t* bytes_per_pixel)
{
    const bool raw = fourcc == RG10;
    *width = raw ? 5056 : 2528;
    *height = raw ? 2916 : 1458;
    *bytes_per_pixel = fourcc == GREY ? 1 : fourcc == RG10 ? 2 : 4;
}

// The index is clamped because add_node can replace the list with a shorter one and leave input as
// it was. A node without inputs gives 0, which the size functions treat as four bytes per pixel.
uint32_t VideoDma::format_of(const VideoDmaNode& node) const
{
    return node.inputs.empty() ? 0 : node.inputs[std::min<size_t>(node.input, node.inputs.size() - 1)];
}

// The queue holds indexes into buffers, so both are cleared together. Pointers that map gave out
// are invalid from here on.
void VideoDma::free_buffers(VideoDmaNode& node)
{
    for (VideoDmaNode::Buffer& buffer : node.buffers)
        if (buffer.memory != nullptr)
            ::munmap(buffer.memory, buffer.length);
    node.buffers.clear();
    node.queue.clear();
}

void VideoDma::opened(int fd, const std::string&, int flags)
{
    flags_[fd] = flags;
}

void VideoDma::closed(int fd)
{
    // The descriptor is erased before the scan, or it could count as still open and keep its own
    // node's buffers alive.
    flags_.erase(fd);
    // The last close ends streaming and frees the buffers, as the driver does.
    for (auto& [path, node] : nodes_) {
        bool open = false;
        for (const auto& [other, flags] : flags_)
            open = open || (node_of(other) != nullptr && *node_of(other) == path);
        if (!open) {
            node.streaming = false;
            free_buffers(node);
        }
    }
}

// The scene's radiance over the image, brightest 254; the pattern byte is
// skipped.
void VideoDma::fill(const VideoDmaNode& node, VideoDmaNode::Buffer& buffer, size_t bytes)
{
    uint32_t width, height, bpp;
    image_size(format_of(node), &width, &height, &bpp);
    const size_t row_bytes = static_cast<size_t>(width) * bpp;
    const int sensor = static_cast<int>((node.input % SOURCES));
    std::vector<uint8_t> row(row_bytes);
    int row_cell = -1;
    for (uint32_t y = 0; y < height && static_cast<size_t>(y) * row_bytes < bytes; ++y) {
        // Scales a row to a grid cell, multiplying first and in 64 bits so that the division loses
        // nothing early. As y stays below height, the cell stays below GRID_HEIGHT.
        const int cell_y = static_cast<int>(static_cast<uint64_t>(y) * scene::GRID_HEIGHT / height);
        // Rows of one cell of the scene are alike.
        if (cell_y != row_cell) {
            row_cell = cell_y;
            // So are the pixels of one cell: the scene is looked up once a cell.
            int level_cell = -1;
            uint8_t level = 0;
            for (uint32_t x = 0; x < width; ++x) {
                const int cell_x = static_cast<int>(static_cast<uint64_t>(x) * scene::GRID_WIDTH / width);
                if (cell_x != level_cell) {
                    level_cell = cell_x;
                    const double radiance = scene_.at(sensor, cell_x, cell_y).radiance;
                    // Radiance 0.5 gives 50 and 1.5 gives 150, while 127 is moved to 128. The
                    // floor of 1 also keeps drawn bytes apart from the zeros of a fresh mapping.
                    level = static_cast<uint8_t>(std::clamp(radiance * 100.0, 1.0, 254.0));
                    if (level == PATTERN)
                        ++level;
                }
                std::fill_n(row.data() + static_cast<size_t>(x) * bpp, bpp, level);
            }
        }
        const size_t offset = static_cast<size_t>(y) * row_bytes;
        // The last row may be cut short: with bytes at 3000 and GREY rows of 2528, the second row
        // gets 472 bytes.
        std::memcpy(buffer.memory + offset, row.data(), std::min(row_bytes, bytes - offset));
    }
}

int VideoDma::dequeue(int fd, VideoDmaNode& node, v4l2_buffer* out)
{
    if (!node.streaming)
        return fail_with(EINVAL);
    // A negative limit turns this off. With fail_after at 3, three frames are delivered and the
    // next call fails; this is tested before the stall, so it wins when both apply.
    if (node.fail_after >= 0 && node.delivered >= node.fail_after)
        return fail_with(EIO);
    const bool nonblocking = (flags_[fd] & O_NONBLOCK) != 0;
    const bool stalled = node.stall_after >= 0 && node.delivered >= node.stall_after;
    if (stalled || node.queue.empty() || (nonblocking && now_ms_ < next_frame_ms_)) {
        // A stalled stream can leave a partly written frame: the front buffer gets stall_written
        // bytes but stays queued and is not reported. Zeroing the count makes this happen once.
        if (stalled && node.stall_written > 0 && !node.queue.empty()) {
            fill(node, node.buffers[node.queue.front()], node.stall_written);
            node.stall_written = 0;
        }
        // Each empty try costs a simulated millisecond, so a caller that just keeps polling still
        // reaches next_frame_ms_.
        now_ms_ += 1;
        return fail_with(EAGAIN);
    }
    // A blocking caller waits by moving the clock: at 100 with the next frame due at 130, it
    // becomes 130. A late caller keeps its own time, and the next period counts from there.
    now_ms_ = std::max(now_ms_, next_frame_ms_);
    next_frame_ms_ = now_ms_ + FRAME_PERIOD_MS;
    const uint32_t index = node.queue.front();
    node.queue.pop_front();
    VideoDmaNode::Buffer& buffer = node.buffers[index];
    uint32_t width, height, bpp;
    image_size(format_of(node), &width, &height, &bpp);
    const size_t image = static_cast<size_t>(width) * height * bpp;
    // S_INPUT may change the format after the buffers were allocated, so the image can be larger
    // than the buffer: RG10 needs 29486592 bytes and a GREY buffer holds 4194304.
    fill(node, buffer, std::min(image, buffer.length));
    buffer.queued = false;
    buffer.sequence = static_cast<uint32_t>(node.delivered++);
    *out = v4l2_buffer{};
    out->index = index;
    out->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    out->memory = V4L2_MEMORY_MMAP;
    out->bytesused = static_cast<uint32_t>(std::min(image, buffer.length));
    out->length = static_cast<uint32_t>(buffer.length);
    out->m.offset = static_cast<uint32_t>(index * buffer.length);
    out->sequence = buffer.sequence;
    out->flags = V4L2_BUF_FLAG_DONE;
    return 0;
}

int VideoDma::request(int fd, const std::string& path, unsigned long request, void* arg)
{
    VideoDmaNode& node = nodes_.at(path);
    // A failure set for this request is returned before the switch, so the request changes no
    // state.
    const auto failing = node.fail.find(request);
    if (failing != node.fail.end())
        return fail_with(failing->second);
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto* cap = static_cast<v4l2_capability*>(arg);
        *cap = v4l2_capability{};
        std::snprintf(reinterpret_cast<char*>(cap->driver), sizeof cap->driver, "%s", node.driver.c_str());
        std::snprintf(reinterpret_cast<char*>(cap->card), sizeof cap->card, "simulated %s", node.driver.c_str());
        cap->capabilities = (node.capture ? V4L2_CAP_VIDEO_CAPTURE : 0) | V4L2_CAP_STREAMING;
        cap->device_caps = cap->capabilities;
        return 0;
    }
    case VIDIOC_S_INPUT: {
        const uint32_t input = *static_cast<uint32_t*>(arg);
        if (input >= node.inputs.size())
            return fail_with(EINVAL);
        node.input = input;
        return 0;
    }
    case VIDIOC_G_FMT:
    case VIDIOC_S_FMT: {
        auto* format = static_cast<v4l2_format*>(arg);
        if (format->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return fail_with(EINVAL);
        // This driver keeps the format of its input, whatever is asked.
        const uint32_t fourcc = format_of(node);
        uint32_t width, height, bpp;
        image_size(fourcc, &width, &height, &bpp);
        format->fmt.pix = v4l2_pix_format{};
        format->fmt.pix.width = width;
        // extra_height alters the reported height alone; sizeimage and the pixels drawn by fill do
        // not follow it.
        format->fmt.pix.height = height + node.extra_height;
        format->fmt.pix.pixelformat = fourcc;
        format->fmt.pix.bytesperline = width * bpp;
        format->fmt.pix.sizeimage = static_cast<uint32_t>(buffer_size(fourcc));
        return 0;
    }
    case VIDIOC_REQBUFS: {
        auto* req = static_cast<v4l2_requestbuffers*>(arg);
        if (req->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || req->memory != V4L2_MEMORY_MMAP || node.streaming)
            return fail_with(EINVAL);
        // Old buffers go first, so a count of 0 simply frees them. The capped count is written
        // back for the caller to read. If a mapping fails halfway, the buffers made so far stay in
        // the node and are released by the next free_buffers.
        free_buffers(node);
        req->count = std::min(req->count, MAX_BUFFERS);
        const size_t length = buffer_size(format_of(node));
        for (uint32_t i = 0; i < req->count; ++i) {
            void* memory = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (memory == MAP_FAILED)
                return fail_with(ENOMEM);
            node.buffers.push_back({static_cast<uint8_t*>(memory), length, false, 0, 0});
        }
        return 0;
    }
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF: {
        auto* buffer = static_cast<v4l2_buffer*>(arg);
        if (buffer->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || buffer->index >= node.buffers.size())
            return fail_with(EINVAL);
        VideoDmaNode::Buffer& own = node.buffers[buffer->index];
        if (request == VIDIOC_QUERYBUF) {
            // Saved first, because buffer points at the caller's struct and the next statement
            // wipes it.
            const uint32_t index = buffer->index;
            *buffer = v4l2_buffer{};
            buffer->index = index;
            buffer->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer->memory = V4L2_MEMORY_MMAP;
            buffer->length = static_cast<uint32_t>(own.length);
            // The offset is a key that map turns back into the index. The largest, 31 * 0x2000000
            // = 0x3E000000, fits in 32 bits.
            buffer->m.offset = static_cast<uint32_t>(index * own.length);
            return 0;
        }
        // A buffer can be in the queue once; a second entry would deliver the same memory twice.
        if (own.queued)
            return fail_with(EINVAL);
        own.queued = true;
        own.flags = buffer->flags;
        node.queue.push_back(buffer->index);
        return 0;
    }
    case VIDIOC_DQBUF: return dequeue(fd, node, static_cast<v4l2_buffer*>(arg));
    case VIDIOC_STREAMON: node.streaming = true; return 0;
    case VIDIOC_STREAMOFF:
        node.streaming = false;
        // Without this reset, a buffer still queued at the stop would be refused by QBUF after a
        // restart.
        for (VideoDmaNode::Buffer& buffer : node.buffers)
            buffer.queued = false;
        node.queue.clear();
        return 0;
    case CACHE_SYNC: {
        // The argument is the buffer index itself, not a pointer to one. The call is just recorded
        // in synced.
        const auto index = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg));
        if (index >= node.buffers.size())
            return fail_with(EINVAL);
        node.synced.push_back(index);
        return 0;
    }
    default: return fail_with(ENOTTY);
    }
}

// Finds the buffer whose start offset matches exactly; with GREY buffers 0x800000 is index 2. The
// caller gets the very memory that fill writes, so frames show up without a copy.
void* VideoDma::map(int, const std::string& path, size_t length, int, off_t offset)
{
    std::vector<VideoDmaNode::Buffer>& buffers = nodes_.at(path).buffers;
    for (size_t index = 0; index < buffers.size(); ++index)
        if (static_cast<size_t>(offset) == index * buffers[index].length && length <= buffers[index].length)
            return buffers[index].memory;
    errno = EINVAL;
    return MAP_FAILED;
}

// The buffers belong to the driver until it frees them; a mapping of one
// needs no undoing.
int VideoDma::unmap(void*, size_t)
{
    return 0;
}

} // namespace board
