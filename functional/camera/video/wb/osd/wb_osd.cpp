/*
 * Draws white-balance service views into overlay windows. Showing a view allocates a context with
 * its window, grid and picture and hands it to the OSD manager together with a refresh and a
 * destroy function. The refresh functions read the live white-balance state and redraw the whole
 * view; the destroy functions wipe the window and free the context. Hiding removes views by their
 * refresh function. Diagnostics are switched on before a view is built and off before the views
 * are removed.
 */
#include "wb_osd/wb_osd.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "aaa-stats/aaa_stats.h"
#include "kvpath/regular_file.h"
#include "logging/hlog.h"
#include "osd_manager/osdmanager.h"
#include "osd_manager/statusbar.h"
#include "osd_simple/osd_display.h"
#include "osd_simple/osd_text.h"
#include "osd_simple/osd_window.h"
#include "wb/wb.h"
#include "wb_korvane/wb_backend.h"
#include "wb_korvane/wb_korvane.h"

namespace {

constexpr const char* CIE_FILE = "/bin/cie.bin";
constexpr int DISPLAY_WIDTH = 1920;
constexpr int DISPLAY_HEIGHT = 1080;
constexpr int MAX_PICTURE = 1080;
constexpr uint32_t WHITE = 0xFFFFFFFF;
constexpr uint32_t GREY = 0xFF7F7F7F;
constexpr uint32_t TRANSLUCENT_BLACK = 0x7F000000;
// A sensor number outside 0 to 3, such as this one, makes the large diagram plot all sensors.
constexpr int ALL_SENSORS = 4;

// Geometry in pixels and cells, read by updateGrid. Each context gets one, whatever its view.
struct wb_osd_grid {
    int type;
    int cell_width;
    int cell_height;
    int cols;
    int rows;
    uint32_t colour;
};

// Owned by one view. At most one of the three windows is set and the others stay null. The window
// is freed by destroyView, the grid and picture by freeContext.
struct wb_osd_context {
    osd_window* grid_window;
    osd_window* scope_window;
    osd_window* cie_window;
    wb_osd_grid* grid;
    cie_picture* picture;
    int sensor;
};

// The cell's value in a grid stored column by column (45 rows).
int cellIndex(int x, int y)
{
    // Cell (2, 3) is 2 * 45 + 3 = 93. The statistics cells run row by row instead, so this index
    // doesn't fit them.
    return x * WB_GRID_HEIGHT + y;
}

// The attribute has the compiler check the arguments against the format, which is parameter 6 with
// its values from 7 on.
void text(osd_window* window, int x, int y, int size, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 6, 7)));
void text(osd_window* window, int x, int y, int size, uint32_t colour, const char* format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    // Text that doesn't fit in 256 bytes is cut and still ends in a zero.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    osd_draw_text(window, x, y, line, size, colour, 0);
}

// The pixels come from malloc and need free, the rest comes from new. The picture may be null if
// its allocation failed. Windows aren't touched here.
void freeContext(wb_osd_context* context)
{
    if (context->picture)
        std::free(context->picture->pixels);
    delete context->picture;
    delete context->grid;
    delete context;
}

void destroyView(wb_osd_context* context, osd_window* window)
{
    // A window that couldn't be allocated is still registered with its view, so null can arrive
    // here; the context has to be freed in that case too.
    if (!window) {
        hlog_error("wb_debug: Missing window when running destroy?\n");
    } else {
        // The cleared window is drawn once more, since otherwise its last content would remain on
        // the overlay.
        osd_window_clear(window);
        osd_display_draw_window(window);
        osd_window_free(window);
    }
    freeContext(context);
}

void destroyGrid(void* c)
{
    // The manager passes an untyped pointer, so each kind of view has its own function to pick the
    // right window.
    destroyView(static_cast<wb_osd_context*>(c), static_cast<wb_osd_context*>(c)->grid_window);
}
void destroyScope(void* c)
{
    destroyView(static_cast<wb_osd_context*>(c), static_cast<wb_osd_context*>(c)->scope_window);
}
void destroyCIE(void* c)
{
    destroyView(static_cast<wb_osd_context*>(c), static_cast<wb_osd_context*>(c)->cie_window);
}

