/*
 * Manages overlay windows, each a 32-bit pixel buffer with a position, and draws simple shapes
 * into them. Shapes are given in coordinates relative to the window and end in
 * osd_window_set_pixel, which drops points outside, so callers may draw past the edges. Rows lie
 * width pixels apart, with no padding. A window either owns its buffer or borrows the caller's,
 * and the matching free function must be used, since osd_window_free also releases the pixels.
 */
#include "osd_simple/osd_window.h"

#include <cstdlib>
#include <cstring>

#include "eventlog/eventlog.h"
#include "osd_assert.h"

#define WINDOW_REQUIRE(cond) OSD_REQUIRE(cond, "platform/osd_simple/osd_window")

namespace {
size_t pixel_count(const osd_window* window)
{
    // Tested before the casts: -1 by -1 would otherwise wrap round to a count of 1.
    if (window->width <= 0 || window->height <= 0)
        return 0;
    return static_cast<size_t>(window->width) * static_cast<size_t>(window->height);
}
// One step of the midpoint circle walk from (-r, 0) towards (0, r).
void circle_step(int& x, int& y, int& err)
{
    // Both tests against r use the error from before this step, while err > y sees the value after
    // y has moved. From (-2, 0) with err -2 the first step gives (-2, 1) with err 1, the next (-1,
    // 2) with err 5.
    const int r = err;
    if (r <= y) {
        ++y;
        err += 2 * y + 1;
    }
    if (r > x || err > y) {
        ++x;
        err += 2 * x + 1;
    }
}
} // namespace

osd_window* osd_window_allocate(int x, int y, int width, int height)
{
    auto* window = static_cast<osd_window*>(calloc(1, sizeof(osd_window)));
    if (!window) {
        eventlog("osd_window: Failed to malloc osd_window\n");
        return nullptr;
    }
    window->start_x = x;
    window->start_y = y;
    window->width = width;
    window->height = height;
    // One element at least, so that an empty window still owns a buffer.
    const size_t count = pixel_count(window);
    // calloc leaves every pixel 0, which blends as fully transparent.
    window->data = static_cast<uint32_t*>(calloc(count ? count : 1, sizeof(uint32_t)));
    if (!window->data) {
        eventlog("osd_window: Failed to malloc osd data buffer\n");
        free(window);
        return nullptr;
    }
    return window;
}

osd_window* osd_window_use_fb(uint32_t* buffer, int x, int y, int width, int height)
{
    if (!buffer) {
        eventlog("osd_window: Failed to malloc osd data buffer\n");
        return nullptr;
    }
    // The struct alone is allocated; buffer must hold width * height pixels and outlive the
    // window.
    auto* window = static_cast<osd_window*>(calloc(1, sizeof(osd_window)));
    if (!window) {
        eventlog("osd_window: Failed to malloc osd_window\n");
        return nullptr;
    }
    *window = osd_window{x, y, width, height, buffer};
    return window;
}

void osd_window_free_fb(osd_window* window)
{
    free(window);
}

void osd_window_free(osd_window* window)
{
    if (!window)
        return;
    free(window->data);
    free(window);
}

int osd_window_get_start_x(const osd_window* window)
{
    return window->start_x;
}

int osd_window_get_start_y(const osd_window* window)
{
    return window->start_y;
}

int osd_window_get_width(const osd_window* window)
{
    return window->width;
}

int osd_window_get_height(const osd_window* window)
{
    return window->height;
}

uint32_t* osd_window_get_data(const osd_window* window)
{
    return window->data;
}

void osd_window_clear(osd_window* window)
{
    WINDOW_REQUIRE(window);
    memset(window->data, 0, pixel_count(window) * sizeof(uint32_t));
}

void osd_window_fill(osd_window* window, uint32_t colour)
{
    WINDOW_REQUIRE(window);
    const size_t count = pixel_count(window);
    for (size_t i = 0; i < count; ++i)
        window->data[i] = colour;
}

