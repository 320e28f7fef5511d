// The blend of one rendered glyph into a window; shared with the tests,
// which feed it bitmaps of their own layout.
#pragma once

#include <cstdint>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "osd_simple/osd_window.h"

// Blends the 8-bit coverage `bitmap` into `window` with its top-left corner
// at (x0, y0), in `colour` limited to the colour's alpha.
void osd_draw_bitmap(osd_window* window, const FT_Bitmap* bitmap, int x0, int y0, uint32_t colour);
