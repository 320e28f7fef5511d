// Anti-aliased text in overlay windows, rendered with FreeType from the
// camera's font and alpha-blended into the window. The plain calls open the
// font for each text, so callers that draw many texts open it once.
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
// The font opened once at one pixel size, for callers that draw many texts
// in one go; null when it cannot be loaded (logged as above).
struct osd_font;
osd_font* osd_font_open(int size);
void osd_font_close(osd_font* font);
// osd_draw_text with an open font: the same pixels; -1 for a null font.
int osd_draw_text_font(osd_window* window, const osd_font* font, int x, int y, const char* text, uint32_t colour,
                       int rotation);

// A text box sized to the text, drawn straight onto the display.
void osd_draw_message_window(int x, int y, const char* text, int size, uint32_t colour);
}
