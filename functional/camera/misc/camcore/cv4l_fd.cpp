#include "camcore/cv4l_fd.h"

#include <cerrno>

#include "devops/devops.h"

cv4l_fd::cv4l_fd() = default;

cv4l_fd::~cv4l_fd()
{
    close();
}

const kv_devops* cv4l_fd::ops() const
{
    return kv_devops_of(KV_DEVCLASS_HDMI);
}

int cv4l_fd::open(const char* path, int flags)
{
    close();
    fd_ = kv_dev_open(ops(), path, flags);
    if (fd_ < 0)
        return errno;
    caps_ = v4l2_capability{};
    if (const int error = ioctl(VIDIOC_QUERYCAP, &caps_); error != 0) {
        close();
        return error;
    }
    // Optional requests: a driver without them is no error.
    v4l2_query_ext_ctrl qec{};
    qec.id = V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND;
    has_query_ext_ctrl_ = ioctl(VIDIOC_QUERY_EXT_CTRL, &qec) == 0;
    v4l2_ext_controls ctrls{};
    has_ext_ctrls_ = ioctl(VIDIOC_TRY_EXT_CTRLS, &ctrls) == 0;
    v4l2_queryctrl qc{};
    qc.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    has_queryctrl_ = ioctl(VIDIOC_QUERYCTRL, &qc) == 0;
    v4l2_selection sel{};
    sel.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    sel.target = V4L2_SEL_TGT_COMPOSE;
    has_selection_ = ioctl(VIDIOC_G_SELECTION, &sel) != ENOTTY;
    return 0;
}

void cv4l_fd::close()
{
    if (fd_ >= 0)
        kv_dev_close(ops(), fd_);
    fd_ = -1;
}

int cv4l_fd::ioctl(unsigned long request, void* arg)
{
    const int result = kv_dev_ioctl(ops(), fd_, request, arg);
    if (result == 0)
        return 0;
    return result == -1 ? errno : -1;
}
