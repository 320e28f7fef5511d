// White-balance service views on the overlay: a grid over the statistics
// cells, a scope of the four sensors' ratio histograms, and a chromaticity
// diagram (one large or four small) of every cell's colour with the
// reference curve, the sRGB triangle and the white points.
#pragma once

#include <cstdint>

struct osd_window;

// One diagram picture: kind 1 (one diagram) or 4 (four side by side), the
// size of one diagram, its scale (pixels per unit of chromaticity) and its
// background pixels (or none).
struct cie_picture {
    int kind;
    int width;
    int height;
    int scale;
    uint32_t* pixels;
};

// `type` 0 grid, 1 scope, 2 diagram, 3 four small diagrams; `sensor` 0..3,
// or 4 for all.
void wb_osd_status_show(int type, int sensor);
// Removes every white-balance view; the status bar stays hidden.
void wb_osd_status_hide(void);
void wb_osd_status_show_statusbar(void);

// Reads "/bin/cie.bin" into `picture`: >= 0 when accepted, -1 otherwise.
int loadCIE(cie_picture* picture);
// One cell's chromaticity in the diagram; `type` is the sensor (or -1).
void cie_plot_point(osd_window* window, const cie_picture* picture, const float xyz[3], int type, bool dim);
