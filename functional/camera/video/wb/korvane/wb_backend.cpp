/*
 * Measures white balance from the sensors' statistics and turns the chosen white point into gains,
 * colour matrices and black levels for the pipelines. Callers can reach the functions through the
 * korvane_wb_backend table. A measuring call reads one sensor, sorts its cells into green/red and
 * green/blue ratio bins, looks for the histogram's peaks and stores mean colours in that sensor's
 * record; next_sensor passes the turn to the following call. An update runs the other way, from
 * current_wp through sensor 0's inverse matrix into the register records and then to the hardware.
 * sensor_count must be set before a matrix is chosen or a sensor measured.
 */
#include "wb_korvane/wb_backend.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>

#include "aaa-stats/aaa_stats.h"
#include "ipp/ipp.h"
#include "logging/hlog.h"
#include "sensor/sensor.h"

namespace {

constexpr int CELLS = WB_GRID_WIDTH * WB_GRID_HEIGHT;
static_assert(CELLS == AAA_GRID_CELLS, "white balance works on the statistics grid");
constexpr int BINS = WB_RATIO_BINS;
// Red and blue pixels of a 64 x 64 cell; green has twice as many.
constexpr float PIXELS = 64 * 64 / 4;
constexpr int BYPASS_BLACK = 400;
// 1024 stands for a gain of 1.0, the same fixed-point scale that compute_registers uses for
// dgain_reg.
constexpr int32_t UNIT_GAINS[3] = {1024, 1024, 1024};

// The sensor that the next measurement reads.
unsigned next_sensor = 0;

// The statistics sum 12-bit pixels, four times the 10-bit scale of the
// sensor's black level.
float pixel_black()
{
    return 4.0f * static_cast<float>(sensor_blacklevel());
}

// The bin is 200 * green / (divisor * other), cut to a whole number. With green and red both 100
// and divisor 14 that is 20000 / 1400 = 14.3, so bin 14; against an equal blue with divisor 24 it
// is 8.
uint8_t ratio_bin(float green, float other, double divisor)
{
    const double q = std::round(200.0 * green) / (divisor * other);
    // Written as a negated test so that NaN also lands in bin 0, along with zero and negative
    // ratios.
    if (!(q > 0))
        return 0;
    return q > 255 ? 255 : static_cast<uint8_t>(q);
}

// Bin 0 is left out because ratio_bin puts the unusable ratios there.
bool valid_bin(uint8_t bin)
{
    return bin >= 1 && bin < BINS;
}

// Both ends are inclusive: rows 18 to 29 and columns 35 to 43 hold 12 * 9 = 108 cells.
struct Rect {
    int row0, row1, col0, col1;
    bool contains(int x, int y) const { return y >= row0 && y <= row1 && x >= col0 && x <= col1; }
};

// The overlap regions: B among the blackbody cells, A for the chained
// overlaps (sensor 2 has a second one, A2).
constexpr Rect region_b[WB_NUM_SENSORS] = {{18, 29, 35, 43}, {21, 39, 0, 9}, {26, 44, 32, 46}, {21, 39, 69, 77}};
constexpr Rect region_a[WB_NUM_SENSORS] = {{5, 28, 18, 60}, {0, 38, 0, 42}, {5, 44, 0, 38}, {0, 38, 36, 77}};
constexpr Rect region_a2 = {5, 44, 39, 77};

// Running total of cell colours, kept in double so that adding many cells loses little precision.
struct Sum {
    double rgb[3] = {};
    int cells = 0;
    void add(const float c[3])
    {
        for (int i = 0; i < 3; ++i)
            rgb[i] += c[i];
        ++cells;
    }
    // The mean into `out`, or `fallback` with no cells; the cell count.
    int result(float out[3], const float fallback[3]) const
    {
        for (int i = 0; i < 3; ++i)
            out[i] = cells ? static_cast<float>(rgb[i] / cells) : fallback[i];
        return cells;
    }
};

void write_pipeline(int i, const wb_ipp_data* ipp)
{
    // cc_reg holds three outputs per camera channel, while the weights are passed as three camera
    // channels per output, so the order transposes the matrix: weights 0 to 2 come from entries 0,
    // 3 and 6.
    static constexpr int order[9] = {0, 3, 6, 1, 4, 7, 2, 5, 8};
    int32_t weights[9];
    // Going through uint16_t keeps a negative coefficient's 16-bit pattern and leaves the upper
    // half zero: -256 becomes 0xFF00, not 0xFFFFFF00.
    for (int k = 0; k < 9; ++k)
        weights[k] = static_cast<int32_t>(static_cast<uint16_t>(ipp->cc_reg[order[k]]));
    ipp_set_cc_coeff(i, weights);
    const int32_t gains[3] = {static_cast<int32_t>(ipp->dgain_reg[0]), static_cast<int32_t>(ipp->dgain_reg[1]),
                              static_cast<int32_t>(ipp->dgain_reg[2])};
    ipp_set_digital_gains(i, gains);
    ipp_set_blacklevel_red(i, static_cast<uint32_t>(ipp->black_reg[0]));
    ipp_set_blacklevel_green(i, static_cast<uint32_t>(ipp->black_reg[1]));
    ipp_set_blacklevel_blue(i, static_cast<uint32_t>(ipp->black_reg[2]));
    // Comes last, after the coefficients, gains and black levels of this pipeline have all been
    // set.
    ipp_update_regs(i);
}

// The registers of one pipeline record for the gains `dgain`, the white's
// camera levels `n` and the black level.
void compute_registers(const wb_state* wb, wb_ipp_data* ipp, const float n[3])
{
    // White as it leaves the matrix: entry 3 * c + r is the share of camera channel c in output r.
    float v[3];
    for (int r = 0; r < 3; ++r)
        v[r] = ipp->mtot[r] * n[0] + ipp->mtot[3 + r] * n[1] + ipp->mtot[6 + r] * n[2];
    const float top = std::fmax(v[0], std::fmax(v[1], v[2]));
    // A matrix that darkens every channel of white has no scale.
    if (!(top > 0))
        return;
    for (int c = 0; c < 3; ++c)
        ipp->dgain_reg[c] = static_cast<uint32_t>(std::lround(wb->dgain[c] * 1024.0f));
    // Brings the brightest output channel of white to 4095, the top of the 12-bit range. The early
    // return above leaves the record's previous registers in place.
    ipp->scale = 4095.0f / top;
    // The digital gain is divided out of each camera channel's coefficients, so it doesn't change
    // the overall colour. 256 stands for 1.0: an entry of 1.0 with gain 2 and scale 1 gives 128.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            ipp->cc_reg[3 * c + r] =
                static_cast<int16_t>(std::lround(ipp->mtot[3 * c + r] / wb->dgain[c] * ipp->scale * 256.0f));
    // A black offset common to the three camera channels comes out of the matrix multiplied by the
    // sum of that output's coefficients, so each output needs its own level.
    for (int r = 0; r < 3; ++r)
        ipp->black_reg[r] =
            static_cast<int>((ipp->mtot[r] + ipp->mtot[3 + r] + ipp->mtot[6 + r]) * ipp->scale * wb->black_offset);
}

} // namespace

