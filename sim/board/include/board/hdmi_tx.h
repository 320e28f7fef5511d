// The two HDMI transmitters as V4L2 video output devices: each node answers
// the output enumeration with its name, keeps the timings, source, range,
// power and streaming state it is given, and reports hot-plug, EDID and
// receiver sense controls that a test sets. A sink plugged in or pulled out
// queues the driver's private hot-plug event on every descriptor subscribed
// to it, and the sink's EDID is read back through VIDIOC_G_EDID. Descriptors
// are real, and readable while an event waits, so a reactor can watch them.
// Seam: device-operations backend (the V4L2 requests of <linux/videodev2.h>).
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
#include "board/ready_descriptors.h"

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
    // The sink's EDID, whole 128-byte blocks; none reads back as ENODATA.
    std::vector<uint8_t> edid;
    // Errors to answer a request with (0: none).
    std::map<unsigned long, int> fail;
};

class HdmiTransmitters : public Model, public DeviceBackend {
public:
    // The driver's private event: the first payload byte is 1 while a sink
    // is connected.
    static constexpr uint32_t HOTPLUG_EVENT = V4L2_EVENT_PRIVATE_START + 1;

    HdmiTransmitters();
    void step(SimTime) override {}

    // TX 1 on /dev/video2 ("hdmi-tx1") and TX 2 on /dev/video3 ("HDMI TX 2").
    HdmiTxState& tx(int id) { return nodes_.at(path_of(id)); }
    // Another node, e.g. a capture device or a second "HDMI TX 1".
    HdmiTxState& add_node(const std::string& path, const std::string& output_name);
    HdmiTxState* node(const std::string& path);

    // A sink with this EDID is connected to transmitter `id` (1 or 2).
    void plug(int id, std::vector<uint8_t> edid);
    // The cable of transmitter `id` is pulled.
    void unplug(int id);
    // Descriptors of transmitter `id` subscribed to the hot-plug event.
    size_t subscribers(int id) const;

private:
    struct Open {
        std::string path;
        bool subscribed = false;
        std::deque<v4l2_event> events;
        uint32_t sequence = 0;
    };

    bool has_node(const std::string& path) const override { return nodes_.count(path) != 0; }
    int new_descriptor(const std::string& path, int flags) override;
    void opened(int fd, const std::string& path, int flags) override;
    void closed(int fd) override;
    int request(int fd, const std::string& path, unsigned long request, void* arg) override;
    int handle(HdmiTxState& tx, unsigned long request, void* arg);
    int handle_event_request(Open& open, const HdmiTxState& tx, unsigned long request, void* arg);
    static const std::string& path_of(int id);
    void queue_hotplug(Open& open, const HdmiTxState& tx);
    void hotplug_changed(int id);

    std::map<std::string, HdmiTxState> nodes_;
    std::map<int, Open> open_;
    ReadyDescriptors ready_;
};

} // namespace board
