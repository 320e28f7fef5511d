// The arithmetic and constant tables of white balance: chromaticity from
// camera RGB, the nearest colour temperature on the camera's reference
// curve, the measured and current white points, and the total colour matrix
// camera RGB -> XYZ -> Bradford adaptation -> display RGB of each pipeline.
#include <assert.h>

#include <cmath>
#include <cstdlib>

#include "kv/require/require.h"
#include "wb/wb.h"

// The assertion texts name the table as its size check was first written.
#define WB_DATA_REQUIRE(cond, text, function)                                                                          \
    KV_REQUIRE(cond, text, "functional/camera/video/wb/common/wb_data", function)

namespace {

// The camera's reference white for each temperature of `table_color_temp`:
// close to the Planckian locus in x, a little above it in y.
const float table_x[141] = {
    0.52656f, 0.52388f, 0.52121f, 0.51856f, 0.51593f, 0.51332f, 0.51073f, 0.50816f, 0.50562f, 0.50309f, 0.50059f,
    0.49812f, 0.49566f, 0.49324f, 0.49084f, 0.48846f, 0.48611f, 0.48379f, 0.48149f, 0.47921f, 0.47696f, 0.47474f,
    0.47254f, 0.47037f, 0.46822f, 0.46610f, 0.46400f, 0.46193f, 0.45988f, 0.45786f, 0.45586f, 0.45388f, 0.45192f,
    0.44999f, 0.44809f, 0.44620f, 0.44434f, 0.44250f, 0.44068f, 0.43888f, 0.43711f, 0.43535f, 0.43362f, 0.43190f,
    0.43021f, 0.42853f, 0.42688f, 0.42525f, 0.42363f, 0.42203f, 0.42045f, 0.41889f, 0.41735f, 0.41583f, 0.41432f,
    0.41283f, 0.41136f, 0.40990f, 0.40846f, 0.40704f, 0.40563f, 0.40424f, 0.40286f, 0.40150f, 0.40015f, 0.39882f,
    0.39751f, 0.39620f, 0.39492f, 0.39364f, 0.39238f, 0.39114f, 0.38990f, 0.38868f, 0.38748f, 0.38628f, 0.38510f,
    0.38393f, 0.38278f, 0.38163f, 0.38050f, 0.37636f, 0.37226f, 0.36834f, 0.36459f, 0.36101f, 0.35759f, 0.35431f,
    0.35118f, 0.34817f, 0.34530f, 0.34255f, 0.33991f, 0.33738f, 0.33495f, 0.33262f, 0.33038f, 0.32823f, 0.32616f,
    0.32417f, 0.32226f, 0.32041f, 0.31864f, 0.31693f, 0.31528f, 0.31369f, 0.31216f, 0.31068f, 0.30925f, 0.30787f,
    0.30654f, 0.30525f, 0.30400f, 0.30279f, 0.30162f, 0.30049f, 0.29939f, 0.29833f, 0.29730f, 0.29630f, 0.29533f,
    0.29439f, 0.29348f, 0.29260f, 0.29174f, 0.29090f, 0.29009f, 0.28930f, 0.28853f, 0.28778f, 0.28705f, 0.28635f,
    0.28566f, 0.28498f, 0.28433f, 0.28369f, 0.28307f, 0.28247f, 0.28188f, 0.28130f, 0.28074f,
};

// Paired with table_x and the temperature table by index, so the three must keep the same length
// and order.
const float table_y[141] = {
    0.41996f, 0.42038f, 0.42075f, 0.42107f, 0.42136f, 0.42160f, 0.42180f, 0.42195f, 0.42207f, 0.42189f, 0.42191f,
    0.42189f, 0.42185f, 0.42177f, 0.42165f, 0.42151f, 0.42134f, 0.42114f, 0.42092f, 0.42067f, 0.42039f, 0.42009f,
    0.41977f, 0.41942f, 0.41905f, 0.41867f, 0.41826f, 0.41784f, 0.41739f, 0.41693f, 0.41646f, 0.41596f, 0.41546f,
    0.41494f, 0.41440f, 0.41386f, 0.41330f, 0.41273f, 0.41215f, 0.41156f, 0.41096f, 0.41035f, 0.40973f, 0.40910f,
    0.40847f, 0.40782f, 0.40717f, 0.40652f, 0.40586f, 0.40519f, 0.40452f, 0.40384f, 0.40316f, 0.40247f, 0.40178f,
    0.40109f, 0.40039f, 0.39969f, 0.39899f, 0.39828f, 0.39757f, 0.39686f, 0.39615f, 0.39544f, 0.39473f, 0.39401f,
    0.39329f, 0.39258f, 0.39186f, 0.39114f, 0.39042f, 0.38970f, 0.38898f, 0.38826f, 0.38754f, 0.38683f, 0.38611f,
    0.38539f, 0.38468f, 0.38396f, 0.38325f, 0.38089f, 0.37819f, 0.37554f, 0.37295f, 0.37040f, 0.36790f, 0.36546f,
    0.36307f, 0.36074f, 0.35846f, 0.35624f, 0.35407f, 0.35196f, 0.34990f, 0.34789f, 0.34594f, 0.34403f, 0.34218f,
    0.34037f, 0.33861f, 0.33690f, 0.33523f, 0.33361f, 0.33202f, 0.33048f, 0.32898f, 0.32752f, 0.32610f, 0.32471f,
    0.32336f, 0.32205f, 0.32077f, 0.31952f, 0.31830f, 0.31711f, 0.31595f, 0.31483f, 0.31373f, 0.31265f, 0.31161f,
    0.31058f, 0.30959f, 0.30861f, 0.30766f, 0.30674f, 0.30583f, 0.30495f, 0.30408f, 0.30324f, 0.30242f, 0.30161f,
    0.30082f, 0.30005f, 0.29930f, 0.29856f, 0.29784f, 0.29714f, 0.29645f, 0.29578f, 0.29512f,
};

// 2000..3975 K in steps of 25 K, then 4000..10000 K in steps of 100 K.
constexpr int table_size = 141;
// Filled at compile time. The two spacings meet at entry 80: entry 79 is 3975 K, entry 80 is 4000
// K and entry 81 is 4100 K. The whitepoint arithmetic in compute_total_color_matrix depends on
// this split.
struct ColourTemperatures {
    int kelvin[table_size];
    constexpr ColourTemperatures() : kelvin()
    {
        for (int i = 0; i < table_size; ++i)
            kelvin[i] = i < 80 ? 2000 + 25 * i : 4000 + 100 * (i - 80);
    }
};
constexpr ColourTemperatures table_color_temp;

// Runs of 1s of the blackbody ratio table: row, first and last column.
struct Run {
    // Both columns are inclusive: {10, 29, 34} marks six cells in row 10.
    int row, first, last;
};
constexpr Run wblut_runs[] = {
    {10, 29, 34}, {11, 27, 35}, {12, 25, 36}, {13, 23, 37}, {14, 22, 34}, {15, 21, 30}, {16, 20, 29}, {17, 19, 28},
    {18, 18, 26}, {19, 18, 25}, {20, 17, 24}, {21, 16, 23}, {22, 15, 22}, {23, 14, 21}, {24, 13, 21}, {25, 12, 21},
    {26, 12, 20}, {27, 11, 18}, {28, 11, 17}, {29, 11, 16}, {30, 11, 15}, {31, 11, 14}, {32, 11, 14}, {33, 12, 13},
};
// Expands the runs into a flat table, one byte per cell, at row * WB_RATIO_BINS + column; cells
// outside a run stay 0. Since lut is constexpr, an index beyond the array would stop the build,
// but a column beyond the row length would spill into the next row.
struct Lut {
    uint8_t bins[WB_RATIO_BINS * WB_RATIO_BINS];
    constexpr Lut() : bins()
    {
        for (const Run& run : wblut_runs)
            for (int c = run.first; c <= run.last; ++c)
                bins[run.row * WB_RATIO_BINS + c] = 1;
    }
};
constexpr Lut lut;

// Scales the matrix so that green input gives green output 1.
void normalise(float m[9])
{
    // Copied because the loop also divides m[4]: reading it again would divide the elements after
    // it by 1. A zero green element leaves the matrix as it is.
    const float g = m[4];
    if (g == 0)
        return;
    for (int i = 0; i < 9; ++i)
        m[i] /= g;
}

} // namespace

