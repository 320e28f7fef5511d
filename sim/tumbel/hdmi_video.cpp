#include "tumbel_sim/hdmi_video.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tumbel_sim {

namespace {

constexpr size_t BLOCK = 128;
constexpr uint32_t PADS = 2;

int fail_with(int error)
{
    errno = error;
    return -1;
}

} // namespace

HdmiVideo::HdmiVideo() : DeviceBackend(700)
{
    for (int n = 0; n < 4; ++n)
        nodes_["/dev/video" + std::to_string(n)];
}

// An event raised before anyone listens waits for its subscriber, so that
// a test can script what arrives while a program waits.
void HdmiVideo::post(HdmiNode& node, const v4l2_event& event)
{
    node.events.push_back(event);
}

std::deque<v4l2_event>::iterator HdmiVideo::next_event(HdmiNode& node)
{
    return std::find_if(node.events.begin(), node.events.end(), [&](const v4l2_event& event) {
        return node.subscribed.count({event.type, event.id}) != 0;
    });
}

void HdmiVideo::control_changed(int n, uint32_t id, int32_t value)
{
    HdmiNode& target = node(n);
    target.controls[id] = value;
    v4l2_event event{};
    event.type = V4L2_EVENT_CTRL;
    event.id = id;
    event.u.ctrl.changes = V4L2_EVENT_CTRL_CH_VALUE;
    event.u.ctrl.value = value;
    post(target, event);
}

void HdmiVideo::edid_arrived(int n, bool found, int segment)
{
    v4l2_event event{};
    event.type = EVENT_EDID;
    event.u.data[0] = found ? 1 : 0;
    event.u.data[1] = static_cast<uint8_t>(segment);
    post(node(n), event);
}

void HdmiVideo::format_changed(int n)
{
    v4l2_event event{};
    event.type = EVENT_FORMAT_CHANGE;
    post(node(n), event);
}

int HdmiVideo::wait(pollfd* fds, nfds_t count, int timeout_ms)
{
    int ready = 0;
    for (nfds_t i = 0; i < count; ++i) {
        fds[i].revents = 0;
        const std::string* path = node_of(fds[i].fd);
        if (path == nullptr) {
            fds[i].revents = POLLNVAL;
        } else if (HdmiNode& node = nodes_.at(*path); next_event(node) != node.events.end()) {
            fds[i].revents = static_cast<short>(fds[i].events & POLLPRI);
        }
        ready += fds[i].revents != 0 ? 1 : 0;
    }
    if (ready == 0 && timeout_ms > 0)
        waited_ms_ += timeout_ms;
    return ready;
}

int HdmiVideo::request(int, const std::string& path, unsigned long request, void* arg)
{
    HdmiNode& node = nodes_.at(path);
    const auto failing = node.fail.find(request);
    if (failing != node.fail.end())
        return fail_with(failing->second);
    switch (request) {
    case VIDIOC_G_EDID: {
        auto* edid = static_cast<v4l2_edid*>(arg);
        if (edid->pad >= PADS)
            return fail_with(EINVAL);
        const std::vector<uint8_t>& data = node.edid[edid->pad];
        const uint32_t available = static_cast<uint32_t>(data.size() / BLOCK);
        if (available == 0) {
            edid->blocks = 0;
            return fail_with(ENODATA);
        }
        if (edid->start_block >= available)
            return fail_with(EINVAL);
        const uint32_t blocks = std::min(edid->blocks, available - edid->start_block);
        std::memcpy(edid->edid, data.data() + edid->start_block * BLOCK, blocks * BLOCK);
        edid->blocks = blocks;
        return 0;
    }
    case VIDIOC_S_EDID: {
        auto* edid = static_cast<v4l2_edid*>(arg);
        if (edid->pad >= PADS || edid->start_block != 0 || edid->blocks > 256)
            return fail_with(EINVAL);
        node.edid[edid->pad].assign(edid->edid, edid->edid + edid->blocks * BLOCK);
        return 0;
    }
    case VIDIOC_SUBSCRIBE_EVENT: {
        const auto* sub = static_cast<const v4l2_event_subscription*>(arg);
        node.subscribed.insert({sub->type, sub->id});
        if (sub->type == V4L2_EVENT_CTRL && (sub->flags & V4L2_EVENT_SUB_FL_SEND_INITIAL) != 0) {
            v4l2_event event{};
            event.type = V4L2_EVENT_CTRL;
            event.id = sub->id;
            event.u.ctrl.value = node.controls[sub->id];
            node.events.push_back(event);
        }
        return 0;
    }
    case VIDIOC_DQEVENT: {
        const auto event = next_event(node);
        if (event == node.events.end())
            return fail_with(ENOENT);
        *static_cast<v4l2_event*>(arg) = *event;
        node.events.erase(event);
        return 0;
    }
    case VIDIOC_G_INPUT: *static_cast<int*>(arg) = 0; return 0;
    case VIDIOC_ENUMINPUT: {
        auto* input = static_cast<v4l2_input*>(arg);
        if (input->index != 0)
            return fail_with(EINVAL);
        std::strcpy(reinterpret_cast<char*>(input->name), "HDMI");
        input->type = V4L2_INPUT_TYPE_CAMERA;
        input->status = node.input_status.front();
        if (node.input_status.size() > 1)
            node.input_status.pop_front();
        return 0;
    }
    case VIDIOC_QUERY_DV_TIMINGS:
        if (node.timings.bt.width == 0)
            return fail_with(ENOLINK);
        *static_cast<v4l2_dv_timings*>(arg) = node.timings;
        return 0;
    case VIDIOC_S_DV_TIMINGS: node.applied = *static_cast<v4l2_dv_timings*>(arg); return 0;
    case VIDIOC_LOG_STATUS: ++node.log_status; return 0;
    case VIDIOC_STREAMON: node.streaming = true; return 0;
    case VIDIOC_STREAMOFF: node.streaming = false; return 0;
    case POWER: node.power = *static_cast<int*>(arg); return 0;
    default: return fail_with(ENOTTY);
    }
}

} // namespace tumbel_sim
