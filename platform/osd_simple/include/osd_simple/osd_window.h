// Off-screen overlay windows: a pixel buffer with a position on the display,
// drawn with simple primitives and copied onto the display in one go.
//
// Pixels are 32-bit ARGB (alpha in bits 24-31). Every primitive draws
// through osd_window_set_pixel, so nothing lands outside the window. A null
// window is a programming error and stops the program.
#pragma once

#include <cstdint>

extern "C" {

struct osd_window {
    int start_x;
    int start_y;
    int width;
    int height;
    uint32_t* data;
};

// A window with a zeroed buffer of its own; null when memory runs out.
osd_window* osd_window_allocate(int x, int y, int width, int height);
// A window over the caller's buffer, which it never frees; null for a null
// buffer.
osd_window* osd_window_use_fb(uint32_t* buffer, int x, int y, int width, int height);
// Frees a window made by osd_window_use_fb; the buffer stays.
void osd_window_free_fb(osd_window* window);
// Frees the buffer and the window; a null window is ignored.
void osd_window_free(osd_window* window);

int osd_window_get_start_x(const osd_window* window);
int osd_window_get_start_y(const osd_window* window);
int osd_window_get_width(const osd_window* window);
int osd_window_get_height(const osd_window* window);
uint32_t* osd_window_get_data(const osd_window* window);

void osd_window_clear(osd_window* window);
void osd_window_fill(osd_window* window, uint32_t colour);
// Positions outside the window are ignored on write and read back as 0.
void osd_window_set_pixel(osd_window* window, int x, int y, uint32_t colour);
uint32_t osd_window_get_pixel(const osd_window* window, int x, int y);

// Both ends included.
void osd_window_plot_line(osd_window* window, int x0, int y0, int x1, int y1, uint32_t colour);
// Columns x .. x + w - 1, rows y .. y + h - 1.
void osd_window_plot_square(osd_window* window, int x, int y, int w, int h, uint32_t colour);
void osd_window_fill_square(osd_window* window, int x, int y, int w, int h, uint32_t colour);
void osd_window_plot_circle(osd_window* window, int cx, int cy, int r, uint32_t colour);
void osd_window_fill_circle(osd_window* window, int cx, int cy, int r, uint32_t colour);
void osd_window_plot_crosshair(osd_window* window, int x, int y, int length, uint32_t colour);
}