extern "C" {

// Runs from cool to warm: index 0 is entry 109, 6900 K, and index 15 is entry 28, 2700 K.
// wb_set_temperature stops at the first entry that is no nearer, so the values must stay in
// descending order.
const int manual_index_map[WB_MAX_MANUAL_INDEX + 1] = {109, 103, 97, 91, 85, 79, 73, 68,
                                                       63,  58,  53, 48, 43, 38, 33, 28};
const uint8_t* const wblut = lut.bins;
// Stored by rows, unlike the other matrices here, so it can't go to wb_matrix_multiply without
// being transposed.
const float Mbrad[9] = {0.8951f, 0.2664f, -0.1614f, -0.7502f, 1.7135f, 0.0367f, 0.0389f, -0.0685f, 1.0296f};
// Stored by columns: the first three values are what X adds to red, green and blue.
const float M_XYZ2RGB[9] = {3.24071f,   -0.969258f, 0.0556352f, -1.53726f, 1.87599f,
                            -0.203996f, -0.498571f, 0.0415557f, 1.05707f};
float M_RGB2XYZ[9] = {};

float get_xy_x(int index)
{
    // The bound is checked before the table is read, and a failed check stops the program. The
    // condition text is written out by hand and the death tests match it, so a change here needs a
    // change there.
    WB_DATA_REQUIRE(index >= 0, "index >= 0", "get_xy_x");
    WB_DATA_REQUIRE(index < (int)(sizeof table_x / sizeof *table_x), "index < (int)(sizeof table_x/sizeof*table_x)",
                    "get_xy_x");
    return table_x[index];
}

float get_xy_y(int index)
{
    WB_DATA_REQUIRE(index >= 0, "index >= 0", "get_xy_y");
    WB_DATA_REQUIRE(index < (int)(sizeof table_y / sizeof *table_y), "index < (int)(sizeof table_y/sizeof *table_y)",
                    "get_xy_y");
    return table_y[index];
}

int get_xy_size(void)
{
    return table_size;
}

int get_table_color_temp(int index)
{
    WB_DATA_REQUIRE(index >= 0, "index >= 0", "get_table_color_temp");
    WB_DATA_REQUIRE(index < (int)(sizeof table_color_temp.kelvin / sizeof *table_color_temp.kelvin),
                    "index < (int)(sizeof table_color_temp / sizeof *table_color_temp)", "get_table_color_temp");
    return table_color_temp.kelvin[index];
}

int get_table_color_temp_size(void)
{
    return table_size;
}

// The forgiving lookup for display: an index outside the table shows the nearest end, 2000 K or
// 10000 K, where get_table_color_temp would stop the program.
int wb_index_temperature(int index)
{
    return get_table_color_temp(index < 0 ? 0 : index >= table_size ? table_size - 1 : index);
}

void wb_matrix_multiply(const float a[9], const float b[9], float out[9])
{
    // The product is built in a local array because out may be one of the inputs; writing in place
    // would change elements that later sums still read.
    float r[9];
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            float sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += a[3 * k + row] * b[3 * col + k];
            r[3 * col + row] = sum;
        }
    for (int i = 0; i < 9; ++i)
        out[i] = r[i];
}