void updateGrid(void* c, int* /*remove*/)
{
    auto* context = static_cast<wb_osd_context*>(c);
    wb_state* wb = wb_korvane_get_obj();
    osd_window* window = context->grid_window;
    if (!wb || !window)
        return;
    const wb_osd_grid& g = *context->grid;
    const int smart = wb->smart;
    const wb_sensor_data* s0 = wb->sensors[0];
    // The last row is left out to make room for the text bar: 44 rows of 24 pixels end at 1056,
    // where the bar begins.
    for (int y = 0; y < g.rows - 1; ++y)
        for (int x = 0; x < g.cols; ++x) {
            const int map = wb_korvane_get_smart_matrix_cell(x, y);
            uint32_t outline = g.colour;
            // Chained overlaps tell two regions apart by colour. Otherwise a cell that is marked
            // at all gets the same light outline, provided one of the lowest three smart bits is
            // set.
            if (smart & WB_SMART_CHAINED_OVERLAPS) {
                if (map == 1)
                    outline = 0x400000FF;
                else if (map == 2)
                    outline = 0x4000FF00;
            } else if ((smart & 0x007) && map != 0) {
                outline = 0x40FFFFFF;
            }
            // Starting one pixel in and being two smaller leaves a gap between the outlines of
            // neighbouring cells.
            osd_window_plot_square(window, g.cell_width * x + 1, g.cell_height * y + 1, g.cell_width - 2,
                                   g.cell_height - 2, outline);
            if (smart & WB_SMART_GRID_BINS) {
                // Filling the inside first removes the digits of the previous refresh. The
                // green/blue bin stands above the green/red one.
                osd_window_fill_square(window, g.cell_width * x + 2, g.cell_height * y + 2, g.cell_width - 4,
                                       g.cell_height - 4, g.colour);
                text(window, g.cell_width * x + 3, g.cell_height * y + 1, 11, 0x7FFFFFFF, "%d/",
                     s0->gb_bin[cellIndex(x, y)]);
                text(window, g.cell_width * x + 8, g.cell_height * y + 11, 11, 0x7FFFFFFF, "%d",
                     s0->gr_bin[cellIndex(x, y)]);
            }
        }
    // Repainted on each refresh so that a shorter line leaves nothing of a longer one behind.
    osd_window_fill_square(window, 0, 1056, 1872, 24, 0x40FFFFFF);
    text(window, 5, 1054, 20, WHITE,
         "%dK %s wp:%.3f %.3f %.3f GrayW %dK wp[%.3f %.3f %.3f] Sban %dK wp[%.3f %.3f %.3f] SMax %dK wp[%.3f %.3f "
         "%.3f]",
         wb_index_temperature(wb->current_index), smart ? "smart" : "auto", static_cast<double>(wb->current_wp[0]),
         static_cast<double>(wb->current_wp[1]), static_cast<double>(wb->current_wp[2]),
         wb_index_temperature(s0->grayw_index), static_cast<double>(s0->grayw_xyz[0]),
         static_cast<double>(s0->grayw_xyz[1]), static_cast<double>(s0->grayw_xyz[2]),
         wb_index_temperature(s0->banana_index), static_cast<double>(s0->banana_xyz[0]),
         static_cast<double>(s0->banana_xyz[1]), static_cast<double>(s0->banana_xyz[2]),
         wb_index_temperature(s0->max_index), static_cast<double>(s0->max_xyz[0]), static_cast<double>(s0->max_xyz[1]),
         static_cast<double>(s0->max_xyz[2]));
    osd_display_draw_window(window);
}

