/*
 * Plays the HDMI transmitters' video nodes behind the descriptor interface. Hotplug, EDID, timings
 * and output settings belong to the node and are shared by its descriptors, while the event
 * subscription and queue belong to one open descriptor. request checks for a planned failure, then
 * tries handle_event_request, and goes on to handle when that does not know the request. plug and
 * unplug change the node and then queue an event for its subscribers.
 */
#include "board/hdmi_tx.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace board {

namespace {
// The transmitter driver's private power request.
constexpr unsigned long S_POWER = _IOWR('a', 4, int);
} // namespace

HdmiTransmitters::HdmiTransmitters() : DeviceBackend(1000)
{
    nodes_[path_of(1)].output_name = "hdmi-tx1";
    nodes_[path_of(2)].output_name = "HDMI TX 2";
}

// Adding a path that already exists keeps its state and changes just the name.
HdmiTxState& HdmiTransmitters::add_node(const std::string& path, const std::string& output_name)
{
    HdmiTxState& state = nodes_[path];
    state.output_name = output_name;
    return state;
}

HdmiTxState* HdmiTransmitters::node(const std::string& path)
{
    // find rather than operator[], so asking for an unknown path does not create a node.
    const auto it = nodes_.find(path);
    return it == nodes_.end() ? nullptr : &it->second;
}

// Id 1 is /dev/video2 and other values give /dev/video3. The strings are static, so the reference
// stays valid.
const std::string& HdmiTransmitters::path_of(int id)
{
    static const std::string tx1 = "/dev/video2";
    static const std::string tx2 = "/dev/video3";
    return id == 1 ? tx1 : tx2;
}

int HdmiTransmitters::new_descriptor(const std::string&, int)
{
    return ready_.make();
}

void HdmiTransmitters::opened(int fd, const std::string& path, int)
{
    // The entry starts out unsubscribed. request needs it, because event requests are handled only
    // for descriptors listed in open_.
    open_[fd].path = path;
}

void HdmiTransmitters::closed(int fd)
{
    // The subscription and the events still queued go away with the entry.
    open_.erase(fd);
    ready_.release(fd);
}

void HdmiTransmitters::plug(int id, std::vector<uint8_t> edid)
{
    HdmiTxState& state = tx(id);
    state.hotplug = 1;
    state.edid_present = 1;
    state.edid = std::move(edid);
    // This comes last because the event copies hotplug from the state, and a client that reacts to
    // it will want the new EDID.
    hotplug_changed(id);
}

void HdmiTransmitters::unplug(int id)
{
    HdmiTxState& state = tx(id);
    state.hotplug = 0;
    state.edid_present = 0;
    // With no EDID left, VIDIOC_G_EDID fails with ENODATA until the next plug.
    state.edid.clear();
    hotplug_changed(id);
}

size_t HdmiTransmitters::subscribers(int id) const
{
    const std::string& path = path_of(id);
    return static_cast<size_t>(std::count_if(
        open_.begin(), open_.end(), [&](const auto& o) { return o.second.path == path && o.second.subscribed; }));
}

void HdmiTransmitters::queue_hotplug(Open& open, const HdmiTxState& state)
{
    v4l2_event event{};
    event.type = HOTPLUG_EVENT;
    event.u.data[0] = state.hotplug != 0;
    // The sequence is counted per descriptor and goes on rising after an unsubscribe.
    event.sequence = open.sequence++;
    open.events.push_back(event);
}

void HdmiTransmitters::hotplug_changed(int id)
{
    const HdmiTxState& state = tx(id);
    for (auto& [fd, open] : open_) {
        // Descriptors of the other transmitter and those without a subscription get no event and
        // are not woken.
        if (open.path != path_of(id) || !open.subscribed)
            continue;
        queue_hotplug(open, state);
        ready_.set(fd, true);
    }
}

int HdmiTransmitters::request(int fd, const std::string& path, unsigned long request, void* arg)
{
    HdmiTxState& tx = nodes_.at(path);
    // A stored 0 means no failure. The check comes first, so a failed request changes neither node
    // nor queue.
    if (const auto f = tx.fail.find(request); f != tx.fail.end() && f->second) {
        errno = f->second;
        return -1;
    }
    if (const auto open = open_.find(fd); open != open_.end()) {
        const int result = handle_event_request(open->second, tx, request, arg);
        // Subscribing can queue an event, while dequeuing and unsubscribing can empty the queue,
        // so readiness is recomputed before the result is looked at.
        ready_.set(fd, !open->second.events.empty());
        // -1 is a real failure with errno set and must go back to the caller; only -2 passes the
        // request on.
        if (result != -2)
            return result;
    }
    return handle(tx, request, arg);
}