// Divides the adjugate by the determinant, in double to limit rounding. The input is copied into
// locals first, so out may be the same array. For a zero determinant out is left untouched.
int wb_matrix_inverse(const float m[9], float out[9])
{
    // The same formula serves either storage order: the inverse of the
    // transpose is the transpose of the inverse.
    const double a = m[0], b = m[3], c = m[6], d = m[1], e = m[4], f = m[7], g = m[2], h = m[5], i = m[8];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    if (det == 0)
        return -1;
    const double adj[9] = {e * i - f * h,    -(d * i - f * g), d * h - e * g,    -(b * i - c * h), a * i - c * g,
                           -(a * h - b * g), b * f - c * e,    -(a * f - c * d), a * e - b * d};
    for (int k = 0; k < 9; ++k)
        out[k] = static_cast<float>(adj[k] / det);
    return 0;
}

int compute_xyz_from_rgb(const float matrix[9], const float rgb[3], float out[3])
{
    // rgb is read again for each row, so out must not be the same array.
    for (int r = 0; r < 3; ++r)
        out[r] = matrix[r] * rgb[0] + matrix[3 + r] * rgb[1] + matrix[6 + r] * rgb[2];
    const float sum = out[0] + out[1] + out[2];
    // Dividing by the sum gives x + y + z = 1 and removes the brightness: RGB twice as strong
    // yields the same result. With a zero sum, as for black, out keeps the undivided values.
    if (sum == 0)
        return -1;
    for (int r = 0; r < 3; ++r)
        out[r] /= sum;
    return 0;
}