extern "C" {

// One row is copied into a sensor's record by wb_backend_set_color_matrix and inverted there, so a
// new row has to be an invertible matrix.
const float M_RGB2XYZ_KORVANE[WB_NUM_CAMERA_MATRICES][9] = {
    {0.6219f, 0.0582f, -0.0323f, 0.4537f, 1.0000f, -0.2010f, 0.0251f, -0.3165f, 1.7098f},
    {0.6814f, 0.0974f, -0.0076f, 0.4253f, 1.0000f, -0.2621f, 0.1054f, -0.2649f, 1.9535f},
    {0.9012f, 0.2183f, 0.0026f, 0.3743f, 1.0000f, -0.3102f, 0.0973f, -0.2921f, 2.1370f},
    {0.9666f, 0.2418f, -0.0191f, 0.3392f, 1.0000f, -0.2669f, 0.0257f, -0.3786f, 1.8609f},
    {0.6247f, 0.0839f, -0.0303f, 0.4705f, 1.0000f, -0.2344f, -0.0049f, -0.3437f, 1.8596f},
    {0.4946f, -0.0040f, -0.0367f, 0.6330f, 1.0000f, -0.1476f, -0.3576f, -0.3926f, 1.3831f},
    {0.6334f, 0.0854f, -0.0237f, 0.4448f, 1.0000f, -0.2429f, -0.0218f, -0.4632f, 1.7795f},
};

// One byte per cell and sensor, at (x * WB_GRID_HEIGHT + y) * WB_NUM_SENSORS + sensor. The
// measurement writes it and wb_korvane_get_smart_matrix_cell reads it with the same formula, so
// the two must change together.
uint8_t whitebalsections[WB_GRID_WIDTH * WB_GRID_HEIGHT * WB_NUM_SENSORS];

// The entries are matched by position, so their order has to follow the members of wb_backend_ops.
const wb_backend_ops korvane_wb_backend = {
    wb_backend_init,
    wb_backend_set_color_matrix,
    wb_backend_bypass,
    wb_backend_save,
    wb_backend_restore,
    wb_backend_debug_print,
    wb_backend_get_smart_stat_wp_rgb,
    wb_backend_check_rgb_threshold,
    wb_backend_get_black_offset,
    wb_backend_update,
    wb_backend_zoom_position_exceeds_limit,
    wb_backend_get_slected_sensors,
};

void wb_backend_init(wb_state* wb)
{
    wb->whitepoint = 0;
    wb->ipp_count = ipp_count();
    // Set before the matrices are chosen, because wb_backend_set_color_matrix refuses a sensor at
    // or above this count.
    wb->sensor_count = WB_NUM_SENSORS;
    wb->smart = WB_SMART_BB_TRACKING | WB_SMART_BANANA | WB_SMART_NO_OFFSETS;
    wb_backend_set_color_matrix(wb, 0, 1);
    for (int s = 1; s < WB_NUM_SENSORS; ++s)
        wb_backend_set_color_matrix(wb, s, 0);
    wb->fine_frames = 300;
    wb->adjust_frames = 3;
    wb->rgb_threshold = 16;
    wb->cct_min_index = 16;
    wb->cct_max_index = 109;
    for (float& g : wb->dgain)
        g = 1.0f;
    // One call measures one sensor, so this many calls go once round all of them, wherever
    // next_sensor happens to stand.
    for (unsigned s = 0; s < wb->sensor_count; ++s)
        wb_backend_get_smart_stat_wp_rgb(wb);
}

// Returns -1 for a bad index or sensor before anything is changed, and 0 once the matrix and its
// inverse are stored.
int wb_backend_set_color_matrix(wb_state* wb, int sensor, int index)
{
    // The unsigned cast turns a negative index into a huge one, so a single comparison covers both
    // ends of the range.
    if (static_cast<unsigned>(index) > WB_NUM_CAMERA_MATRICES - 1) {
        wb_backend_debug_print(true, "Unsupported color matrix index(%d), value must be 0 - %d\n", index,
                               WB_NUM_CAMERA_MATRICES - 1);
        return -1;
    }
    if (static_cast<unsigned>(sensor) >= wb->sensor_count) {
        wb_backend_debug_print(true, "Unsupported sensor (%d), value must be 0-3\n", sensor);
        return -1;
    }
    wb_sensor_data* d = wb->sensors[sensor];
    for (int i = 0; i < 9; ++i)
        d->rgb2xyz[i] = M_RGB2XYZ_KORVANE[index][i];
    d->matrix_index = index;
    wb_matrix_inverse(d->rgb2xyz, d->xyz2rgb);
    // The inverse feeds the gains in wb_backend_update, so the registers are out of date from here
    // on.
    wb->update_needed = true;
    return 0;
}

void wb_backend_bypass(void)
{
    // Gives each pipeline unit gains, no colour matrix and one fixed black level, without touching
    // the wb_state records; wb_backend_restore can therefore rebuild the former picture.
    for (int i = 0; i < ipp_count(); ++i) {
        ipp_wait_for_shregs_done(i);
        ipp_set_digital_gains(i, UNIT_GAINS);
        ipp_bypass_cc(i);
        ipp_set_blacklevel_red(i, BYPASS_BLACK);
        ipp_set_blacklevel_green(i, BYPASS_BLACK);
        ipp_set_blacklevel_blue(i, BYPASS_BLACK);
        ipp_update_regs(i);
    }
}

// Nothing has to be stored, since wb_backend_restore computes the registers again from the state.
void wb_backend_save(wb_state*) {}

int wb_backend_restore(wb_state* wb)
{
    return wb_backend_update(wb);
}

// The flag lets a caller tie a message to wb->debug, while rejected arguments pass true and are
// logged regardless.
void wb_backend_debug_print(bool flag, const char* format, ...)
{
    if (!flag)
        return;
    va_list args;
    va_start(args, format);
    vhlog_debug(format, args);
    va_end(args);
}

// Returns -1 as soon as one channel of one sensor's mean colour is below the threshold, or is NaN,
// and 0 when they all reach it.
int wb_backend_check_rgb_threshold(wb_state* wb)
{
    const float t = wb->rgb_threshold;
    for (unsigned s = 0; s < wb->sensor_count; ++s)
        for (float v : wb->sensors[s]->grayw_rgb)
            if (!(v >= t))
                return -1;
    return 0;
}

// Returns 1 when the offset has changed and been stored, 0 when it is the same. A black level of
// 100 gives 400 on the 12-bit scale.
int wb_backend_get_black_offset(wb_state* wb)
{
    const int v = static_cast<uint16_t>(4 * sensor_blacklevel());
    if (v == wb->black_offset)
        return 0;
    wb->black_offset = v;
    return 1;
}

bool wb_backend_zoom_position_exceeds_limit(wb_state*)
{
    return false;
}

int wb_backend_get_slected_sensors(wb_state* wb)
{
    for (int k = 0; k < wb->ipp_count && k < WB_NUM_IPPS; ++k) {
        const int sensor = ipp_sensor_select_get(k);
        wb_ipp_data* ipp = wb->ipps[k];
        // An invalid sensor number leaves the record with its last valid one, and an unchanged
        // number doesn't trigger an update.
        if (sensor < 0 || static_cast<unsigned>(sensor) >= wb->sensor_count || sensor == ipp->sensor)
            continue;
        ipp->sensor = sensor;
        ipp->changed = true;
        wb->update_needed = true;
    }
    return 0;
}

// Looks for the two fullest bins that the table admits and marks them in `out`: 1 for the bins to
// be averaged, 2 for a separate second peak. Returns -1 and leaves `out` alone if those bins are
// all empty.
int findMaxGRGB(const uint8_t* lut, const uint16_t* hist, uint8_t* out)
{
    struct Peak {
        int row = 0, col = 0;
        unsigned count = 0;
    } p1, p2;
    // The outer rows and columns are skipped so that the 3 x 3 block around a peak stays inside
    // the table.
    for (int col = 1; col <= BINS - 2; ++col)
        for (int row = 1; row <= BINS - 2; ++row) {
            const int i = row * BINS + col;
            if (!lut[i])
                continue;
            const Peak here{row, col, hist[i]};
            // The comparison is strict, so of equal counts the one met first stays ahead. A new
            // highest bin pushes the old one down to second place.
            if (here.count > p1.count) {
                p2 = p1;
                p1 = here;
            } else if (here.count > p2.count) {
                p2 = here;
            }
        }
    if (p1.count == 0)
        return -1;
    uint8_t mask[BINS * BINS] = {};
    auto mark = [&mask](const Peak& p) {
        for (int r = p.row - 1; r <= p.row + 1; ++r)
            for (int c = p.col - 1; c <= p.col + 1; ++c)
                mask[r * BINS + c] = 1;
    };
    if (p2.count == 0) {
        mark(p1);
    } else if (std::abs(p1.row - p2.row) <= 1 && std::abs(p1.col - p2.col) <= 1) {
        mark(p1);
        mark(p2);
    } else {
        // Separate peaks: the one in the smaller row, meaning less green against red, gets the
        // full block. The other is marked as a single 2, which can't fall inside that block
        // because the peaks aren't neighbours.
        const bool first = p1.row <= p2.row;
        const Peak& upper = first ? p1 : p2;
        const Peak& lower = first ? p2 : p1;
        mark(upper);
        mask[lower.row * BINS + lower.col] = 2;
    }
    for (int i = 0; i < BINS * BINS; ++i)
        out[i] = lut[i] == 1 ? mask[i] : 0;
    return 0;
}

// Measures the sensor whose turn it is in two passes: the first fills the bins, the mean and the
// histogram, the second averages the cells that the peaks, the table and the regions select. The
// static buffer and next_sensor make it unfit for concurrent calls.
int wb_backend_get_smart_stat_wp_rgb(wb_state* wb)
{
    if (next_sensor >= wb->sensor_count)
        next_sensor = 0;
    const unsigned s = next_sensor;
    wb_sensor_data* d = wb->sensors[s];
    const float black = pixel_black();
    // Each call measures one sensor and runs every frame: only that sensor's
    // cells are read, row by row, into a buffer kept for it.
    static wbstat_cell cells[CELLS];
    wbstat_get_sensor_rgb(static_cast<int>(s), cells);
    auto values = [&](int x, int y, float out[3]) { wb_backend_cell_rgb(cells[y * WB_GRID_WIDTH + x], black, out); };

    float sum[3] = {};
    for (int y = 0; y < WB_GRID_HEIGHT; ++y)
        for (int x = 0; x < WB_GRID_WIDTH; ++x) {
            float v[3];
            values(x, y, v);
            for (int i = 0; i < 3; ++i)
                sum[i] += v[i];
            if (v[0] > 0 && v[2] > 0) {
                // The bins are stored column by column, unlike the statistics, which run row by
                // row. A cell whose red or blue isn't above black keeps its previous bins, which
                // also avoids a division by zero.
                const int cell = x * WB_GRID_HEIGHT + y;
                d->gr_bin[cell] = ratio_bin(v[1], v[0], 14.0);
                d->gb_bin[cell] = ratio_bin(v[1], v[2], 24.0);
            }
        }
    for (int i = 0; i < 3; ++i)
        d->grayw_rgb[i] = sum[i] / CELLS;

    uint16_t hist[BINS * BINS] = {};
    for (int cell = 0; cell < CELLS; ++cell)
        if (d->gr_bin[cell] < BINS && d->gb_bin[cell] < BINS)
            ++hist[d->gr_bin[cell] * BINS + d->gb_bin[cell]];
    for (int i = 0; i < BINS * BINS; ++i)
        d->ratio_hist[i] = hist[i];
    // Without a peak the turn still passes on. The mean and histogram are new, but the selected
    // means and cell counts stay as they were.
    if (findMaxGRGB(wblut, d->ratio_hist, d->max_mask) < 0) {
        ++next_sensor;
        return 0;
    }

    const int smart = wb->smart;
    Sum max, banana, overlap, overlap2;
    for (int x = 0; x < WB_GRID_WIDTH; ++x)
        for (int y = 0; y < WB_GRID_HEIGHT; ++y) {
            const int cell = x * WB_GRID_HEIGHT + y;
            const uint8_t gr = d->gr_bin[cell];
            const uint8_t gb = d->gb_bin[cell];
            if (!valid_bin(gr) || !valid_bin(gb))
                continue;
            float v[3];
            values(x, y, v);
            const int bin = gr * BINS + gb;
            // Only mask value 1 is averaged; the bin marked 2 is left out.
            const bool in_max = d->max_mask[bin] == 1;
            const bool in_lut = wblut[bin] == 1;
            uint8_t& map = whitebalsections[static_cast<size_t>(cell) * WB_NUM_SENSORS + s];
            if (in_max)
                max.add(v);
            // When several modes are on, the last write to the map wins: the table replaces the
            // peak result and the chained regions replace both.
            if (smart & WB_SMART_MAX)
                map = in_max ? 1 : 0;
            if (in_lut)
                banana.add(v);
            if (smart & WB_SMART_BANANA)
                map = in_lut ? 1 : 0;
            // Chained overlaps take cells by position alone, whereas the other branch also
            // requires the cell's bin to be in the table.
            if (smart & WB_SMART_CHAINED_OVERLAPS) {
                if (region_a[s].contains(x, y)) {
                    overlap.add(v);
                    map = 1;
                } else if (s == 2 && region_a2.contains(x, y)) {
                    overlap2.add(v);
                    map = 2;
                } else {
                    map = 0;
                }
            } else if (in_lut) {
                const bool inside = region_b[s].contains(x, y);
                if (inside)
                    overlap.add(v);
                if (smart & WB_SMART_OVERLAP_OFFSETS)
                    map = inside ? 1 : 0;
            }
            if ((smart & (WB_SMART_OVERLAP_OFFSETS | WB_SMART_MAX | WB_SMART_BANANA)) == 0)
                map = 0;
        }
    // A selection without cells falls back to the sensor's overall mean, so there is still a
    // colour to work with; the count of 0 tells the two apart.
    d->max_cells = max.result(d->max_rgb, d->grayw_rgb);
    d->banana_cells = banana.result(d->banana_rgb, d->grayw_rgb);
    d->overlap_cells = overlap.result(d->overlap_rgb, d->grayw_rgb);
    // Written only when cells were found, so other sensors and other modes leave the stored second
    // overlap untouched.
    if (overlap2.cells)
        d->overlap2_cells = overlap2.result(d->overlap2_rgb, d->grayw_rgb);
    ++next_sensor;
    return 0;
}

void wb_backend_cell_rgb(const wbstat_cell& cell, float black, float out[3])
{
    // Takes off the black contained in the sum and divides by the pixel count. With black 400, a
    // red sum of 1024 * 1400 gives 1000. The result is negative for a cell darker than black.
    out[0] = (static_cast<float>(cell.red) - PIXELS * black) / PIXELS;
    out[1] = (static_cast<float>(cell.green) - 2 * PIXELS * black) / (2 * PIXELS);
    out[2] = (static_cast<float>(cell.blue) - PIXELS * black) / PIXELS;
}

float wb_backend_pixel_black(void)
{
    return pixel_black();
}

// The gains and records are computed from the shared state, then written to each pipeline in turn.
// It returns 0 even when the white point fails; that shows in wb->error.
int wb_backend_update(wb_state* wb)
{
    for (int i = 0; i < wb->ipp_count && i < WB_NUM_IPPS; ++i) {
        ipp_wait_for_shregs_done(i);
        const float black = static_cast<uint16_t>(4 * sensor_blacklevel());
        const float range = static_cast<uint16_t>(4 * sensor_whitelevel() - 4 * sensor_blacklevel());
        const float* x2r = wb->sensors[0]->xyz2rgb;
        const float* wp = wb->current_wp;
        float w[3];
        // The white point in camera RGB, through sensor 0's matrix whichever sensor a pipeline
        // shows.
        for (int r = 0; r < 3; ++r)
            w[r] = x2r[r] * wp[0] + x2r[3 + r] * wp[1] + x2r[6 + r] * wp[2];
        const float mx = std::fmax(0.0f, std::fmax(w[0], std::fmax(w[1], w[2])));
        bool representable = true;
        float n[3];
        for (int c = 0; c < 3 && representable; ++c) {
            // A channel that is not positive, or no positive channel at all,
            // has no gain that brings white to white.
            if (!(w[c] > 0) || !(mx > 0)) {
                wb->error = WB_ERROR_WHITEPOINT;
                wb_backend_debug_print(wb->debug, "Error computing the white point in rgb space\n");
                representable = false;
                break;
            }
            // The strongest channel of white gets the full range above black, and the gain lifts
            // black plus level to 4095. With black 400, range 3600 and w = (0.5, 1, 0.75), n is
            // (1800, 3600, 2700) and the gains are about 1.86, 1.02 and 1.32.
            n[c] = range * w[c] / mx;
            wb->dgain[c] = 4095.0f / (black + n[c]);
        }
        if (representable)
            for (int k = 0; k < wb->ipp_count && k < WB_NUM_IPPS; ++k)
                compute_registers(wb, wb->ipps[k], n);
        // Runs after a failed white point too, and then writes the registers the record already
        // had.
        write_pipeline(i, wb->ipps[i]);
    }
    return 0;
}

} // extern "C"
