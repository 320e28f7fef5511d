#include "focus_osd/focus_osd.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include <fmt/format.h>

#include "director/Crop.h"
#include "director/Position.h"
#include "focus_common/focus_logger.h"
#include "ipp/ipp.h"
#include "osd_manager/osdmanager.h"
#include "osd_simple/osd_display.h"
#include "osd_simple/osd_text.h"
#include "osd_simple/osd_window.h"
#include "sensor/sensor.h"

namespace {

// The sensor image as the crop is converted to pixels, and how many of its
// pixels one display pixel shows at zoom 1 (5040 / 1920).
constexpr int SENSOR_WIDTH = 5040;
constexpr int SENSOR_HEIGHT = 2835;
constexpr double SENSOR_PER_DISPLAY = 2.625;
constexpr float ASPECT = 1.7777778f;
// A statistics cell is 64 x 64 sensor pixels; the grid is 78 x 45.
constexpr int CELL = 64;
constexpr int GRID_COLS = 78;
constexpr int GRID_ROWS = 45;
// Where the statistics grid starts on the sensor image.
constexpr int GRID_LEFT = -24;
constexpr int GRID_TOP = 8;
constexpr int WINDOW_X = 18;
constexpr int WINDOW_Y = 100;
constexpr int WINDOW_WIDTH = 1880;
constexpr int WINDOW_HEIGHT = 930;
constexpr int LABEL_MAX_X = 1900;
constexpr int TEXT_SIZE = 12;
constexpr unsigned WHITE = 0xFFFFFFFF;

struct focus_osd_context {
    int sensor;
    ipp_crop_params crop;
    osd_window* window;
    focus_osd_grid* grid;
};

ipp_crop_params pipelineCrop(int sensor)
{
    return current_crop(0, sensor_get_vwinpos(sensor));
}

void updateGridLayout(focus_osd_context* context)
{
    *context->grid = focus_osd_layout(context->crop.x, context->crop.y, context->crop.zoom);
}

void drawLabel(osd_window* window, const osd_font* font, int x, int y, int value)
{
    const std::string text = fmt::format("{:2}", value);
    osd_draw_text_font(window, font, x, y, text.c_str(), WHITE, 0);
}

void refreshGrid(void* opaque, int* /*remove*/)
{
    auto* context = static_cast<focus_osd_context*>(opaque);
    osd_window* window = context->window;
    const int sensor = ipp_sensor_select_get(0);
    const ipp_crop_params crop = pipelineCrop(sensor);
    if (sensor != context->sensor || crop.x != context->crop.x || crop.y != context->crop.y ||
        crop.zoom != context->crop.zoom) {
        osd_window_clear(window);
        context->sensor = sensor;
        context->crop = crop;
        updateGridLayout(context);
    }
    const focus_osd_grid& g = *context->grid;
    const int wx = osd_window_get_start_x(window);
    const int wy = osd_window_get_start_y(window);
    const int inner_w = static_cast<int>(g.cell_width - 2);
    const int inner_h = static_cast<int>(g.cell_height - 2);
    // Thousands of labels per refresh: the font file is read once for all.
    osd_font* font = osd_font_open(TEXT_SIZE);
    for (int i = 0; i < g.rows; ++i) {
        for (int j = 0; j < g.cols; ++j) {
            if (i == 0) {
                const int lx = std::min(LABEL_MAX_X, static_cast<int>(g.x_offset + (j + 0.3) * g.cell_width));
                if (squareInsideWindow(window, lx, wy, inner_w, inner_h))
                    drawLabel(window, font, lx - wx, 0, g.first_col + j);
            }
            const int gx = static_cast<int>(g.x_offset + j * g.cell_width + 1);
            const int gy = static_cast<int>(g.y_offset + i * g.cell_height + 1);
            if (!squareInsideWindow(window, gx, gy, inner_w, inner_h))
                continue;
            drawLabel(window, font, 0, static_cast<int>(g.y_offset + (i + 0.2) * g.cell_height + 1) - wy,
                      g.first_row + i);
            osd_window_plot_square(window, gx - wx, gy - wy, inner_w, inner_h, g.colour);
        }
    }
    osd_font_close(font);
    osd_display_draw_window(window);
}

void destroyGrid(void* opaque)
{
    auto* context = static_cast<focus_osd_context*>(opaque);
    if (!context->window) {
        focus_logger_error_print("focus_osd_debug: Missing window when running destroy?\n");
    } else {
        osd_window_clear(context->window);
        osd_display_draw_window(context->window);
        osd_window_free(context->window);
    }
    delete context->grid;
    delete context;
}

} // namespace

focus_osd_grid focus_osd_layout(float centre_x, float centre_y, float width)
{
    const director::Crop crop(director::SensorPosition(centre_x, centre_y), width, width / ASPECT);
    const director::PixelPosition topLeft =
        director::SensorPosition(crop.left(), crop.top()).toPixelPosition(SENSOR_WIDTH, SENSOR_HEIGHT);
    const int tlx = topLeft.x;
    const int tly = topLeft.y;
    focus_logger_debug_print(0, "crop center: (%f, %f), crop width: %f, sensor crop top left: (%d, %d)\n",
                             static_cast<double>(centre_x), static_cast<double>(centre_y), static_cast<double>(width),
                             tlx + 8, tly + 40);
    const double s = 2.0 / width;
    focus_osd_grid g{};
    g.first_col = std::max(0, static_cast<int>(std::ceil((tlx + GRID_LEFT) / static_cast<double>(CELL))));
    g.first_row = std::max(0, static_cast<int>(std::ceil((tly + GRID_TOP) / static_cast<double>(CELL))));
    g.cols = static_cast<int>(GRID_COLS / s);
    g.rows = static_cast<int>(GRID_ROWS / s);
    g.cell_width = static_cast<float>(s * CELL / SENSOR_PER_DISPLAY);
    g.cell_height = g.cell_width;
    g.x_offset = static_cast<int>((g.first_col * CELL - tlx - GRID_LEFT) / SENSOR_PER_DISPLAY * s);
    g.y_offset = static_cast<int>((g.first_row * CELL - tly - GRID_TOP) / SENSOR_PER_DISPLAY * s);
    g.colour = 0x807F7FFF;
    g.colour2 = 0x807FFF7F;
    return g;
}

bool squareInsideWindow(const osd_window* window, int x, int y, int width, int height)
{
    const int wx = osd_window_get_start_x(window);
    const int wy = osd_window_get_start_y(window);
    return x >= wx && y >= wy && x + width <= wx + osd_window_get_width(window) &&
           y + height <= wy + osd_window_get_height(window);
}

void focus_osd_status_show()
{
    auto* context = new (std::nothrow) focus_osd_context{};
    if (!context)
        return;
    context->grid = new (std::nothrow) focus_osd_grid{};
    if (!context->grid) {
        delete context;
        return;
    }
    context->sensor = ipp_sensor_select_get(0);
    context->crop = pipelineCrop(context->sensor);
    updateGridLayout(context);
    context->window = osd_window_allocate(WINDOW_X, WINDOW_Y, WINDOW_WIDTH, WINDOW_HEIGHT);
    if (!osd_manager_add_window(refreshGrid, destroyGrid, context))
        destroyGrid(context);
}

void focus_osd_status_hide()
{
    osd_manager_remove_window(refreshGrid);
}