// Takes both whites into the Bradford cone space, forms the ratio per channel and returns inverse
// * diag(gain) * Mbrad. Equal whites give gains of 1 and so nearly the identity. Mbrad and
// inv_bradford are read by rows, while out is written by columns for wb_matrix_multiply.
void bradford_matrix(float out[9], const float src[3], const float dst[3], const wb_state* wb)
{
    // z of the source is rebuilt from x and y, but dst[2] is used as passed, so the caller must
    // supply a destination whose parts sum to 1.
    const double s[3] = {src[0], src[1], 1.0 - src[0] - src[1]};
    double gain[3];
    for (int r = 0; r < 3; ++r) {
        double rs = 0, rd = 0;
        for (int c = 0; c < 3; ++c) {
            rs += Mbrad[3 * r + c] * s[c];
            rd += Mbrad[3 * r + c] * dst[c];
        }
        gain[r] = rd / rs;
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += wb->inv_bradford[3 * r + k] * gain[k] * Mbrad[3 * k + c];
            out[3 * c + r] = static_cast<float>(sum);
        }
}

int compute_color_temp_xyz(wb_state* wb, const float xy[3], int* index_out, double* dsqr_out)
{
    // Serves as both limit and marker: an entry counts only if its squared distance is below 1.0,
    // and if none does, best is unchanged and neither output is written.
    double best = 1.0;
    // Both ends of the range belong to the search, and table_size caps it if cct_max_index is
    // larger.
    for (int i = wb->cct_min_index; i <= wb->cct_max_index && i < table_size; ++i) {
        const float dy = xy[1] - table_y[i];
        const float dx = xy[0] - table_x[i];
        const double d = static_cast<double>(dy) * dy + static_cast<double>(dx) * dx;
        if (d < best) {
            best = d;
            *index_out = i;
        }
    }
    if (best == 1.0) {
        wb->ops->debug_print(wb->debug, "Distance of measured wp from the reference curve beyond limit\n");
        wb->error = WB_ERROR_RANGE;
        return -1;
    }
    *dsqr_out = best;
    return 0;
}

// Leaves the nearest entry in measured_index for decide, and its squared distance in dsqr, by
// which compute_current_temp_xyz later judges how far to believe the measurement.
int compute_color_temp(wb_state* wb)
{
    return compute_color_temp_xyz(wb, wb->measured_wp, &wb->measured_index, &wb->dsqr);
}