void updateScope(void* c, int* /*remove*/)
{
    auto* context = static_cast<wb_osd_context*>(c);
    wb_state* wb = wb_korvane_get_obj();
    osd_window* window = context->scope_window;
    if (!wb || !window)
        return;
    for (int i = 0; i < WB_NUM_SENSORS; ++i) {
        const wb_sensor_data* d = wb->sensors[i];
        if (!d)
            continue;
        // Each sensor has a block 250 pixels high, and four of them fill the 1000 pixels of the
        // window.
        const int t = 250 * i;
        unsigned peakRow = 0;
        unsigned peakCol = 0;
        // Starting at 1 means that a bin needs at least two cells to count as the peak; if none
        // has them, the text shows 0/0.
        unsigned peak = 1;
        for (int col = 0; col < WB_RATIO_BINS; ++col)
            for (int row = 0; row < WB_RATIO_BINS; ++row)
                if (d->ratio_hist[row * WB_RATIO_BINS + col] > peak) {
                    peak = d->ratio_hist[row * WB_RATIO_BINS + col];
                    peakRow = static_cast<unsigned>(row);
                    peakCol = static_cast<unsigned>(col);
                }
        for (int row = 0; row < WB_RATIO_BINS; ++row)
            for (int col = 0; col < WB_RATIO_BINS; ++col) {
                const int bin = row * WB_RATIO_BINS + col;
                // Four steps of brightness per cell, capped at 255 so that the value can't spill
                // into the next colour channel: 10 cells give 40, and 64 or more give 255.
                const uint32_t h = static_cast<uint32_t>(std::min(4 * static_cast<int>(d->ratio_hist[bin]), 255));
                uint32_t colour = TRANSLUCENT_BLACK;
                // The mask decides before the table, so peak bins stand out from the other bins
                // the table admits, and bins outside both use the lowest channel alone.
                if (d->max_mask[bin] == 1)
                    colour |= (h << 8) | h;
                else if (d->max_mask[bin] == 2)
                    colour |= h << 16;
                else if (wblut[bin] == 1)
                    colour |= h << 8;
                else
                    colour |= h;
                osd_window_fill_square(window, 6 * col, t + 6 * row, 6, 6, colour);
            }
        // Written after the squares, which cover the whole bin area and would otherwise hide it.
        text(window, 3, t + 15, 12, WHITE, "GrayW %dK wp[%.3f %.3f]", wb_index_temperature(d->grayw_index),
             static_cast<double>(d->grayw_xyz[0]), static_cast<double>(d->grayw_xyz[1]));
        text(window, 3, t + 30, 12, WHITE, "SBan %dK wp[%.3f %.3f]", wb_index_temperature(d->banana_index),
             static_cast<double>(d->banana_xyz[0]), static_cast<double>(d->banana_xyz[1]));
        text(window, 3, t + 45, 12, WHITE, "SMax %dK wp[%.3f %.3f]]", wb_index_temperature(d->max_index),
             static_cast<double>(d->max_xyz[0]), static_cast<double>(d->max_xyz[1]));
        // The first block carries the overall white point; the others show that sensor's own
        // offsets dx and dy in its place.
        if (i == 0)
            text(window, 3, t + 3, 12, WHITE, "%dK %s:0x%x wp[%.3f %.3f]", wb_index_temperature(wb->current_index),
                 wb->smart ? "smart" : "auto", static_cast<unsigned>(wb->smart), static_cast<double>(wb->current_wp[0]),
                 static_cast<double>(wb->current_wp[1]));
        else
            text(window, 3, t + 3, 12, WHITE, "[%.4f %.4f]", d->dx, d->dy);
        text(window, 3, t + 65, 12, WHITE, "%u/%u", peakRow, peakCol);
        osd_display_draw_window(window);
    }
}

// Pixel of chromaticity (x, y) in diagram `k`.
void plotXY(const cie_picture* p, float x, float y, int k, int& px, int& py)
{
    // Whole diagrams are skipped to the right, and y is turned over because rows count downwards.
    // At scale 1500 in a diagram 1000 high, (0.64, 0.33) becomes (960, 505).
    px = k * p->width + static_cast<int>(static_cast<float>(p->scale) * x);
    py = p->height - static_cast<int>(static_cast<float>(p->scale) * y);
}

void lineXY(osd_window* window, const cie_picture* p, int k, float x0, float y0, float x1, float y1)
{
    int ax, ay, bx, by;
    plotXY(p, x0, y0, k, ax, ay);
    plotXY(p, x1, y1, k, bx, by);
    osd_window_plot_line(window, ax, ay, bx, by, WHITE);
}

void crosshair(osd_window* window, const cie_picture* p, int k, float x, float y, int size, uint32_t colour)
{
    int px, py;
    plotXY(p, x, y, k, px, py);
    osd_window_plot_crosshair(window, px, py, size, colour);
}

void circle(osd_window* window, const cie_picture* p, float x, float y, int r, uint32_t colour)
{
    int px, py;
    // Uses diagram 0, as circles are drawn by whiteMarks for the large diagram alone.
    plotXY(p, x, y, 0, px, py);
    osd_window_fill_circle(window, px, py, r, colour);
}

