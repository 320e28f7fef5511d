// Crop, zoom ramps and roll of the digital zoom block. Values take effect at
// the next shadow-register load.
#include <cmath>
#include <cstdlib>

#include "ipp/ipp.h"
#include "ipp_internal.h"

namespace {

constexpr double INPUT_WIDTH_HALF_PIXELS = 10114.0;
constexpr double INPUT_HEIGHT_HALF_PIXELS = 5834.0;
constexpr double FULL_ZOOM = 21527.0;
constexpr double PI = 3.14159265358979323846;

// Maps -1..1 onto the input width in half pixels: 0 gives the centre, 5057, and 1 gives 10114. -1
// gives 0, which is clamped to 192.
uint32_t crop_x(float x)
{
    return ipp_clamp_u32((INPUT_WIDTH_HALF_PIXELS + INPUT_WIDTH_HALF_PIXELS * x) / 2, IPP_X_MIN, IPP_X_MAX);
}

// Adds the shift of the sensor's read-out window, four units per window step: at `vwinpos` 233 the
// centre moves from 2917 to 2957. `y` is multiplied by the width, not the height, so equal x and y
// steps cover equal distances.
uint32_t crop_y(int vwinpos, float y)
{
    return ipp_clamp_u32(4.0 * (IPP_VWINPOS_NOMINAL - vwinpos) +
                             (INPUT_HEIGHT_HALF_PIXELS + INPUT_WIDTH_HALF_PIXELS * y) / 2,
                         IPP_Y_MIN, IPP_Y_MAX);
}

// A zoom of 2 gives the full 21527. Anything below about 0.76 is clamped to 8192, which is a scale
// of 1.
uint32_t crop_zoom(float zoom)
{
    return ipp_clamp_u32(FULL_ZOOM * zoom / 2, IPP_Z_MIN, IPP_Z_MAX);
}

// Stops the axes while their registers change, so that the engine never runs
// with half-written targets.
template <typename Write>
void with_axes_stopped(k90305_block dzoom, Write write)
{
    // The saved control word keeps unrelated bits such as the roll sign. The axes are running
    // afterwards even if they were stopped before, and a change that `write` made to the control
    // register itself would be lost.
    const uint32_t control = ioread32(dzoom, DZOOM_CONTROL);
    iowrite32(dzoom, DZOOM_CONTROL, control & ~DZOOM_AXES_RUN);
    write();
    iowrite32(dzoom, DZOOM_CONTROL, control | DZOOM_AXES_RUN);
}

// The inverse of `crop_x`, `crop_y` and `crop_zoom`. It needs the same `vwinpos` the crop was set
// with, or y comes back shifted. Clamped inputs come back as their clamped values, and roll is
// reported as 0 because it is not read.
struct ipp_crop_params crop_from(k90305_block dzoom, int vwinpos, unsigned x_reg, unsigned y_reg, unsigned z_reg)
{
    const double x = ioread32(dzoom, x_reg);
    const double y = ioread32(dzoom, y_reg);
    const double z = ioread32(dzoom, z_reg);
    struct ipp_crop_params crop {};
    crop.x = static_cast<float>((2 * x - INPUT_WIDTH_HALF_PIXELS) / INPUT_WIDTH_HALF_PIXELS);
    crop.y = static_cast<float>((2 * (y - 4.0 * (IPP_VWINPOS_NOMINAL - vwinpos)) - INPUT_HEIGHT_HALF_PIXELS) /
                                INPUT_WIDTH_HALF_PIXELS);
    crop.zoom = static_cast<float>(2 * z / FULL_ZOOM);
    crop.roll = 0;
    return crop;
}

void write_axes(k90305_block* group, uint32_t x, uint32_t y, uint32_t zoom, uint32_t zoom2, uint32_t xstep,
                uint32_t ystep, uint32_t zstep, uint32_t xramp, uint32_t yramp, uint32_t zramp)
{
    k90305_block dzoom = group[IPP_DZOOM];
    with_axes_stopped(dzoom, [&] {
        iowrite32(dzoom, DZOOM_Z_TARGET, zoom);
        iowrite32(dzoom, DZOOM_Z_TARGET2, zoom2);
        iowrite32(dzoom, DZOOM_X_TARGET, x);
        iowrite32(dzoom, DZOOM_Y_TARGET, y);
        iowrite32(dzoom, DZOOM_X_RAMP, xramp);
        iowrite32(dzoom, DZOOM_Y_RAMP, yramp);
        iowrite32(dzoom, DZOOM_Z_RAMP, zramp);
        iowrite32(dzoom, DZOOM_X_STEP, xstep);
        iowrite32(dzoom, DZOOM_Y_STEP, ystep);
        iowrite32(dzoom, DZOOM_Z_STEP, zstep);
    });
    // The scaler class follows the zoom target, so it has to be rewritten with every new target.
    iowrite32(group[IPP_SCALER], SCALER_ZOOM_CLASS, ipp_zoom_class(zoom));
}

} // namespace

