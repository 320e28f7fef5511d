/*
 * Keeps one program-wide display bound to a caller's framebuffer and copies overlay windows onto
 * it. Binding must come first: clearing and drawing stop the program while osd_is_init is false,
 * and a second binding is refused until the first is released. Drawing clips each window pixel by
 * pixel and leaves the framebuffer as it is under OSD_COLOUR_KEY.
 */
#include "osd_simple/osd_display.h"
#include <cstddef>

#include "osd_assert.h"

#define DISPLAY_REQUIRE(cond) OSD_REQUIRE(cond, "platform/osd_simple/osd_display")

bool osd_is_init = false;

namespace {
osd_display display;
}

int osd_display_init(uint32_t* framebuffer, int width, int height, int bytes_per_pixel)
{
    if (osd_is_init)
        return -1;
    display.reserved = 0;
    // Only the pointer is kept, so the buffer must stay valid until osd_display_exit.
    display.framebuffer = framebuffer;
    display.width = width;
    display.height = height;
    display.bytes_per_pixel = static_cast<uint8_t>(bytes_per_pixel);
    display.bound = 1;
    osd_is_init = true;
    return 0;
}

int osd_display_exit(void)
{
    if (!osd_is_init)
        return -1;
    display.bound = 0;
    osd_is_init = false;
    return 0;
}

osd_display* osd_get_display(void)
{
    return &display;
}

void osd_display_clear(void)
{
    DISPLAY_REQUIRE(osd_is_init);
    const size_t count = static_cast<size_t>(display.width) * static_cast<size_t>(display.height);
    for (size_t i = 0; i < count; ++i)
        display.framebuffer[i] = 0;
}

int osd_display_draw_window(const osd_window* window)
{
    DISPLAY_REQUIRE(window);
    DISPLAY_REQUIRE(osd_is_init);
    for (int row = 0; row < window->height; ++row) {
        const int y = window->start_y + row;
        if (y < 0 || y >= display.height)
            continue;
        const uint32_t* source = window->data + static_cast<size_t>(row) * window->width;
        uint32_t* target = display.framebuffer + static_cast<size_t>(y) * display.width;
        for (int column = 0; column < window->width; ++column) {
            const int x = window->start_x + column;
            if (x < 0 || x >= display.width || source[column] == OSD_COLOUR_KEY)
                continue;
            target[x] = source[column];
        }
    }
    // The full height is returned even when rows were clipped: 3 rows starting at y = -1 still
    // give 3.
    return window->height;
}
