// edidprobe: EDID, event, timing, streaming and power requests on the
// V4L2 devices of the HDMI receiver and transmitters, carried out option by
// option in command-line order.
#pragma once

int edidprobe_main(int argc, char** argv);
