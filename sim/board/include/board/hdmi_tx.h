// The two HDMI transmitters as V4L2 video output devices: each node answers
// the output enumeration with its name, keeps the timings, source, range,
// power and streaming state it is given, and reports hot-plug, EDID and
// receiver sense controls that a test sets.
// Seam: device-operations backend (the V4L2 requests of <linux/videodev2.h>).
#pragma once

#include <linux/videodev2.h>
#include <sys/ioctl.h>

#include <map>
#include <string>
#include <vector>

#include "board/device_backend.h"
#include "board/model.h"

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

class HdmiTransmitters : public Model, public DeviceBackend {
public:
    HdmiTransmitters();
    void step(SimTime) override {}

    // TX 1 on /dev/video2 ("hdmi-tx1") and TX 2 on /dev/video3 ("HDMI TX 2").
    HdmiTxState& tx(int id) { return nodes_.at(id == 1 ? "/dev/video2" : "/dev/video3"); }
    // Another node, e.g. a capture device or a second "HDMI TX 1".
    HdmiTxState& add_node(const std::string& path, const std::string& output_name);
    HdmiTxState* node(const std::string& path);

private:
    bool has_node(const std::string& path) const override { return nodes_.count(path) != 0; }
    int request(int fd, const std::string& path, unsigned long request, void* arg) override;
    int handle(HdmiTxState& tx, unsigned long request, void* arg);

    std::map<std::string, HdmiTxState> nodes_;
};

} // namespace board
