/*
 * Drives two HDMI transmitters through V4L2 ioctls that go out by way of the HDMI class's device
 * table. A call on a transmitter turns id 1 or 2 into a /dev/video path, opens it, makes its
 * requests and closes it, so no descriptor lives between calls. The state kept here is the path
 * table and its flag, filled by the first lookup, which matches nodes by output name. Bringing up
 * the front end chains source, power, timings and streaming, and switches the framebuffer readers
 * around them. Failures are written to the event log with the caller's name.
 */
#include "hdmi/korvane_hdmi_tx.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "devops/devops.h"
#include "eventlog/eventlog.h"
#include "fpga/fpga.h"
#include "ipp/ipp.h"
#include "kvos/kvos_time.h"

namespace {

const kv_devops* devops()
{
    return kv_devops_of(KV_DEVCLASS_HDMI);
}

// Indexed by id - 1. An empty string means no node with that output name has been found.
char tx_path[2][32];
// Set after the first scan whether or not it found anything, so nodes that appear later are not
// looked for.
bool scanned = false;

// The 640x480 entry passes 0 instead, which in V4L2 means both syncs are negative.
constexpr uint32_t POS = V4L2_DV_HSYNC_POS_POL | V4L2_DV_VSYNC_POS_POL;
constexpr uint32_t CE = V4L2_DV_FL_IS_CE_VIDEO;
// Marks formats that may also run 1000/1001 slower. The table gives it to the 30 Hz and 60 Hz HD
// and UHD entries and leaves it off the 50 Hz ones.
constexpr uint32_t CE_REDUCE = V4L2_DV_FL_IS_CE_VIDEO | V4L2_DV_FL_CAN_REDUCE_FPS;

// Fields without a parameter (VIC numbers, picture aspect, second-field blanking) stay zero. Frame
// rate is not stored but follows from clock and totals: for 1920x1080p60, 2200 pixels by 1125
// lines at 148500000 Hz gives 60.
v4l2_dv_timings bt(uint32_t w, uint32_t h, uint32_t pol, uint64_t clock, uint32_t hfp, uint32_t hs, uint32_t hbp,
                   uint32_t vfp, uint32_t vs, uint32_t vbp, uint32_t standards, uint32_t flags)
{
    v4l2_dv_timings t{};
    t.type = V4L2_DV_BT_656_1120;
    t.bt.width = w;
    t.bt.height = h;
    t.bt.interlaced = 0;
    t.bt.polarities = pol;
    t.bt.pixelclock = clock;
    t.bt.hfrontporch = hfp;
    t.bt.hsync = hs;
    t.bt.hbackporch = hbp;
    t.bt.vfrontporch = vfp;
    t.bt.vsync = vs;
    t.bt.vbackporch = vbp;
    t.bt.standards = standards;
    t.bt.flags = flags;
    return t;
}

// The index is the format number that callers pass, so the order must stay in step with
// format_names. The three 720p entries share one clock and differ in horizontal front porch: 1760,
// 440 and 110 make lines of 3300, 1980 and 1650 pixels, which over 750 lines give 30, 50 and 60
// Hz.
const v4l2_dv_timings timings_list[KORVANE_HDMI_FORMATS] = {
    bt(640, 480, 0, 25175000, 16, 96, 48, 10, 2, 33, V4L2_DV_BT_STD_CEA861 | V4L2_DV_BT_STD_DMT, 0),
    bt(1280, 720, POS, 74250000, 1760, 40, 220, 5, 5, 20, V4L2_DV_BT_STD_CEA861, CE_REDUCE),
    bt(1280, 720, POS, 74250000, 440, 40, 220, 5, 5, 20, V4L2_DV_BT_STD_CEA861, CE),
    bt(1280, 720, POS, 74250000, 110, 40, 220, 5, 5, 20, V4L2_DV_BT_STD_CEA861, CE_REDUCE),
    bt(1920, 1080, POS, 74250000, 88, 44, 148, 4, 5, 36, V4L2_DV_BT_STD_CEA861, CE_REDUCE),
    bt(1920, 1080, POS, 148500000, 528, 44, 148, 4, 5, 36, V4L2_DV_BT_STD_CEA861, CE),
    bt(1920, 1080, POS, 148500000, 88, 44, 148, 4, 5, 36, V4L2_DV_BT_STD_CEA861 | V4L2_DV_BT_STD_DMT, CE_REDUCE),
    bt(3840, 2160, POS, 297000000, 176, 88, 296, 8, 10, 72, V4L2_DV_BT_STD_CEA861, CE_REDUCE),
    bt(3840, 2160, POS, 594000000, 1056, 88, 296, 8, 10, 72, V4L2_DV_BT_STD_CEA861, CE),
    bt(3840, 2160, POS, 594000000, 176, 88, 296, 8, 10, 72, V4L2_DV_BT_STD_CEA861, CE_REDUCE),
};

const char* const format_names[KORVANE_HDMI_FORMATS] = {
    "640x480p60",   "1280x720p30",  "1280x720p50",  "1280x720p60",  "1920x1080p30",
    "1920x1080p50", "1920x1080p60", "3840x2160p30", "3840x2160p50", "3840x2160p60",
};

const char* const source_names[KORVANE_HDMI_SOURCES] = {"sensor", "pattern-gradient", "pattern-prbs",
                                                        "pattern-gradient-moving-bar"};

// Looks at output 0 alone and accepts either spelling. A node that cannot be opened or has no such
// output counts as no match, so the scan simply moves on.
bool output_named(const char* path, const char* a, const char* b)
{
    const int fd = kv_dev_open(devops(), path, O_RDWR);
    if (fd < 0)
        return false;
    v4l2_output output{};
    output.index = 0;
    const bool ok = kv_dev_ioctl(devops(), fd, VIDIOC_ENUMOUTPUT, &output) == 0;
    kv_dev_close(devops(), fd);
    if (!ok)
        return false;
    const char* name = reinterpret_cast<const char*>(output.name);
    // The length bound keeps the comparison inside the fixed-size name field even if it holds no
    // terminator.
    return strncmp(name, a, sizeof output.name) == 0 || strncmp(name, b, sizeof output.name) == 0;
}

// Goes through the nodes in ascending order and skips a slot once it is filled, so the lowest node
// wins: with the same name on video2 and video5, video2 is kept.
void scan()
{
    for (unsigned n = 0; n < 8; ++n) {
        char path[32];
        snprintf(path, sizeof path, "/dev/video%u", n);
        if (!tx_path[0][0] && output_named(path, "hdmi-tx1", "HDMI TX 1"))
            snprintf(tx_path[0], sizeof tx_path[0], "%s", path);
        if (!tx_path[1][0] && output_named(path, "hdmi-tx2", "HDMI TX 2"))
            snprintf(tx_path[1], sizeof tx_path[1], "%s", path);
    }
    scanned = true;
}

// Opens the device of `id`; logs on behalf of `caller`. -1 when it has no
// device, -2 when the open failed.
int open_tx(const char* caller, int id)
{
    // The id is checked here first so that a bad one is logged once, under the caller's name, and
    // not also by korvane_tx_devname.
    const char* path = id == 1 || id == 2 ? korvane_tx_devname(id) : nullptr;
    if (!path) {
        eventlog("%s: failed to get device\n", caller);
        return -1;
    }
    const int fd = kv_dev_open(devops(), path, O_RDWR);
    if (fd < 0) {
        // errno is saved at once because the logging calls may change it.
        const int error = errno;
        eventlog("%s: open %s failed, error %d, %s\n", caller, path, error, strerror(error));
        return -2;
    }
    return fd;
}

// One request on a freshly opened device.
int request(const char* caller, int id, unsigned long code, void* arg, const char* what)
{
    // Both open failures, -1 and -2, become -1 here; open_tx has logged them already.
    const int fd = open_tx(caller, id);
    if (fd < 0)
        return -1;
    int result = 0;
    if (kv_dev_ioctl(devops(), fd, code, arg) < 0) {
        const int error = errno;
        eventlog("%s: %s failed, error %d, %s\n", caller, what, error, strerror(error));
        result = -1;
    }
    kv_dev_close(devops(), fd);
    return result;
}

// Switches at most the first two IPPs, or fewer if the board reports fewer. The bus mapping call
// comes before any get_ipp().
void framebuffer_readers(int on)
{
    iomapbus();
    for (int ipp = 0; ipp < ipp_count() && ipp < 2; ++ipp)
        framebuffer_control_read_enable(get_ipp(ipp), on);
}

} // namespace

