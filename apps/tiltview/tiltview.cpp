// tiltview: the camera's roll and pitch, measured and corrected for the
// selected image sensor, as one line of text at the bottom left of the
// video overlay.
#include <cstdio>
#include <iterator>

#include "accelerometer/accel.h"
#include "cmdline/cmdline.h"
#include "fpga/fpga.h"
#include "ipp/ipp.h"
#include "osd_simple/osd_display.h"
#include "osd_simple/osd_text.h"
#include "osd_simple/osd_window.h"

namespace {

struct sensor_position {
    const char* name;
    double roll_offset;
    double pitch_offset;
};

// Indexed by the sensor that feeds image pipeline 0.
const sensor_position sensorlist[] = {
    {"Omvar", 0.0, 5.0},
    {"Left", 2.85, 2.6},
    {"Center", 0.0, -1.0},
    {"Right", -2.85, 2.6},
};

constexpr int DISPLAY_WIDTH = 1924;
constexpr int DISPLAY_HEIGHT = 1084;
constexpr unsigned BACKGROUND = 0x80000000u;
constexpr unsigned TEXT_COLOUR = 0xFFFFFFFFu;
constexpr int TEXT_SIZE = 18;

} // namespace

int main(int argc, char** argv)
{
    static const char usage[] = "usage: tiltview\n";
    if (const int status = cmdline_check(argc, argv, usage, nullptr, 0); status >= 0)
        return status;
    accel_device* device = accel_create("default");
    if (device == nullptr) {
        std::fprintf(stderr, "tiltview: Unable to open accelerometer '%s'\n", "default");
        return 1;
    }
    if (osd_display_init(fpga_overlay_framebuffer(), DISPLAY_WIDTH, DISPLAY_HEIGHT, 4) != 0) {
        std::fprintf(stderr, "tiltview: Unable to bind the overlay display\n");
        accel_destroy(device);
        return 1;
    }
    osd_window* window = osd_window_allocate(0, 1010, 512, 27);
    if (window == nullptr) {
        std::fprintf(stderr, "tiltview: Unable to allocate the overlay window\n");
        accel_destroy(device);
        return 1;
    }
    // The overlay keeps the last line; only the memory goes back.
    const auto fail = [&] {
        osd_window_free(window);
        accel_destroy(device);
        return 1;
    };
    char text[255];
    for (;;) {
        if (accel_measure(device, nullptr, -1) != 0)
            return fail();
        const int length = accel_create_string(&device->filter, 0, text, sizeof text);
        if (length <= 0)
            continue;
        const auto sensor = static_cast<unsigned>(ipp_sensor_select_get(0));
        if (sensor >= std::size(sensorlist)) {
            std::fprintf(stderr, "tiltview: Unexpected sensor number %u\n", sensor);
            return fail();
        }
        const sensor_position& position = sensorlist[sensor];
        if (static_cast<size_t>(length) < sizeof text)
            std::snprintf(text + length, sizeof text - static_cast<size_t>(length),
                          " -- %s: roll %0.2lf pitch %0.2lf --", position.name,
                          device->filter.roll + position.roll_offset, device->filter.pitch + position.pitch_offset);
        osd_window_fill(window, BACKGROUND);
        osd_draw_text(window, 2, 2, text, TEXT_SIZE, TEXT_COLOUR, 0);
        osd_display_draw_window(window);
    }
}