// Fills xyz, and then the nearest entry, for each kind of reading of each sensor.
// compute_measured_wp must run afterwards, as it selects from these values without computing them.
int compute_smartstat_xyz(wb_state* wb)
{
    for (unsigned s = 0; s < wb->sensor_count; ++s) {
        wb_sensor_data* d = wb->sensors[s];
        bool ok = compute_xyz_from_rgb(d->rgb2xyz, d->grayw_rgb, d->grayw_xyz) == 0;
        // A reading without cells is passed over, so it can't fail the measurement; its xyz keeps
        // the earlier value. The grey reading above has no such exemption.
        if (ok && d->max_cells != 0)
            ok = compute_xyz_from_rgb(d->rgb2xyz, d->max_rgb, d->max_xyz) == 0;
        if (ok && d->banana_cells != 0)
            ok = compute_xyz_from_rgb(d->rgb2xyz, d->banana_rgb, d->banana_xyz) == 0;
        if (ok && d->overlap_cells != 0)
            ok = compute_xyz_from_rgb(d->rgb2xyz, d->overlap_rgb, d->overlap_xyz) == 0;
        // Sensor 2 alone has a second overlap region, which compute_measured_wp uses to tie sensor
        // 1 to it.
        if (ok && s == 2 && d->overlap2_cells != 0) {
            ok = compute_xyz_from_rgb(d->rgb2xyz, d->overlap2_rgb, d->overlap2_xyz) == 0;
            if (ok)
                compute_color_temp_xyz(wb, d->overlap2_xyz, &d->overlap2_index, &d->overlap2_dsqr);
        }
        if (!ok) {
            wb->error = WB_ERROR_RANGE;
            wb->ops->debug_print(wb->debug, "Sum of xyz values of measure wp is zero\n");
            return -1;
        }
        // These results go unchecked: a reading too far from the curve sets wb->error and keeps
        // its earlier index, but the step goes on. Whether the frame is usable is decided by
        // compute_color_temp on the chosen white.
        compute_color_temp_xyz(wb, d->grayw_xyz, &d->grayw_index, &d->grayw_dsqr);
        compute_color_temp_xyz(wb, d->banana_xyz, &d->banana_index, &d->banana_dsqr);
        compute_color_temp_xyz(wb, d->max_xyz, &d->max_index, &d->max_dsqr);
        compute_color_temp_xyz(wb, d->overlap_xyz, &d->overlap_index, &d->overlap_dsqr);
    }
    return 0;
}

namespace {

void copy3(const float in[3], float out[3])
{
    for (int i = 0; i < 3; ++i)
        out[i] = in[i];
}

// The mean of every sensor's selected chromaticity.
void mean_selection(wb_state* wb)
{
    // Summed in double and divided by sensor_count, which must not be 0. Each input sums to 1, so
    // the mean does too: x values of 0.40 and 0.42 give 0.41.
    double sum[3] = {};
    for (unsigned s = 0; s < wb->sensor_count; ++s)
        for (int i = 0; i < 3; ++i)
            sum[i] += wb->sensors[s]->sel_xyz[i];
    for (int i = 0; i < 3; ++i)
        wb->measured_wp[i] = static_cast<float>(sum[i] / wb->sensor_count);
}

// Offsets of every sensor against sensor 0's overlap region.
void overlap_offsets(wb_state* wb, bool skip_reference)
{
    const wb_sensor_data* ref = wb->sensors[0];
    for (unsigned s = skip_reference ? 1 : 0; s < wb->sensor_count; ++s) {
        wb_sensor_data* d = wb->sensors[s];
        // The sign matters: compute_total_color_matrix subtracts the offset from the common white.
        // If the reference reads 0.40 and this sensor 0.41, dx is -0.01 and the sensor's source
        // white lies 0.01 higher, as it sees it.
        d->dx = static_cast<double>(ref->overlap_xyz[0]) - d->overlap_xyz[0];
        d->dy = static_cast<double>(ref->overlap_xyz[1]) - d->overlap_xyz[1];
    }
}

// Offsets of every sensor against the measured white point.
void selection_offsets(wb_state* wb)
{
    for (unsigned s = 0; s < wb->sensor_count; ++s) {
        wb_sensor_data* d = wb->sensors[s];
        d->dx = static_cast<double>(wb->measured_wp[0]) - d->sel_xyz[0];
        d->dy = static_cast<double>(wb->measured_wp[1]) - d->sel_xyz[1];
    }
}

} // namespace