// The three marks of one sensor's white points in the large diagram.
void whiteMarks(osd_window* window, const cie_picture* p, float x, float y, float wx, float wy, float cx, float cy,
                uint32_t colour)
{
    // Each circle is drawn before its crosshair so that the cross stays visible. The last mark has
    // a grey circle of radius 7 under a white one of radius 6, which leaves a thin grey ring.
    circle(window, p, x, y, 5, GREY);
    crosshair(window, p, 0, x, y, 5, colour);
    circle(window, p, wx, wy, 5, WHITE);
    crosshair(window, p, 0, wx, wy, 5, colour);
    circle(window, p, cx, cy, 7, GREY);
    circle(window, p, cx, cy, 6, WHITE);
    crosshair(window, p, 0, cx, cy, 7, GREY);
}

// Redraws everything in layers: background, triangle and curve, cell points, then marks and text.
// Without a white-balance state the first two are still shown.
void updateCIE(void* c, int* /*remove*/)
{
    auto* context = static_cast<wb_osd_context*>(c);
    osd_window* window = context->cie_window;
    wb_state* wb = wb_korvane_get_obj();
    if (!window)
        return;
    const cie_picture* p = context->picture;
    const int K = p->kind;
    const int w = p->width;
    const int h = p->height;
    // The background is repainted in full, which wipes the points of the last refresh. With four
    // diagrams the same picture is repeated side by side.
    if (p->pixels) {
        for (int k = 0; k < K; ++k)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    osd_window_set_pixel(window, k * w + x, y, p->pixels[y * w + x]);
    } else {
        osd_window_fill_square(window, 0, 0, K * w, h, TRANSLUCENT_BLACK);
    }
    for (int k = 0; k < K; ++k) {
        lineXY(window, p, k, 0.64f, 0.33f, 0.30f, 0.60f);
        lineXY(window, p, k, 0.30f, 0.60f, 0.15f, 0.06f);
        lineXY(window, p, k, 0.15f, 0.06f, 0.64f, 0.33f);
        // n points make n - 1 segments, and the test written as i + 1 also copes with an empty
        // table.
        for (int i = 0; i + 1 < get_xy_size(); ++i)
            lineXY(window, p, k, get_xy_x(i), get_xy_y(i), get_xy_x(i + 1), get_xy_y(i + 1));
    }
    if (wb) {
        const int smart = wb->smart;
        // Picking one sensor applies to the large diagram; the four small ones show a sensor each.
        const bool oneSensor = K == 1 && context->sensor >= 0 && context->sensor < ALL_SENSORS;
        const bool bypass = wb->mode == WB_MODE_BYPASS;
        // Done once per refresh, ahead of the cell loop, which reads the product for each cell of
        // the sensor.
        if (smart & WB_SMART_ADAPTED_DIAGRAM)
            for (int s = 0; s < WB_NUM_SENSORS; ++s) {
                wb_sensor_data* d = wb->sensors[s];
                if (!d || (oneSensor && s != context->sensor))
                    continue;
                wb_matrix_multiply(d->bradford, d->rgb2xyz, d->adapted_rgb2xyz);
            }
        // Taken from the heap without throwing. If there is no memory the cell points are missing,
        // but the marks and text are still drawn.
        std::unique_ptr<wbstat_cell[]> stats(
            new (std::nothrow) wbstat_cell[static_cast<size_t>(WB_GRID_WIDTH * WB_GRID_HEIGHT * WB_NUM_SENSORS)]);
        if (stats) {
            wbstat_get_all_wb_values(stats.get());
            const float black = wb_backend_pixel_black();
            // The sensors are taken from the last to the first, so where points coincide the
            // lower-numbered sensor ends up on top.
            for (int y = 0; y < WB_GRID_HEIGHT; ++y)
                for (int x = 0; x < WB_GRID_WIDTH; ++x)
                    for (int s = WB_NUM_SENSORS - 1; s >= 0; --s) {
                        const wb_sensor_data* d = wb->sensors[s];
                        if (!d || (oneSensor && s != context->sensor))
                            continue;
                        float rgb[3];
                        // The statistics lie row by row with the sensors of a cell side by side,
                        // unlike the bins, which need cellIndex.
                        wb_backend_cell_rgb(stats[static_cast<size_t>((y * WB_GRID_WIDTH + x) * WB_NUM_SENSORS + s)],
                                            black, rgb);
                        // In bypass the general RGB matrix is used in place of the sensor's own.
                        const float* m = bypass                               ? M_RGB2XYZ
                                         : (smart & WB_SMART_ADAPTED_DIAGRAM) ? d->adapted_rgb2xyz
                                                                              : d->rgb2xyz;
                        float xyz[3];
                        compute_xyz_from_rgb(m, rgb, xyz);
                        // Drops cells whose colour is outside the plotted range, and NaN as well
                        // since the test is negated. A picture file's scale also makes its width
                        // span about 0.85.
                        if (!(xyz[0] > 0 && xyz[0] < 0.85f && xyz[1] > 0 && xyz[1] < 0.85f))
                            continue;
                        const int cell = cellIndex(x, y);
                        const int bin = d->gr_bin[cell] * WB_RATIO_BINS + d->gb_bin[cell];
                        // Bins can go up to 255, so both are checked before `bin` is used as an
                        // index into the table or the mask.
                        const bool binValid = d->gr_bin[cell] < WB_RATIO_BINS && d->gb_bin[cell] < WB_RATIO_BINS;
                        if (K == 1 && oneSensor) {
                            cie_plot_point(window, p, xyz, -1, false);
                        } else if (K == 1) {
                            // Plotted in the darker shade of the sensor's colour, so that the
                            // marks drawn later in the bright shade stand out.
                            cie_plot_point(window, p, xyz, s, true);
                        } else {
                            bool dim = false;
                            // Greys out the cells that don't take part in the chosen average:
                            // those outside the table in one mode, those outside the peak blocks
                            // in the other. With neither mode all points stay white.
                            if ((smart & 0x042) == 0x002)
                                dim = !(binValid && wblut[bin] == 1);
                            else if ((smart & 0x044) == 0x004)
                                dim = !(binValid && d->max_mask[bin] == 1);
                            cie_plot_point(window, p, xyz, s, dim);
                        }
                    }
        }
        // Bypass shows the bare points, without white-point marks or text.
        if (!bypass) {
            const float cwx = wb->current_wp[0];
            const float cwy = wb->current_wp[1];
            if (K == 4) {
                text(window, 20, 25, 20, WHITE, "xy[%.4f, %.4f] %dK", static_cast<double>(cwx),
                     static_cast<double>(cwy), wb_index_temperature(wb->current_index));
                for (int k = 0; k < WB_NUM_SENSORS; ++k) {
                    const wb_sensor_data* d = wb->sensors[k];
                    if (!d)
                        continue;
                    const int x0 = 20 + k * w;
                    // The temperature shown follows the same preference each time: the table
                    // average, then the peak average, then the overall mean.
                    const int index = (smart & WB_SMART_BANANA) ? d->banana_index
                                      : (smart & WB_SMART_MAX)  ? d->max_index
                                                                : d->grayw_index;
                    // Counted from 1 on screen, while the code and wb_osd_status_show count from
                    // 0.
                    text(window, x0, 45, 18, WHITE, "sensor %d", k + 1);
                    text(window, x0, 65, 18, WHITE, "xy[%.4f, %.4f] %dK", static_cast<double>(d->sel_xyz[0]),
                         static_cast<double>(d->sel_xyz[1]), wb_index_temperature(index));
                    text(window, x0, 85, 18, WHITE, "dx:%.4f dy: %.4f D:%.4f", d->dx, d->dy,
                         std::fabs(d->dx) + std::fabs(d->dy));
                    // Up to three crosses per diagram: the current white point, that point less
                    // the sensor's offset, and the sensor's selected white, which is drawn last
                    // and so lies on top.
                    crosshair(window, p, k, cwx, cwy, 7, 0xFFFF0000);
                    crosshair(window, p, k, cwx - static_cast<float>(d->dx), cwy - static_cast<float>(d->dy), 5,
                              0xFF00FF00);
                    crosshair(window, p, k, d->sel_xyz[0], d->sel_xyz[1], 5, 0xFF0000FF);
                }
            } else {
                // The same colours as the bright shades in cie_plot_point, so a mark matches its
                // sensor's points.
                static const uint32_t colours[WB_NUM_SENSORS] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF00FFFF};
                if (!(smart & WB_SMART_ADAPTED_DIAGRAM))
                    for (int k = 0; k < WB_NUM_SENSORS; ++k) {
                        const wb_sensor_data* d = wb->sensors[k];
                        if (d)
                            whiteMarks(window, p, d->sel_xyz[0], d->sel_xyz[1], cwx - static_cast<float>(d->dx),
                                       cwy - static_cast<float>(d->dy), cwx, cwy, colours[k]);
                    }
                // Turns a temperature into a curve index at 100 K per step, with 4000 K at index
                // 80: 5500 gives 15 + 80 = 95. The clamp keeps extreme targets on the curve.
                const int target = std::clamp((wb->target_cct - 4000) / 100 + 80, 0, get_xy_size() - 1);
                const float tx = get_xy_x(target);
                const float ty = get_xy_y(target);
                // The target has a single position, so its three marks coincide.
                whiteMarks(window, p, tx, ty, tx, ty, tx, ty, colours[0]);
            }
        }
    }
    osd_display_draw_window(window);
}