// The first valid id triggers the scan and later calls read the cache. The result points to static
// storage, so callers must not free it.
const char* korvane_tx_devname(int id)
{
    if (id != 1 && id != 2) {
        eventlog("%s: invalid TX id %d\n", __func__, id);
        return nullptr;
    }
    if (!scanned)
        scan();
    return tx_path[id - 1];
}

int korvane_hdmi_tx_power(int id, int on)
{
    int value = on;
    return request(__func__, id, KORVANE_HDMI_TX_S_POWER, &value, "set power_state");
}

// Timings are set before streaming starts, on the same descriptor, and streaming is not attempted
// if they are refused.
int korvane_hdmi_tx_enable(int id, int format)
{
    if (format < 0 || format >= KORVANE_HDMI_FORMATS) {
        eventlog("%s: Invalid format %d\n", __func__, format);
        return -1;
    }
    // Open and ioctl failures are logged under this name, while a bad format is logged under the
    // function's own; the tests compare both texts.
    const char* caller = "korvane_hdmi_tx_dv_timings_enable";
    const int fd = open_tx(caller, id);
    if (fd < 0)
        return -1;
    int result = 0;
    // A copy, since the ioctl takes a writable structure and the table is const.
    v4l2_dv_timings timings = timings_list[format];
    int type = 0;
    if (kv_dev_ioctl(devops(), fd, VIDIOC_S_DV_TIMINGS, &timings) < 0) {
        const int error = errno;
        eventlog("%s: set dv-timings failed, error %d, %s\n", caller, error, strerror(error));
        result = -1;
    } else if (kv_dev_ioctl(devops(), fd, VIDIOC_STREAMON, &type) < 0) {
        const int error = errno;
        eventlog("%s: set streamon failed, error %d, %s\n", caller, error, strerror(error));
        result = -1;
    }
    kv_dev_close(devops(), fd);
    return result;
}

