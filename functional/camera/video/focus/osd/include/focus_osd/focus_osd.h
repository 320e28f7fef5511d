// The focus diagnostics grid: the FPGA's focus statistics cells drawn over
// the live picture as far as pipeline 0's crop shows them, rows and columns
// numbered, redrawn by the OSD manager and following crop and sensor
// changes.
#pragma once

struct osd_window;

struct focus_osd_grid {
    // Statistics row and column of the first cell drawn.
    int first_row;
    int first_col;
    // Display pixels where the first cell starts.
    int x_offset;
    int y_offset;
    float cell_width;
    float cell_height;
    int cols;
    int rows;
    unsigned colour;
    unsigned colour2;
};

// Adds one grid window; every call adds one more.
void focus_osd_status_show();
// Removes every grid window; nothing when none is shown.
void focus_osd_status_hide();

// The layout for a crop of pipeline 0 (centre and width in normalised
// sensor units, 2 = the whole width).
focus_osd_grid focus_osd_layout(float centre_x, float centre_y, float width);
// The rectangle (display coordinates) lies inside the window.
bool squareInsideWindow(const osd_window* window, int x, int y, int width, int height);
