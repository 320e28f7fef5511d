// A V4L2 device handle: the descriptor, what the driver said it can do when
// it was opened, and the device operations every call goes through (the
// system calls unless the process installed others for HDMI devices).
#pragma once

#include <linux/videodev2.h>

#include <cstdint>

struct kv_devops;

class cv4l_fd {
public:
    cv4l_fd();
    ~cv4l_fd();
    cv4l_fd(const cv4l_fd&) = delete;
    cv4l_fd& operator=(const cv4l_fd&) = delete;

    // Opens `path`, closing a descriptor held before, and reads the
    // capabilities; a device that does not answer them is closed again.
    // 0, or the error number.
    int open(const char* path, int flags);
    void close();
    // 0 on success, the error number when the request returned -1, and -1
    // for any other non-zero result.
    int ioctl(unsigned long request, void* arg);

    int g_fd() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    const v4l2_capability& capabilities() const { return caps_; }
    bool has_query_ext_ctrl() const { return has_query_ext_ctrl_; }
    bool has_ext_ctrls() const { return has_ext_ctrls_; }
    bool has_queryctrl() const { return has_queryctrl_; }
    bool has_selection() const { return has_selection_; }

private:
    const kv_devops* ops() const;

    int fd_ = -1;
    v4l2_capability caps_{};
    bool has_query_ext_ctrl_ = false;
    bool has_ext_ctrls_ = false;
    bool has_queryctrl_ = false;
    bool has_selection_ = false;
};
