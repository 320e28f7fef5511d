// The one overlay display of a process: the framebuffer that the image
// pipeline mixes over the video, and the copy of windows onto it.
//
// The library takes no lock: threads that copy windows onto the display at
// the same time are not serialised against each other.
#pragma once

#include <cstdint>

#include "osd_simple/osd_window.h"

extern "C" {

// Window pixels of exactly this value are transparent: not copied.
#define OSD_COLOUR_KEY 0x00DADADAu

struct osd_display {
    uint32_t reserved;
    uint32_t* framebuffer;
    int width;
    int height;
    uint8_t bytes_per_pixel;
    uint8_t bound;
};

extern bool osd_is_init;

// 0, or -1 when already bound (the first binding stays).
int osd_display_init(uint32_t* framebuffer, int width, int height, int bytes_per_pixel);
// 0, or -1 when not bound; the framebuffer is left as it is.
int osd_display_exit(void);
osd_display* osd_get_display(void);
void osd_display_clear(void);
// Copies the window at its start position, skipping colour-key pixels and
// pixels outside the display; returns the window height.
int osd_display_draw_window(const osd_window* window);
}