int korvane_hdmi_tx_disable(int id)
{
    int type = 0;
    return request(__func__, id, VIDIOC_STREAMOFF, &type, "set streamoff");
}

// The range is left to the driver: an unknown source comes back as a failed ioctl and -1.
int korvane_hdmi_tx_select_source(int id, int source)
{
    int output = source;
    return request(__func__, id, VIDIOC_S_OUTPUT, &output, "set source output");
}

int korvane_hdmi_tx_set_rgb_quant_range(int id, int range)
{
    v4l2_control control{};
    control.id = V4L2_CID_DV_TX_RGB_RANGE;
    // 1 is limited range and 2 is full range; other values, such as 5, fall back to 0, automatic.
    control.value = range == 1 || range == 2 ? range : 0;
    return request(__func__, id, VIDIOC_S_CTRL, &control, "set ctrl");
}

// Reads the current timings and writes them back with a new clock, so size and blanking survive.
// This lets a 594000000 Hz format run at 593406593 Hz, the 1000/1001 rate.
int korvane_hdmi_tx_override_pixelclock(int id, uint64_t hz)
{
    const int fd = open_tx(__func__, id);
    if (fd < 0)
        return -1;
    int result = 0;
    v4l2_dv_timings timings{};
    if (kv_dev_ioctl(devops(), fd, VIDIOC_G_DV_TIMINGS, &timings) < 0) {
        const int error = errno;
        eventlog("%s: get dv-timings failed, error %d, %s\n", __func__, error, strerror(error));
        result = -1;
    } else {
        timings.bt.pixelclock = hz;
        if (kv_dev_ioctl(devops(), fd, VIDIOC_S_DV_TIMINGS, &timings) < 0) {
            const int error = errno;
            eventlog("%s: set dv-timings failed, error %d, %s\n", __func__, error, strerror(error));
            result = -1;
        }
    }
    kv_dev_close(devops(), fd);
    return result;
}