int compute_measured_wp(wb_state* wb)
{
    // smart is a set of bits with a precedence: the maximum reading wins over the banana reading,
    // and grey is the fallback. The remaining bits decide whether one sensor or the mean gives the
    // white, and what the offsets are measured against.
    const int s = wb->smart;
    for (unsigned i = 0; i < wb->sensor_count; ++i) {
        wb_sensor_data* d = wb->sensors[i];
        if (s & WB_SMART_MAX) {
            copy3(d->max_rgb, d->sel_rgb);
            copy3(d->max_xyz, d->sel_xyz);
        } else if (s & WB_SMART_BANANA) {
            copy3(d->banana_rgb, d->sel_rgb);
            copy3(d->banana_xyz, d->sel_xyz);
        } else {
            copy3(d->grayw_rgb, d->sel_rgb);
            copy3(d->grayw_xyz, d->sel_xyz);
        }
    }
    wb_sensor_data* s0 = wb->sensors[0];
    if (s & WB_SMART_MAX)
        s0->rgb_cells = s0->max_cells;
    else if (s & WB_SMART_BANANA)
        s0->rgb_cells = s0->banana_cells;

    // With no bits set, sensor 0 alone gives the white, and the offsets are cleared so that none
    // survive from an earlier setting.
    if (s == 0) {
        copy3(s0->sel_xyz, wb->measured_wp);
        for (unsigned i = 0; i < wb->sensor_count; ++i)
            wb->sensors[i]->dx = wb->sensors[i]->dy = 0;
        return 0;
    }
    // Tested before the plain reference case because it gives WB_SMART_REFERENCE_ONLY another
    // meaning: here the reference is sensor 2, below it is sensor 0.
    if (s & WB_SMART_CHAINED_OVERLAPS) {
        if (s & WB_SMART_REFERENCE_ONLY) {
            copy3(wb->sensors[2]->sel_xyz, wb->measured_wp);
        } else {
            mean_selection(wb);
            s0->dx = static_cast<double>(wb->measured_wp[0]) - s0->grayw_xyz[0];
            s0->dy = static_cast<double>(wb->measured_wp[1]) - s0->grayw_xyz[1];
        }
        // The chain reads sensors 1 to 3, so it needs the full set. Sensor 2 is tied to sensor 0
        // and must come first, since the other two add its offset. With overlaps of 0.390 on
        // sensor 2 and 0.392 on sensor 3 and s2->dx = 0.005, s3->dx is 0.390 + 0.005 - 0.392 =
        // 0.003.
        if (wb->sensor_count == WB_NUM_SENSORS) {
            wb_sensor_data* s1 = wb->sensors[1];
            wb_sensor_data* s2 = wb->sensors[2];
            wb_sensor_data* s3 = wb->sensors[3];
            s2->dx = static_cast<double>(s0->overlap_xyz[0]) - s2->grayw_xyz[0];
            s2->dy = static_cast<double>(s0->overlap_xyz[1]) - s2->grayw_xyz[1];
            s3->dx = static_cast<double>(s2->overlap_xyz[0]) + s2->dx - s3->overlap_xyz[0];
            s3->dy = static_cast<double>(s2->overlap_xyz[1]) + s2->dy - s3->overlap_xyz[1];
            s1->dx = static_cast<double>(s2->overlap2_xyz[0]) + s2->dx - s1->overlap_xyz[0];
            s1->dy = static_cast<double>(s2->overlap2_xyz[1]) + s2->dy - s1->overlap_xyz[1];
        }
        return 0;
    }
    if (s & WB_SMART_REFERENCE_ONLY) {
        copy3(s0->sel_xyz, wb->measured_wp);
        if (s & WB_SMART_OVERLAP_OFFSETS) {
            // The reference defines the white, so its own offset is 0 and the helper is told to
            // skip it.
            s0->dx = s0->dy = 0;
            overlap_offsets(wb, true);
        } else {
            selection_offsets(wb);
        }
        return 0;
    }
    mean_selection(wb);
    if (s & WB_SMART_OVERLAP_OFFSETS)
        overlap_offsets(wb, false);
    else
        selection_offsets(wb);
    return 0;
}