void osd_window_set_pixel(osd_window* window, int x, int y, uint32_t colour)
{
    WINDOW_REQUIRE(window);
    // The unsigned comparison rejects negative positions as well.
    if (static_cast<unsigned>(x) < static_cast<unsigned>(window->width) &&
        static_cast<unsigned>(y) < static_cast<unsigned>(window->height))
        window->data[static_cast<size_t>(y) * static_cast<size_t>(window->width) + static_cast<size_t>(x)] = colour;
}

uint32_t osd_window_get_pixel(const osd_window* window, int x, int y)
{
    WINDOW_REQUIRE(window);
    if (static_cast<unsigned>(x) < static_cast<unsigned>(window->width) &&
        static_cast<unsigned>(y) < static_cast<unsigned>(window->height))
        return window->data[static_cast<size_t>(y) * static_cast<size_t>(window->width) + static_cast<size_t>(x)];
    return 0;
}

void osd_window_plot_line(osd_window* window, int x0, int y0, int x1, int y1, uint32_t colour)
{
    const int dx = abs(x1 - x0);
    const int dy = abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    // err weighs the steps due in x against those in y. From (0, 1) to (6, 3) it starts at 6 - 2 =
    // 4; the second pass has e2 = 4, within both limits, so x and y move together from (1, 1) to
    // (2, 2).
    int err = dx - dy;
    int x = x0;
    int y = y0;
    for (;;) {
        osd_window_set_pixel(window, x, y, colour);
        if (x == x1 && y == y1)
            break;
        const int e2 = 2 * err;
        if (e2 >= -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void osd_window_plot_square(osd_window* window, int x, int y, int w, int h, uint32_t colour)
{
    // The last column and row are inclusive: x = 1 with w = 4 ends at column 4.
    const int right = x + w - 1;
    const int bottom = y + h - 1;
    osd_window_plot_line(window, x, y, right, y, colour);
    osd_window_plot_line(window, x, bottom, right, bottom, colour);
    osd_window_plot_line(window, x, y, x, bottom, colour);
    osd_window_plot_line(window, right, y, right, bottom, colour);
}

void osd_window_fill_square(osd_window* window, int x, int y, int w, int h, uint32_t colour)
{
    for (int row = y; row < y + h; ++row)
        for (int column = x; column < x + w; ++column)
            osd_window_set_pixel(window, column, row, colour);
}

void osd_window_plot_circle(osd_window* window, int cx, int cy, int r, uint32_t colour)
{
    int x = -r;
    int y = 0;
    int err = 2 - 2 * r;
    do {
        // Each step gives one point of a quarter circle and its three quarter-turn copies, so the
        // walk can stop before x = 0: the copies of (-r, 0) already cover the top and bottom.
        osd_window_set_pixel(window, cx - x, cy + y, colour);
        osd_window_set_pixel(window, cx - y, cy - x, colour);
        osd_window_set_pixel(window, cx + x, cy - y, colour);
        osd_window_set_pixel(window, cx + y, cy + x, colour);
        circle_step(x, y, err);
    } while (x < 0);
}

void osd_window_fill_circle(osd_window* window, int cx, int cy, int r, uint32_t colour)
{
    int x = -r;
    int y = 0;
    int err = 2 - 2 * r;
    do {
        // Unlike the outline, this walk includes x = 0, because the outermost rows may be reached
        // only there: with r = 1 the rows one above and one below the centre are drawn at x = 0.
        for (int column = cx + x; column <= cx - x; ++column) {
            osd_window_set_pixel(window, column, cy + y, colour);
            osd_window_set_pixel(window, column, cy - y, colour);
        }
        circle_step(x, y, err);
    } while (x <= 0);
}

void osd_window_plot_crosshair(osd_window* window, int x, int y, int length, uint32_t colour)
{
    // Integer halving makes the full span odd: lengths 4 and 5 both cover 5 pixels.
    const int half = length / 2;
    osd_window_plot_line(window, x - half, y, x + half, y, colour);
    osd_window_plot_line(window, x, y - half, x, y + half, colour);
}