void addView(wb_osd_context* context, osd_refresh_fn refresh, osd_destroy_fn destroy)
{
    // The manager takes over the context when it accepts the view. If it refuses, nobody else
    // would free it, so the view is destroyed here.
    if (!osd_manager_add_window(refresh, destroy, context))
        destroy(context);
}

} // namespace

// A rejected file leaves `picture` untouched. An accepted one returns 1 even if its pixels can't
// be allocated or read; `pixels` is then null and the diagram keeps the file's size over a plain
// background.
int loadCIE(cie_picture* picture)
{
    // Admits regular files only, so a FIFO under this name is refused instead of blocking the
    // open.
    const int fd = kvpath_open_regular(CIE_FILE, 0);
    if (fd < 0)
        return -1;
    int32_t header[2];
    struct stat st {};
    // Two 32-bit integers, width and height, start the file, and its length must match them
    // exactly: a 4 x 3 picture has (12 + 2) * 4 = 56 bytes. Checking the bounds first keeps the
    // later allocation small.
    const bool ok = ::read(fd, header, sizeof header) == static_cast<ssize_t>(sizeof header) && header[0] >= 1 &&
                    header[0] <= MAX_PICTURE && header[1] >= 1 && header[1] <= MAX_PICTURE && ::fstat(fd, &st) == 0 &&
                    st.st_size == (static_cast<off_t>(header[0]) * header[1] + 2) * 4;
    if (!ok) {
        ::close(fd);
        return -1;
    }
    picture->width = header[0];
    picture->height = header[1];
    // The previous pixels are freed, so a caller has to pass null or a malloc'd block here, not an
    // unset pointer.
    std::free(picture->pixels);
    const size_t bytes = static_cast<size_t>(header[0]) * static_cast<size_t>(header[1]) * 4;
    picture->pixels = static_cast<uint32_t*>(std::malloc(bytes));
    if (picture->pixels && ::read(fd, picture->pixels, bytes) != static_cast<ssize_t>(bytes)) {
        std::free(picture->pixels);
        picture->pixels = nullptr;
    }
    // The full width stands for 0.85 of chromaticity: 850 pixels give scale 1000, and 425 give
    // 500.
    picture->scale = picture->width * 1000 / 850;
    ::close(fd);
    return 1;
}

