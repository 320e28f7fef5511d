#include "camcore/KorvaneCecControl.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "audio/korvane_audio.h"
#include "eventlog/jn_eventlog.h"
#include "hdmi/korvane_hdmi_cec.h"
#include "kvpath/sysroot.h"
#include "logging/logger.h"
#include "reactor/Listener.h"

KorvaneCecControl::KorvaneCecControl(socklib::Listener& listener, logging::Logger& logger)
    : listener_(listener), logger_(logger)
{
    if (::access(kvpath::sysroot_path(DISABLE_MARKER).c_str(), F_OK) == 0)
        return;
    enabled_ = true;
    if (const int result = korvane_hdmi_cec_open(); result < 0)
        logger_.error("KorvaneCecControl: Failed to open CEC devices, error {} ({})", result, strerror(-result));
    for (int index = 0; index < 2; ++index) {
        const int fd = korvane_hdmi_cec_get_fd(index);
        // A transmitter that failed leaves the other one served.
        if (fd < 0) {
            logger_.error("KorvaneCecControl: CEC {} file descriptor error {} ({})", index, fd, strerror(-fd));
            continue;
        }
        if (const int result = korvane_hdmi_cec_add_arc_listener(fd, arc_event_cb); result < 0) {
            logger_.error("KorvaneCecControl: CEC {} event register error {} ({})", index, result, strerror(-result));
            continue;
        }
        listener_.register_descriptor(fd);
        watched_.push_back(fd);
        listener_.enable_in(fd, [this](int ready) { on_cec_data(ready); });
    }
}

KorvaneCecControl::~KorvaneCecControl()
{
    if (!enabled_)
        return;
    // The descriptors leave the reactor before they are closed, and the
    // return-channel callbacks leave the driver, which outlives this object.
    for (const int fd : watched_) {
        listener_.disable_in(fd);
        listener_.remove(fd);
        korvane_hdmi_cec_remove_arc_listener(fd);
    }
    (void)korvane_hdmi_cec_close();
}

void KorvaneCecControl::on_cec_data(int fd)
{
    if (const int result = korvane_hdmi_cec_process_event(fd); result < 0)
        logger_.error("KorvaneCecControl: CEC event error {} ({})", result, strerror(-result));
    listener_.enable_in(fd, [this](int ready) { on_cec_data(ready); });
}

int KorvaneCecControl::arc_event_cb(int tx, int on)
{
    int source = read_pcm9211_register(ARC_SOURCE_REGISTER);
    if (source < 0)
        return source;
    if (on) {
        if ((source == 0 || source == 1) && source != tx)
            return -EBUSY;
        if (!write_pcm9211_register(ARC_SOURCE_REGISTER, tx)) {
            // Never leave the channel half-routed: release it, and report
            // the release.
            if (!write_pcm9211_register(ARC_SOURCE_REGISTER, ARC_SOURCE_NONE))
                return -EIO;
            on = 0;
            source = ARC_SOURCE_NONE;
        }
    } else if (source == tx && !write_pcm9211_register(ARC_SOURCE_REGISTER, ARC_SOURCE_NONE)) {
        return -EIO;
    }
    const int now = read_pcm9211_register(ARC_SOURCE_REGISTER);
    if (now < 0)
        return now;
    if (now != (on ? tx : ARC_SOURCE_NONE))
        return -EIO;
    jn::eventlog("KorvaneCecControl: ARC on HDMI TX {} set to {}\n", tx + 1, on ? "on" : "off");
    return 0;
}
