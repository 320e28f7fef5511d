// Anti-aliased text in overlay windows, rendered with FreeType from the
// camera's font and alpha-blended into the window. The font is opened for
// each call, so callers redraw text only a few times a second.
#pragma once

#include <cstdint>

#include "osd_simple/osd_window.h"

extern "C" {

#define OSD_FONT_PATH "/share/fonts/VelmoSansTTRegular.ttf"

// `rotation` is 90, 180 or anything else for none. 0, or -1 when the font
// cannot be loaded; a null window draws nothing and gives 0.
int osd_draw_text(osd_window* window, int x, int y, const char* text, int size, uint32_t colour, int rotation);
int osd_draw_text_no_shadow(osd_window* window, int x, int y, const char* text, int size, uint32_t colour,
                            int rotation);
// A text box sized to the text, drawn straight onto the display.
void osd_draw_message_window(int x, int y, const char* text, int size, uint32_t colour);
}
