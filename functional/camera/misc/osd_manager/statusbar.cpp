#include "osd_manager/statusbar.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <mutex>
#include <netinet/in.h>

#include "eventlog/eventlog.h"
#include "ifaddrs/kv_ifaddrs.h"
#include "osd_simple/osd_display.h"
#include "osd_simple/osd_text.h"
#include "software-version/swinfo.h"

namespace {

struct statusbar_config {
    bool changed = true;
    bool error_shown = false;
    unsigned message = STATUSBAR_MESSAGE_NOT_CONNECTED;
    bool main_visible = true;
    bool fpga_visible = true;
    bool paired = true;
};

struct statusbar_sgi {
    bool changed = false;
    bool visible = true;
    int sensor = 0;
};

std::mutex statusbar_mutex;
statusbar_config config;
statusbar_sgi sgi;
osd_window* window_main = nullptr;
int tick_count = 0;

constexpr int BAR_WIDTH = 1920;
constexpr int MAIN_HEIGHT = 51;
constexpr int MESSAGE_Y = 50;
constexpr int MESSAGE_HEIGHT = 50;
constexpr int TEXT_SIZE = 34;
constexpr uint32_t TEXT_COLOUR = 0xFFFFFFFF;

const char* message_text(unsigned message)
{
    switch (message) {
    case STATUSBAR_MESSAGE_NOT_CONNECTED: return "Camera is not connected to codec. Please check cabling.";
    case STATUSBAR_MESSAGE_INCOMPATIBLE_SOFTWARE:
        return "Installed software is incompatible with codec. Upgrade required.";
    case STATUSBAR_MESSAGE_INCOMPATIBLE_HARDWARE:
        return "The camera hardware is incompatible with the codec software. Codec software "
               "upgrade required.";
    default: return "";
    }
}

void eth0_address(char* text, size_t length)
{
    snprintf(text, length, "<no-address>");
    ifaddrs* list = nullptr;
    if (kv_getifaddrs(&list) != 0)
        return;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_name || strcmp(entry->ifa_name, "eth0") != 0 || !entry->ifa_addr ||
            entry->ifa_addr->sa_family != AF_INET)
            continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        inet_ntop(AF_INET, &address->sin_addr, text, static_cast<socklen_t>(length));
        break;
    }
    kv_freeifaddrs(list);
}

void clear_statusbar_main(void)
{
    if (!window_main) {
        eventlog("%s: window_main is not initialized\n", "clear_statusbar_main");
        return;
    }
    osd_window_fill(window_main, 0);
    osd_display_draw_window(window_main);
}

void clear_statusbar_error(void)
{
    osd_window* window = osd_window_allocate(0, MESSAGE_Y, BAR_WIDTH, MESSAGE_HEIGHT);
    if (!window) {
        eventlog("%s: osd_window_allocate error\n", "clear_statusbar_error");
        return;
    }
    osd_window_fill(window, 0);
    osd_display_draw_window(window);
    osd_window_free(window);
}

void update_statusbar_main(void)
{
    if (!config.main_visible)
        return;
    char address[INET_ADDRSTRLEN + 16];
    eth0_address(address, sizeof address);
    char text[1024];
    const char* version = swinfo_get_full_version();
    // The version file's line end would be drawn as a missing-glyph box.
    const int version_length = version ? static_cast<int>(strcspn(version, "\r\n")) : 0;
    snprintf(text, sizeof text, "IP-address: %s   Camera SW version: %.*s", address, version_length,
             version ? version : "");
    if (!window_main) {
        window_main = osd_window_allocate(0, 0, BAR_WIDTH, MAIN_HEIGHT);
        if (!window_main) {
            eventlog("%s: osd_window_allocate error\n", "update_statusbar_main");
            return;
        }
    }
    osd_window_fill_square(window_main, 0, 0, BAR_WIDTH, MAIN_HEIGHT, 0);
    osd_draw_text(window_main, 2, 2, text, TEXT_SIZE, TEXT_COLOUR, 0);
    osd_display_draw_window(window_main);
}

void mark_changed(void)
{
    config.changed = true;
}

void set_bar_flag(bool& flag, int on)
{
    std::lock_guard guard(statusbar_mutex);
    flag = on != 0;
    mark_changed();
}

} // namespace

void statusbar_updatetick(void*, int*)
{
    std::lock_guard guard(statusbar_mutex);
    if (config.changed) {
        config.changed = false;
        tick_count = 0;
        clear_statusbar_main();
        if (config.message != STATUSBAR_MESSAGE_NONE && config.paired) {
            config.error_shown = true;
            clear_statusbar_error();
            osd_draw_message_window(2, MESSAGE_Y, message_text(config.message), TEXT_SIZE, TEXT_COLOUR);
        } else if (config.error_shown) {
            config.error_shown = false;
            clear_statusbar_error();
        }
        update_statusbar_main();
    }
    // Neither the sensor-gain-and-iris window nor the FPGA window is drawn.
    if (sgi.changed)
        sgi.changed = false;
    if (tick_count++ > 49) {
        update_statusbar_main();
        tick_count = 0;
    }
}

void statusbar_set_message(unsigned message)
{
    std::lock_guard guard(statusbar_mutex);
    config.message = message;
    mark_changed();
}

void statusbar_visibility(int on)
{
    std::lock_guard guard(statusbar_mutex);
    config.main_visible = config.fpga_visible = config.paired = on != 0;
    sgi.visible = on != 0;
    mark_changed();
    sgi.changed = true;
}

void statusbar_visibility_main(int on)
{
    set_bar_flag(config.main_visible, on);
}

void statusbar_visibility_fpga(int on)
{
    set_bar_flag(config.fpga_visible, on);
}

void statusbar_visibility_paired(int on)
{
    set_bar_flag(config.paired, on);
}

void statusbar_visibility_sgi(int on)
{
    std::lock_guard guard(statusbar_mutex);
    sgi.visible = on != 0;
    sgi.changed = true;
}

void statusbar_ipp0_sensor_select_cb(int sensor)
{
    if (sensor < 0 || sensor > 3)
        return;
    std::lock_guard guard(statusbar_mutex);
    if (sgi.sensor != sensor) {
        sgi.sensor = sensor;
        sgi.changed = true;
    }
}

void statusbar_sensor_set_analog_gain_cb(int, double) {}

void statusbar_iris_motor_goto_pos_cb(int, int) {}
