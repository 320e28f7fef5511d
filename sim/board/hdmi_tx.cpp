#include "board/hdmi_tx.h"

#include <cerrno>
#include <cstring>

namespace board {

namespace {
// The transmitter driver's private power request.
constexpr unsigned long S_POWER = _IOWR('a', 4, int);
} // namespace

HdmiTransmitters::HdmiTransmitters() : DeviceBackend(1000)
{
    nodes_["/dev/video2"].output_name = "hdmi-tx1";
    nodes_["/dev/video3"].output_name = "HDMI TX 2";
}

HdmiTxState& HdmiTransmitters::add_node(const std::string& path, const std::string& output_name)
{
    HdmiTxState& state = nodes_[path];
    state.output_name = output_name;
    return state;
}

HdmiTxState* HdmiTransmitters::node(const std::string& path)
{
    const auto it = nodes_.find(path);
    return it == nodes_.end() ? nullptr : &it->second;
}

int HdmiTransmitters::request(int, const std::string& path, unsigned long request, void* arg)
{
    HdmiTxState& tx = nodes_.at(path);
    if (const auto f = tx.fail.find(request); f != tx.fail.end() && f->second) {
        errno = f->second;
        return -1;
    }
    return handle(tx, request, arg);
}

int HdmiTransmitters::handle(HdmiTxState& tx, unsigned long request, void* arg)
{
    switch (request) {
    case VIDIOC_ENUMOUTPUT: {
        auto* output = static_cast<v4l2_output*>(arg);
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
        if (*static_cast<int*>(arg) < 0 || *static_cast<int*>(arg) > 3) {
            errno = EINVAL;
            return -1;
        }
        tx.output = *static_cast<int*>(arg);
        return 0;
    case VIDIOC_S_CTRL: {
        auto* control = static_cast<v4l2_control*>(arg);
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
    case S_POWER: tx.powered = *static_cast<int*>(arg) != 0; return 0;
    default: errno = ENOTTY; return -1;
    }
}

} // namespace board