int compute_current_temp_xyz(wb_state* wb, int index)
{
    // Only the upper end of the range and negative values are refused. An index below
    // cct_min_index passes, but gets the table white instead of tracking.
    if (index > wb->cct_max_index || index < 0) {
        wb->ops->debug_print(wb->debug, "Color Temperature not supported (index = %d)\n", index);
        wb->error = WB_ERROR_RANGE;
        return -1;
    }
    const float* m = wb->measured_wp;
    float* c = wb->current_wp;
    // Tracking needs automatic operation, its smart bit, an index in range and a measurement; y =
    // 0 means that none has been made. Otherwise the table's own white for the index is used.
    const bool tracking =
        wb->state != WB_MANUAL && (wb->smart & WB_SMART_BB_TRACKING) && index >= wb->cct_min_index && m[1] != 0;
    if (!tracking) {
        wb->ops->debug_print(wb->debug, "BB wp %dK %d rgb cells\n", get_table_color_temp(index),
                             wb->sensors[0]->rgb_cells);
        c[0] = table_x[index];
        c[1] = table_y[index];
        c[2] = 1 - c[0] - c[1];
        return 0;
    }
    const int t = wb->target_index;
    // Counts the writes left, including this one, so that the white arrives together with the
    // index. Walking from 40 to 50, the first write has index 41 and takes 1/10 of the distance;
    // at index 50 steps is 1 and the rest is covered.
    const int steps = std::abs(index - t) + 1;
    const double d = wb->dsqr;
    float x, y;
    // dsqr sets the trust in three bands: below 0.001 the measurement is followed fully, up to and
    // including 0.002 it is pulled towards the table, and above that it is refused with current_wp
    // unchanged.
    if (d < 0.001) {
        x = c[0] + (m[0] - c[0]) / steps;
        y = c[1] + (m[1] - c[1]) / steps;
    } else if (d > 0.002) {
        wb->ops->debug_print(wb->debug, "whitpoint to far away from bb curve measured xyz:%f %f %f dsqr:%.6f\n", m[0],
                             m[1], m[2], d);
        wb->error = WB_ERROR_RANGE;
        return -1;
    } else {
        wb->ops->debug_print(wb->debug, "WARNING! dsqr>0.002!");
        // Aims three quarters of the way from the table white to the measurement. With table x =
        // 0.40 and measured x = 0.44, dsqr is about 0.0016 and the aim is 0.43, again approached
        // over the remaining steps.
        const double ddx = (table_x[t] + 0.75 * (m[0] - table_x[t]) - c[0]) / steps;
        const double ddy = (table_y[t] + 0.75 * (m[1] - table_y[t]) - c[1]) / steps;
        wb->ops->debug_print(wb->debug, "ddx:%.04f ddy: %.04f\n", ddx, ddy);
        x = static_cast<float>(c[0] + ddx);
        y = static_cast<float>(c[1] + ddy);
    }
    c[0] = x;
    c[1] = y;
    c[2] = 1 - x - y;
    wb->ops->debug_print(wb->debug, "Adjusted wp %.04f, %.04f dsqr:%.6f %dK %d rgb cells\n", x, y, d,
                         get_table_color_temp(t), wb->sensors[0]->rgb_cells);
    return 0;
}

