// The second board's HDMI receiver ("/dev/video0", "/dev/video1") and
// transmitters ("/dev/video2", "/dev/video3") as V4L2 devices: an EDID per
// pad, controls, input status and timings that a test sets, and events
// queued for the subscribers. Waiting for an event takes simulated time:
// a wait with nothing to deliver returns at once as timed out.
// Seam: device-operations backend (the V4L2 requests of <linux/videodev2.h>
// and the driver's private power request).
#pragma once

#include <linux/videodev2.h>
#include <sys/ioctl.h>

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "board/device_backend.h"
#include "board/model.h"

namespace tumbel_sim {

struct HdmiNode {
    std::map<uint32_t, std::vector<uint8_t>> edid; // by pad, whole blocks
    std::map<uint32_t, int32_t> controls;
    // Input status words that ENUMINPUT reports in turn; the last repeats.
    std::deque<uint32_t> input_status{0};
    v4l2_dv_timings timings{}; // the incoming signal; zero width: none
    v4l2_dv_timings applied{};
    int power = -1;
    bool streaming = false;
    int log_status = 0;
    std::set<std::pair<uint32_t, uint32_t>> subscribed; // type, id
    std::deque<v4l2_event> events;                      // raised, not yet taken
    std::map<unsigned long, int> fail;                  // request -> errno
};

class HdmiVideo : public board::Model, public board::DeviceBackend {
public:
    static constexpr unsigned long POWER = _IOWR('a', 4, int);
    static constexpr uint32_t EVENT_FORMAT_CHANGE = V4L2_EVENT_PRIVATE_START;
    static constexpr uint32_t EVENT_EDID = V4L2_EVENT_PRIVATE_START + 1;

    HdmiVideo();
    void step(board::SimTime) override {}

    HdmiNode& node(int n) { return nodes_.at("/dev/video" + std::to_string(n)); }
    // Events as the driver raises them; each waits for its subscriber.
    void control_changed(int n, uint32_t id, int32_t value);
    void edid_arrived(int n, bool found, int segment);
    void format_changed(int n);
    // Simulated milliseconds spent waiting for events.
    int64_t waited_ms() const { return waited_ms_; }

private:
    bool has_node(const std::string& path) const override { return nodes_.count(path) != 0; }
    int request(int fd, const std::string& path, unsigned long request, void* arg) override;
    int wait(pollfd* fds, nfds_t count, int timeout_ms) override;
    void post(HdmiNode& node, const v4l2_event& event);
    static std::deque<v4l2_event>::iterator next_event(HdmiNode& node);

    std::map<std::string, HdmiNode> nodes_;
    int64_t waited_ms_ = 0;
};

} // namespace tumbel_sim