extern "C" {

// Boundaries belong to the lower range except the last: 9386 gives 9, 10581 gives 6, 11775 gives 3
// and 11776 gives 0.
uint32_t ipp_zoom_class(uint32_t zoom)
{
    if (zoom <= 9386)
        return 9;
    if (zoom <= 10581)
        return 6;
    if (zoom < 11776)
        return 3;
    return 0;
}

void pan_tilt_zoom(int ipp, uint32_t x, uint32_t y, uint32_t zoom, uint32_t zoom2, uint32_t xstep, uint32_t ystep,
                   uint32_t zstep, uint32_t xramp, uint32_t yramp, uint32_t zramp)
{
    IPP_LOCKED();
    write_axes(get_ipp(ipp), x, y, zoom, zoom2, xstep, ystep, zstep, xramp, yramp, zramp);
}

// Ignores `crop->roll`; that needs a separate `ipp_roll`. No shadow update is requested here, so
// the caller must do it.
void ipp_crop(int ipp, int vwinpos, const struct ipp_crop_params* crop)
{
    IPP_LOCKED();
    const uint32_t z = crop_zoom(crop->zoom);
    // The steps cover the whole range, so the target is reached in one frame.
    pan_tilt_zoom(ipp, crop_x(crop->x), crop_y(vwinpos, crop->y), z, z, IPP_X_MAX, IPP_Y_MAX, IPP_Z_MAX, 0, 0, 0);
}

struct ipp_crop_params current_crop(int ipp, int vwinpos)
{
    return crop_from(get_ipp(ipp)[IPP_DZOOM], vwinpos, DZOOM_X_CURRENT, DZOOM_Y_CURRENT, DZOOM_Z_CURRENT);
}

struct ipp_crop_params target_crop(int ipp, int vwinpos)
{
    return crop_from(get_ipp(ipp)[IPP_DZOOM], vwinpos, DZOOM_X_TARGET, DZOOM_Y_TARGET, DZOOM_Z_TARGET);
}

void ramp_start(int ipp, int xmode, int ymode, int zmode)
{
    IPP_LOCKED();
    // A load still in progress is given time to finish before the registers are changed again.
    ipp_wait_for_shregs_done(ipp);
    ipp_roll(ipp, 0);
    k90305_block* group = get_ipp(ipp);
    k90305_block dzoom = group[IPP_DZOOM];
    ioclear32(dzoom, DZOOM_CONTROL, DZOOM_RAMP_RUN);
    // Covers the case where all axes hold. Otherwise `pan_tilt_zoom` replaces it with the class of
    // the new target.
    iowrite32(group[IPP_SCALER], SCALER_ZOOM_CLASS, ipp_zoom_class(ioread32(dzoom, DZOOM_Z_CURRENT)));
    // With all three on hold the ramp bits simply stay cleared, which stops the motion. If any
    // axis moves, a held one gets its current position as target and a step of 0.
    if (!(xmode == 2 && ymode == 2 && zmode == 2)) {
        auto target = [&](int mode, uint32_t mode0, uint32_t mode1, unsigned current) {
            return mode == 0 ? mode0 : mode == 1 ? mode1 : ioread32(dzoom, current);
        };
        const uint32_t x = target(xmode, IPP_X_MAX, IPP_X_MIN, DZOOM_X_CURRENT);
        const uint32_t y = target(ymode, IPP_Y_MIN, IPP_Y_MAX, DZOOM_Y_CURRENT);
        const uint32_t z = target(zmode, IPP_Z_MIN, IPP_Z_MAX, DZOOM_Z_CURRENT);
        pan_tilt_zoom(ipp, x, y, z, z, xmode == 2 ? 0 : 25, ymode == 2 ? 0 : 14, zmode == 2 ? 0 : 172, 1, 1, 1);
    }
    // The ramp requests its own shadow update, unlike `ipp_crop` and `ipp_roll`.
    ipp_pulse_update(group);
}

// Spreads the angle over three blocks that must agree: the zoom block takes the tangent in 1/8192,
// the roll block the sine in 1/65536 and the framebuffer its line addressing. One degree gives 143
// and 1144.
void ipp_roll(int ipp, double angle)
{
    IPP_LOCKED();
    k90305_block* group = get_ipp(ipp);
    const double r = angle / 360 * 2 * PI;
    const long tangent = std::lround(std::tan(r) * 8192);
    const long sine = std::lround(std::sin(r) * 65536);
    const uint32_t magnitude = static_cast<uint32_t>(std::labs(sine));
    const bool positive = angle >= 0;

    k90305_block dzoom = group[IPP_DZOOM];
    iowrite32(dzoom, DZOOM_ROLL_TANGENT, static_cast<uint32_t>(std::labs(tangent)));
    if (positive)
        ioset32(dzoom, DZOOM_CONTROL, DZOOM_ROLL_POSITIVE);
    else
        ioclear32(dzoom, DZOOM_CONTROL, DZOOM_ROLL_POSITIVE);
    iowrite32(dzoom, DZOOM_ROLL_ON, angle == 0 ? 0 : 127);

    k90305_block roll = group[IPP_ROLL];
    // A negative angle is stored as its complement to one unit, with the sign in a separate
    // register: -1 degree gives 65536 - 1144 = 64392.
    iowrite32(roll, ROLL_SINE, positive ? static_cast<uint32_t>(sine) : 65536 - magnitude);
    iowrite32(roll, ROLL_UNIT, 65536);
    iowrite32(roll, ROLL_NEGATIVE, positive ? 0 : 1);

    k90305_block fb = group[IPP_FRAMEBUFFER];
    iowrite32(fb, FB_ROLL_LINE_SHIFT, 14 * magnitude);
    // 56704 is 65536 - 8832, the same pitch negated in 16 bits.
    iowrite32(fb, FB_LINE_PITCH, positive ? 8832 : 56704);
    // With the negated pitch the start moves forward by the rise over 1932 columns, rounded up to
    // whole lines: for -1 degree 34 lines, or 300288.
    iowrite32(fb, FB_START_OFFSET, positive ? 0 : ((magnitude * 1932 + 65535) >> 16) * 8832);
}

int ipp_is_roll_valid(int, int vwinpos, const struct ipp_crop_params* crop)
{
    const float t = std::tan(std::fabs(crop->roll) / 360.0f * 2.0f * static_cast<float>(PI));
    const float m = static_cast<float>(crop_zoom(crop->zoom)) / 8192.0f;

    const float g = std::ceil(1924.0f * t);
    const float o = std::floor(8192.0f * 2916.0f / (2.0f * (g + 542.0f))) / 8192.0f;
    // Written as a negated comparison so that a NaN is rejected too.
    if (!(m <= o))
        return 0;
    const float k1 = std::ceil(g * o);
    const float k2 = std::ceil((k1 - g) / (o - 1.0f));
    const float k3 = std::ceil(k2 * m);

    const int dy = (static_cast<int>(crop_y(vwinpos, crop->y)) - static_cast<int>(IPP_Y_CENTRE)) / 2;
    if (std::floor((2916.0f - 1084.0f * m) / 2.0f - static_cast<float>(dy)) < k3)
        return 0;

    const float u = std::ceil(2916.0f * t);
    // Crop units are half pixels, hence the division by 2.
    const int dx = std::abs(static_cast<int>(crop_x(crop->x)) - static_cast<int>(IPP_X_CENTRE)) / 2;
    return std::floor((5056.0f - 1924.0f * m) / 2.0f - static_cast<float>(dx)) >= u ? 1 : 0;
}

// Takes the block group instead of an index, so `get_ipp` and its check are not involved. It
// targets the centred, full-width crop.
void init_pan_tilt_zoom(k90305_block* group)
{
    IPP_LOCKED();
    write_axes(group, IPP_X_CENTRE, IPP_Y_CENTRE, IPP_Z_MAX, IPP_Z_MAX, IPP_X_CENTRE, IPP_Y_CENTRE, IPP_Z_MAX, 0, 0, 0);
}

// Writes the same roll state as an angle of 0 in `ipp_roll`, then the default crop.
void init_dzoom_and_roll(k90305_block* group)
{
    IPP_LOCKED();
    k90305_block dzoom = group[IPP_DZOOM];
    iowrite32(dzoom, DZOOM_ROLL_TANGENT, 0);
    ioset32(dzoom, DZOOM_CONTROL, DZOOM_ROLL_POSITIVE);
    iowrite32(dzoom, DZOOM_ROLL_ON, 0);
    k90305_block roll = group[IPP_ROLL];
    iowrite32(roll, ROLL_SINE, 0);
    iowrite32(roll, ROLL_UNIT, 65536);
    iowrite32(roll, ROLL_NEGATIVE, 0);
    k90305_block fb = group[IPP_FRAMEBUFFER];
    iowrite32(fb, FB_ROLL_LINE_SHIFT, 0);
    iowrite32(fb, FB_LINE_PITCH, 8832);
    iowrite32(fb, FB_START_OFFSET, 0);
    init_pan_tilt_zoom(group);
}

} // extern "C"