void cie_plot_point(osd_window* window, const cie_picture* picture, const float xyz[3], int type, bool dim)
{
    // The dark and bright shade of each sensor, then grey and white for a type outside 0 to 3.
    static const uint32_t pairs[5][2] = {{0xFF00007F, 0xFF0000FF},
                                         {0xFF007F00, 0xFF00FF00},
                                         {0xFF7F0000, 0xFFFF0000},
                                         {0xFF007F7F, 0xFF00FFFF},
                                         {GREY, WHITE}};
    int px, py;
    plotXY(picture, xyz[0], xyz[1], 0, px, py);
    uint32_t colour;
    if (picture->kind == 4) {
        colour = dim ? GREY : WHITE;
        // With four diagrams `type` is also the diagram number, so it has to be 0 to 3 here; -1
        // would shift the point to the left.
        px += type * picture->width;
    } else {
        const int t = type >= 0 && type < 4 ? type : 4;
        colour = pairs[t][dim ? 0 : 1];
    }
    osd_window_set_pixel(window, px, py, colour);
    // On a large scale a lone pixel is hard to see, so the four direct neighbours make it a plus.
    if (picture->scale >= 800) {
        osd_window_set_pixel(window, px, py - 1, colour);
        osd_window_set_pixel(window, px, py + 1, colour);
        osd_window_set_pixel(window, px - 1, py, colour);
        osd_window_set_pixel(window, px + 1, py, colour);
    }
}