// -2 for a request that is not about events or capabilities.
int HdmiTransmitters::handle_event_request(Open& open, const HdmiTxState& tx, unsigned long request, void* arg)
{
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto* caps = static_cast<v4l2_capability*>(arg);
        *caps = v4l2_capability{};
        strncpy(reinterpret_cast<char*>(caps->driver), "boardsim", sizeof caps->driver - 1);
        strncpy(reinterpret_cast<char*>(caps->card), tx.output_name.c_str(), sizeof caps->card - 1);
        caps->device_caps = V4L2_CAP_VIDEO_OUTPUT;
        caps->capabilities = V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    case VIDIOC_SUBSCRIBE_EVENT: {
        const auto* sub = static_cast<const v4l2_event_subscription*>(arg);
        if (sub->type != HOTPLUG_EVENT) {
            errno = EINVAL;
            return -1;
        }
        const bool already = open.subscribed;
        open.subscribed = true;
        // A new subscriber can ask for the current state as its first event and need not wait for
        // a change. Subscribing again does not queue it twice.
        if (!already && (sub->flags & V4L2_EVENT_SUB_FL_SEND_INITIAL))
            queue_hotplug(open, tx);
        return 0;
    }
    case VIDIOC_UNSUBSCRIBE_EVENT: {
        const auto* sub = static_cast<const v4l2_event_subscription*>(arg);
        // Unlike subscribing, this also accepts V4L2_EVENT_ALL. Events still waiting are dropped.
        if (sub->type != HOTPLUG_EVENT && sub->type != V4L2_EVENT_ALL) {
            errno = EINVAL;
            return -1;
        }
        open.subscribed = false;
        open.events.clear();
        return 0;
    }
    case VIDIOC_DQEVENT: {
        if (open.events.empty()) {
            errno = ENOENT;
            return -1;
        }
        auto* event = static_cast<v4l2_event*>(arg);
        *event = open.events.front();
        open.events.pop_front();
        // Counted after the removal, so the last event reports 0 still pending.
        event->pending = static_cast<uint32_t>(open.events.size());
        return 0;
    }
    case VIDIOC_G_EDID: {
        auto* edid = static_cast<v4l2_edid*>(arg);
        // Only whole blocks of 128 bytes count: an EDID of 300 bytes has 2, and its last 44 bytes
        // are not served.
        const uint32_t blocks = static_cast<uint32_t>(tx.edid.size() / 128);
        if (edid->pad != 0) {
            errno = EINVAL;
            return -1;
        }
        if (blocks == 0) {
            errno = ENODATA;
            return -1;
        }
        if (edid->start_block >= blocks) {
            errno = EINVAL;
            return -1;
        }
        // The check above keeps this subtraction from wrapping. With 2 blocks, start 1 and 4
        // requested, it yields 1 block, copied from byte 128. The caller sees the reduced count,
        // and its buffer must hold that many blocks.
        edid->blocks = std::min(edid->blocks, blocks - edid->start_block);
        memcpy(edid->edid, tx.edid.data() + 128 * edid->start_block, 128 * edid->blocks);
        return 0;
    }
    default: return -2;
    }
}

int HdmiTransmitters::handle(HdmiTxState& tx, unsigned long request, void* arg)
{
    switch (request) {
    case VIDIOC_ENUMOUTPUT: {
        auto* output = static_cast<v4l2_output*>(arg);
        // A node has one output, so enumeration ends after index 0.
        if (output->index != 0) {
            errno = EINVAL;
            return -1;
        }
        memset(output->name, 0, sizeof output->name);
        strncpy(reinterpret_cast<char*>(output->name), tx.output_name.c_str(), sizeof output->name - 1);
        return 0;
    }
    case VIDIOC_S_DV_TIMINGS: tx.timings = *static_cast<v4l2_dv_timings*>(arg); return 0;
    case VIDIOC_G_DV_TIMINGS: *static_cast<v4l2_dv_timings*>(arg) = tx.timings; return 0;
    case VIDIOC_STREAMON: tx.streaming = true; return 0;
    case VIDIOC_STREAMOFF: tx.streaming = false; return 0;
    case VIDIOC_S_OUTPUT:
        // Outputs 0 to 3 are accepted; a refused value leaves the current one in place.
        if (*static_cast<int*>(arg) < 0 || *static_cast<int*>(arg) > 3) {
            errno = EINVAL;
            return -1;
        }
        tx.output = *static_cast<int*>(arg);
        return 0;
    case VIDIOC_S_CTRL: {
        auto* control = static_cast<v4l2_control*>(arg);
        // Clients can set just the RGB range. Hotplug, EDID presence and receiver sense can be
        // read below but not written through this request.
        if (control->id != V4L2_CID_DV_TX_RGB_RANGE) {
            errno = EINVAL;
            return -1;
        }
        tx.rgb_range = control->value;
        return 0;
    }
    case VIDIOC_G_CTRL: {
        auto* control = static_cast<v4l2_control*>(arg);
        switch (control->id) {
        case V4L2_CID_DV_TX_HOTPLUG: control->value = tx.hotplug; return 0;
        case V4L2_CID_DV_TX_EDID_PRESENT: control->value = tx.edid_present; return 0;
        case V4L2_CID_DV_TX_RXSENSE: control->value = tx.rxsense; return 0;
        case V4L2_CID_DV_TX_RGB_RANGE: control->value = tx.rgb_range; return 0;
        default: errno = EINVAL; return -1;
        }
    }
    // Any nonzero value switches the power on.
    case S_POWER: tx.powered = *static_cast<int*>(arg) != 0; return 0;
    default: errno = ENOTTY; return -1;
    }
}

} // namespace board
