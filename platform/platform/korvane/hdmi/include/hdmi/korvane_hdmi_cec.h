// The CEC adapters of the two HDMI transmitters: opened as a playback
// device, answering the television, and reporting audio-return-channel
// switching to one listener per transmitter. Results are 0 or -errno.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Asked to switch the return channel of transmitter `index` on (1) or off
// (0); 0 accepts, non-zero refuses.
typedef int (*korvane_hdmi_cec_arc_listener)(int index, int on);

// Opens both adapters and claims a logical address on each, clearing a claim
// an earlier run left; a failure on one leaves the other open. The first
// failure, or 0.
int korvane_hdmi_cec_open(void);
// Closes whatever is open; -ENOENT when the first adapter was not.
int korvane_hdmi_cec_close(void);
int korvane_hdmi_cec_get_fd(int index);
int korvane_hdmi_cec_process_event(int fd);
int korvane_hdmi_cec_add_arc_listener(int fd, korvane_hdmi_cec_arc_listener listener);
int korvane_hdmi_cec_remove_arc_listener(int fd);
int korvane_hdmi_cec_ping_tv(int index);

#ifdef __cplusplus
}
#endif