void wb_osd_status_show(int type, int sensor)
{
    // Comes before the allocations, so diagnostics stay on after a failure or an unknown type
    // until wb_osd_status_hide is called.
    wb_korvane_show_diagnostics(1);
    auto* context = new (std::nothrow) wb_osd_context{};
    if (!context) {
        hlog_error("wb_debug: Failed allocating object\n");
        return;
    }
    context->grid = new (std::nothrow) wb_osd_grid{};
    context->picture = new (std::nothrow) cie_picture{};
    // One of the two may have succeeded; freeContext copes with either being null.
    if (!context->grid || !context->picture) {
        freeContext(context);
        return;
    }
    statusbar_visibility(0);
    *context->picture = cie_picture{1, 1, 1, 1, nullptr};
    *context->grid = wb_osd_grid{type, 24, 24, WB_GRID_WIDTH, WB_GRID_HEIGHT, 0};
    // Just the diagram looks at the sensor; the grid and the scope ignore it.
    context->sensor = sensor;
    // updateCIE uses this matrix in bypass, so it is filled before a view is registered and can be
    // refreshed.
    wb_matrix_inverse(M_XYZ2RGB, M_RGB2XYZ);
    cie_picture* p = context->picture;
    switch (type) {
    case 0:
        // 24 + 1896 = 1920, so the window reaches the right edge of the display.
        context->grid_window = osd_window_allocate(24, 0, 1896, 1080);
        hlog_info("focus_debug: Adding window to osd_manager\n");
        addView(context, updateGrid, destroyGrid);
        break;
    case 1:
        context->scope_window = osd_window_allocate(32, 32, 250, 1000);
        addView(context, updateScope, destroyScope);
        break;
    case 2:
        p->kind = 1;
        if (loadCIE(p) >= 0) {
            // Half of what the picture leaves free goes on each side, rounded up: a width of 850
            // starts at 535.
            context->cie_window = osd_window_allocate((DISPLAY_WIDTH - p->width + 1) / 2,
                                                      (DISPLAY_HEIGHT - p->height + 1) / 2, p->width, p->height);
        } else {
            p->width = p->height = 1000;
            p->scale = 1500;
            context->cie_window = osd_window_allocate(460, 40, 1000, 1000);
        }
        addView(context, updateCIE, destroyCIE);
        break;
    case 3:
        p->kind = 4;
        // Four diagrams must fit side by side in 1920 pixels, so a wider picture is turned down
        // even though it loaded. 2 * (480 - width) centres the row: 425 starts at 110.
        if (loadCIE(p) >= 0 && p->width <= 425) {
            context->cie_window = osd_window_allocate(2 * (480 - p->width), 32, 4 * p->width, p->height);
        } else {
            // The picture may have loaded and merely been too wide, so its pixels are released and
            // cleared; updateCIE would otherwise read them with the default size.
            std::free(p->pixels);
            p->pixels = nullptr;
            p->width = p->height = 425;
            p->scale = 500;
            context->cie_window = osd_window_allocate(110, 32, 1700, 425);
        }
        addView(context, updateCIE, destroyCIE);
        break;
    // No window or registration exists yet for an unknown type, so freeing the context is enough.
    default: freeContext(context); break;
    }
}

void wb_osd_status_hide(void)
{
    wb_korvane_show_diagnostics(0);
    hlog_info("wb_debug: Removing window from osd_manager\n");
    osd_manager_remove_window(updateScope);
    osd_manager_remove_window(updateGrid);
    // Both kinds of diagram share this refresh function, so there is no separate call for the
    // small ones.
    osd_manager_remove_window(updateCIE);
    statusbar_visibility(0);
}

void wb_osd_status_show_statusbar(void)
{
    statusbar_visibility(1);
}