int korvane_hdmi_tx_has_ctrl(int id, uint32_t control_id)
{
    const int fd = open_tx(__func__, id);
    // A device that cannot be reached answers "present": callers then go on
    // as though a sink were connected. The failure is logged by open_tx.
    if (fd < 0)
        return 1;
    int result = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        // The wait comes before each read, so even a present signal costs 100 ms, and an absent
        // one about 2 s over 20 reads.
        KVOS_msleep(100);
        v4l2_control control{};
        control.id = control_id;
        if (kv_dev_ioctl(devops(), fd, VIDIOC_G_CTRL, &control) < 0) {
            const int error = errno;
            eventlog("%s: get ctrl %d failed, error %d, %s\n", __func__, static_cast<int>(control_id), error,
                     strerror(error));
            // A failed read is not retried and answers 0, unlike a failed open.
            break;
        }
        // V4L2 reports these controls as a bit mask of pads, and just bit 0 counts: a value of 2
        // is absent.
        if (control.value & 1) {
            result = 1;
            break;
        }
    }
    kv_dev_close(devops(), fd);
    return result;
}

int korvane_hdmi_tx_has_hotplug(int id)
{
    const int present = korvane_hdmi_tx_has_ctrl(id, V4L2_CID_DV_TX_HOTPLUG);
    if (!present)
        eventlog("%s: no hotplug detected\n", __func__);
    return present;
}

// A failed read leaves two log lines, the ioctl error from korvane_hdmi_tx_has_ctrl and then this
// one.
int korvane_hdmi_tx_has_edid(int id)
{
    const int present = korvane_hdmi_tx_has_ctrl(id, V4L2_CID_DV_TX_EDID_PRESENT);
    if (!present)
        eventlog("%s: no edid detected\n", __func__);
    return present;
}

int korvane_hdmi_tx_has_rxsense(int id)
{
    const int present = korvane_hdmi_tx_has_ctrl(id, V4L2_CID_DV_TX_RXSENSE);
    if (!present)
        eventlog("%s: no rx-sense (TMDS termination) detected\n", __func__);
    return present;
}

void m00541_hdmi_tx_front_end_enable(int id, int source, int format)
{
    // The readers stop before source, power and timings change, and stay off unless the check at
    // the end turns them on again.
    framebuffer_readers(0);
    korvane_hdmi_tx_select_source(id, source);
    korvane_hdmi_tx_power(id, 1);
    korvane_hdmi_tx_enable(id, format);
    // Sensor source with 1920x1080p60 is the one pair that uses the readers. They are not tied to
    // a transmitter, so bringing up TX 2 with another pair also stops them for TX 1.
    if (source == 0 && format == 6)
        framebuffer_readers(1);
}

// Streaming stops before power is removed. The result is that of the power step; a failed
// stream-off shows in the log.
int m00541_hdmi_tx_front_end_disable(int id)
{
    korvane_hdmi_tx_disable(id);
    return korvane_hdmi_tx_power(id, 0);
}

const char* korvane_output_name(int id)
{
    return id == 1 ? "HDMI TX 1" : id == 2 ? "HDMI TX 2" : "Invalid";
}

// Out-of-range numbers give "Invalid" rather than null, so the result can be printed directly.
const char* korvane_format_name(int index)
{
    return index >= 0 && index < KORVANE_HDMI_FORMATS ? format_names[index] : "Invalid";
}

const char* korvane_source_name(int index)
{
    return index >= 0 && index < KORVANE_HDMI_SOURCES ? source_names[index] : "Invalid";
}
