// The two HDMI transmitters as V4L2 video output devices: each node answers
// the output enumeration with its name, keeps the timings, source, range,
// power and streaming state it is given, and reports hot-plug, EDID and
// receiver sense controls that a test sets.
// Seam: device-operations backend (the V4L2 requests of <linux/videodev2.h>).
#pragma once

#include <linux/videodev2.h>

#include <map>
#include <string>
#include <vector>

#include "board/model.h"
#include "devops/devops.h"

namespace board {

struct HdmiTxState {
    std::string output_name;
    bool powered = false;
    bool streaming = false;
    int output = 0;
    int rgb_range = 0;
    v4l2_dv_timings timings{};
    int hotplug = 1;
    int edid_present = 1;
    int rxsense = 1;
    // Errors to answer a request with (0: none).
    std::map<unsigned long, int> fail;
};

class HdmiTransmitters : public Model {
public:
    HdmiTransmitters();
    void step(SimTime) override {}

    // TX 1 on /dev/video2 ("hdmi-tx1") and TX 2 on /dev/video3 ("HDMI TX 2").
    HdmiTxState& tx(int id) { return nodes_.at(id == 1 ? "/dev/video2" : "/dev/video3"); }
    // Another node, e.g. a capture device or a second "HDMI TX 1".
    HdmiTxState& add_node(const std::string& path, const std::string& output_name);
    HdmiTxState* node(const std::string& path);
    const kv_devops* ops() const { return &ops_; }
    // Descriptors opened and not closed.
    size_t open_descriptors() const { return open_.size(); }

private:
    static int open(void* ctx, const char* path, int flags);
    static int close(void* ctx, int fd);
    static int ioctl(void* ctx, int fd, unsigned long request, void* arg);
    static int poll(void* ctx, pollfd* fds, nfds_t count, int timeout_ms);
    static ssize_t read(void* ctx, int fd, void* buffer, size_t length);
    static ssize_t write(void* ctx, int fd, const void* buffer, size_t length);
    int handle(HdmiTxState& tx, unsigned long request, void* arg);

    std::map<std::string, HdmiTxState> nodes_;
    std::map<int, std::string> open_;
    int next_fd_ = 1000;
    kv_devops ops_;
};

} // namespace board