int compute_total_color_matrix(wb_state* wb)
{
    int t;
    if (wb->whitepoint != 0 || wb->mode != WB_MODE_AUTO) {
        wb->target_cct = wb->whitepoint;
        // Integer division picks the entry at or below the whitepoint: 5550 K gives 15 + 80 = 95,
        // the 5500 K entry, while target_cct keeps 5550.
        t = (wb->whitepoint - 4000) / 100 + 80;
    } else {
        // The automatic target is 2500 K above the current temperature, held between 5500 and 6500
        // K, so warm light stays a little warm. A current 3075 K gives 5575 K and entry 95.
        const int kelvin = get_table_color_temp(wb->current_index) + 2500;
        if (kelvin > 6500) {
            wb->target_cct = 6500;
            t = 105;
        } else if (kelvin <= 5499) {
            wb->target_cct = 5500;
            t = 95;
        } else {
            wb->target_cct = kelvin;
            t = (kelvin - 4000) / 100 + 80;
        }
    }
    // Leaves out the adaptation and goes from camera RGB through XYZ straight to display RGB.
    // target_cct has already been set by then.
    if (wb->smart & WB_SMART_NO_ADJUST) {
        wb->ops->debug_print(wb->debug, "No Whitepoint adjustment\n");
        for (int k = 0; k < wb->ipp_count; ++k) {
            wb_ipp_data* ipp = wb->ipps[k];
            wb_matrix_multiply(M_XYZ2RGB, wb->sensors[ipp->sensor]->rgb2xyz, ipp->mtot);
            normalise(ipp->mtot);
        }
        return 0;
    }
    // The per-sensor offsets are ignored when the smart bit says so, and also with a single sensor
    // or no smart bits, where there is nothing to correct between sensors.
    const bool shared_source = (wb->smart & WB_SMART_NO_OFFSETS) || wb->sensor_count == 1 || wb->smart == 0;
    for (unsigned i = 0; i < wb->sensor_count; ++i) {
        wb_sensor_data* d = wb->sensors[i];
        float dst[3];
        // Positive tint lowers x and raises y, towards green: a tint of 5 shifts each by 0.002.
        // The divisor is a double because the integer quotient would be 0 for every permitted
        // tint.
        dst[0] = static_cast<float>(table_x[t] - d->tint / 2500.0);
        dst[1] = static_cast<float>(table_y[t] + d->tint / 2500.0);
        dst[2] = 1 - dst[0] - dst[1];
        float src[3];
        if (shared_source) {
            copy3(wb->current_wp, src);
        } else {
            // Turns the common white back into the white as this sensor sees it, so that sensors
            // which read the same light differently are all brought to the same target.
            src[0] = static_cast<float>(wb->current_wp[0] - d->dx);
            src[1] = static_cast<float>(wb->current_wp[1] - d->dy);
            src[2] = 1 - src[0] - src[1];
        }
        bradford_matrix(d->bradford, src, dst, wb);
        wb_matrix_multiply(d->bradford, d->rgb2xyz, d->adapted_rgb2xyz);
    }
    // Runs after the sensor loop because a pipeline names its sensor by index and needs that
    // sensor's adapted matrix finished. More than one pipeline may use the same sensor.
    for (int k = 0; k < wb->ipp_count; ++k) {
        wb_ipp_data* ipp = wb->ipps[k];
        wb_matrix_multiply(M_XYZ2RGB, wb->sensors[ipp->sensor]->adapted_rgb2xyz, ipp->mtot);
        // Scaling comes last, on the complete product, so that green stays at gain 1 and the
        // balance shows in the ratios to it.
        normalise(ipp->mtot);
    }
    return 0;
}

} // extern "C"
