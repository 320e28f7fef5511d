// edidprobe: EDID, event, timing, streaming and power requests on the
// V4L2 devices of the HDMI receiver and transmitters, carried out option by
// option in command-line order.
#pragma once

struct kv_devops;

int edidprobe_main(int argc, char** argv);
// The device operations the program uses; null means the real system calls.
void edidprobe_set_devops(const struct kv_devops* ops);
