// The two HDMI transmitters: V4L2 video output devices found by the name of
// their output, powered, given timings and a picture source, and polled for
// hot-plug, EDID and receiver sense.
#pragma once

#include <stdint.h>
#include <sys/ioctl.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    KORVANE_HDMI_FORMATS = 10,
    KORVANE_HDMI_SOURCES = 4,
};

// Private request of the transmitter driver: power on (1) or off (0).
#define KORVANE_HDMI_TX_S_POWER _IOWR('a', 4, int)

const char* korvane_tx_devname(int id);
int korvane_hdmi_tx_power(int id, int on);
int korvane_hdmi_tx_enable(int id, int format);
int korvane_hdmi_tx_disable(int id);
int korvane_hdmi_tx_select_source(int id, int source);
int korvane_hdmi_tx_set_rgb_quant_range(int id, int range);
int korvane_hdmi_tx_override_pixelclock(int id, uint64_t hz);
int korvane_hdmi_tx_has_ctrl(int id, uint32_t control);
int korvane_hdmi_tx_has_hotplug(int id);
int korvane_hdmi_tx_has_edid(int id);
int korvane_hdmi_tx_has_rxsense(int id);
void m00541_hdmi_tx_front_end_enable(int id, int source, int format);
int m00541_hdmi_tx_front_end_disable(int id);
const char* korvane_output_name(int id);
const char* korvane_format_name(int index);
const char* korvane_source_name(int index);

#ifdef __cplusplus
}
#endif
