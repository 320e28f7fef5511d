// Digital gains, colour correction, black levels and the noise-filter
// parameters. Main thread only.
#include <cmath>

#include "ipp/ipp.h"
#include "ipp_internal.h"

extern "C" {

const int32_t zero_digital_gains[3] = {0, 0, 0};
// Red, green, blue in units of 1/1024: about 1.14, 1.0 and 2.85.
const int32_t default_digital_gains[3] = {1168, 1024, 2914};
// In the register order of the weight writers below: rr, gr, br, then rg, gg, bg, then rb, gb, bb.
// 481 stands for about 0.94.
const int32_t default_matrix[9] = {481, -177, -29, -105, 453, -84, 5, -348, 675};
// The identity matrix: 512 at rr, gg and bb, so each colour passes through unmixed.
const int32_t bypass_matrix[9] = {512, 0, 0, 0, 512, 0, 0, 0, 512};

namespace {

// One flag per pipeline: the redundant-transform filter is held in bypass.
unsigned char rtfilter_bypass[2] = {0, 0};

constexpr unsigned GAIN_RED = 0x00, GAIN_GREEN = 0x04, GAIN_BLUE = 0x08;
constexpr unsigned BLACK_LEVEL_MAX = 4095;

// Per-colour register sets are four registers in tile order G, R, B, G.
constexpr unsigned TILE_G1 = 0x0, TILE_R = 0x4, TILE_B = 0x8, TILE_G2 = 0xC;

bool valid_colour(int colour)
{
    return colour >= 0 && colour <= 2;
}

// Green occupies two tiles and both must get the value, or the two green positions would be
// filtered differently. With `first` 0x18, red goes to 0x1C, blue to 0x20 and green to 0x18 and
// 0x24.
void write_colour(k90305_block block, unsigned first, int colour, uint32_t value)
{
    if (colour == 0) {
        iowrite32(block, first + TILE_R, value);
    } else if (colour == 1) {
        iowrite32(block, first + TILE_G1, value);
        iowrite32(block, first + TILE_G2, value);
    } else if (colour == 2) {
        iowrite32(block, first + TILE_B, value);
    }
}

// Reads the first green register only, relying on `write_colour` keeping the two equal. Any colour
// other than 0 or 1 reads blue, so callers must validate it first.
uint32_t read_colour(k90305_block block, unsigned first, int colour)
{
    return ioread32(block, first + (colour == 0 ? TILE_R : colour == 1 ? TILE_G1 : TILE_B));
}

// Both halves alike.
void set_colour(int ipp, int half_block, unsigned first, int colour, uint32_t value)
{
    // An unknown colour is dropped silently, before the pipeline index is looked at.
    if (!valid_colour(colour))
        return;
    k90305_block* group = get_ipp(ipp);
    for (int half = 0; half < 2; ++half)
        write_colour(ipp_half(group, half, half_block), first, colour, value);
}

// Undoes the setter's scale on the west half's register. Since registers are read as unsigned, a
// fallback of -1 cannot be mistaken for a stored value; the diffstr getter uses 0, which a stored
// zero also gives.
float get_colour(int ipp, int half_block, unsigned first, int colour, float scale, float fallback)
{
    if (!valid_colour(colour))
        return fallback;
    return static_cast<float>(read_colour(ipp_half(get_ipp(ipp), 0, half_block), first, colour)) / scale;
}

void set_both(int ipp, int half_block, unsigned offset, uint32_t value)
{
    k90305_block* group = get_ipp(ipp);
    for (int half = 0; half < 2; ++half)
        iowrite32(ipp_half(group, half, half_block), offset, value);
}

// Converts to fixed point, halves rounding away from zero: 1.5 at scale 32 becomes 48.
uint32_t rounded(float value, float scale)
{
    return ipp_register_value(std::round(static_cast<double>(value) * scale));
}

// Registers of the filter blocks.
constexpr unsigned BILATERAL_SCALER = 0x08;
constexpr unsigned TEMPORAL_READ_NOISE = 0x08;
constexpr unsigned TEMPORAL_BLACK_OFFSET = 0x18;
constexpr unsigned TEMPORAL_MSTAT_THRESHOLD = 0x2C;
// Black offset and conversion gain are per-colour sets of 16 bytes each, 0x00 to 0x0C and 0x10 to
// 0x1C. The two noise variances after them are single registers, hence `set_both` instead of
// `set_colour`.
constexpr unsigned NEST_BLACK_OFFSET = 0x00;
constexpr unsigned NEST_CONVERSION_GAIN = 0x10;
constexpr unsigned NEST_READ_NOISE = 0x20;
constexpr unsigned NEST_FIXED_NOISE = 0x24;
// Bytes per bank, that is 16 registers: bank 2 starts at 0x80.
constexpr unsigned RTFILTER_BANK = 0x40;

// The first register of a bank takes its own value; the other fifteen share `rest`.
void write_bank(k90305_block rtfilter, int bank, uint32_t first, uint32_t rest)
{
    iowrite32(rtfilter, RTFILTER_BANK * static_cast<unsigned>(bank), first);
    for (unsigned reg = 1; reg < 16; ++reg)
        iowrite32(rtfilter, RTFILTER_BANK * static_cast<unsigned>(bank) + 4 * reg, rest);
}

} // namespace

// Takes a block rather than a pipeline, so it changes one half only. The caller must write the
// other half too if the halves are to agree.
void iowrite_m00037_digital_gain_gain_red(k90305_block block, uint32_t value)
{
    IPP_LOCKED();
    iowrite32(block, GAIN_RED, value);
}

void iowrite_m00037_digital_gain_gain_green(k90305_block block, uint32_t value)
{
    IPP_LOCKED();
    iowrite32(block, GAIN_GREEN, value);
}

void iowrite_m00037_digital_gain_gain_blue(k90305_block block, uint32_t value)
{
    IPP_LOCKED();
    iowrite32(block, GAIN_BLUE, value);
}

// Holds the lock across all six writes, so no other locked writer can slip different gains in
// between the halves. Readers take no lock and can still see the west half updated ahead of the
// east; `get_digital_gains` allows for that.
void ipp_set_digital_gains_internal(k90305_block* group, const int32_t gains[3])
{
    IPP_LOCKED();
    for (int half = 0; half < 2; ++half) {
        k90305_block block = ipp_half(group, half, IPP_HALF_DIGITAL_GAIN);
        iowrite_m00037_digital_gain_gain_red(block, static_cast<uint32_t>(gains[0]));
        iowrite_m00037_digital_gain_gain_green(block, static_cast<uint32_t>(gains[1]));
        iowrite_m00037_digital_gain_gain_blue(block, static_cast<uint32_t>(gains[2]));
    }
}

void ipp_set_digital_gains(int ipp, const int32_t gains[3])
{
    IPP_LOCKED();
    ipp_set_digital_gains_internal(get_ipp(ipp), gains);
}

void get_digital_gains(int ipp, int32_t out[3])
{
    k90305_block* group = get_ipp(ipp);
    k90305_block west = ipp_half(group, 0, IPP_HALF_DIGITAL_GAIN);
    k90305_block east = ipp_half(group, 1, IPP_HALF_DIGITAL_GAIN);
    int32_t values[3];
    // Values are gathered locally and copied out only after all three match, so `out` is never
    // partly filled. A caller that must detect a mismatch has to preset `out`, since nothing is
    // returned.
    for (unsigned c = 0; c < 3; ++c) {
        values[c] = static_cast<int32_t>(ioread32(west, 4 * c));
        if (ioread32(east, 4 * c) != static_cast<uint32_t>(values[c]))
            return;
    }
    for (int c = 0; c < 3; ++c)
        out[c] = values[c];
}

#define CC_WRITER(name, index)                                                                                         \
    void iowrite_m00380_colour_correction_##name##_weight(k90305_block block, uint32_t value)                          \
    {                                                                                                                  \
        iowrite32(block, 4 * (index), value);                                                                          \
    }
// The index fixes the register: rr is at 0x00, gr at 0x04 and bb at 0x20. Unlike the gain writers
// these take no lock, so the caller has to hold it.
CC_WRITER(rr, 0)
CC_WRITER(gr, 1)
CC_WRITER(br, 2)
CC_WRITER(rg, 3)
CC_WRITER(gg, 4)
CC_WRITER(bg, 5)
CC_WRITER(rb, 6)
CC_WRITER(gb, 7)
CC_WRITER(bb, 8)
#undef CC_WRITER

void ipp_set_cc_coeff_internal(k90305_block* group, const int32_t weights[9])
{
    using writer = void (*)(k90305_block, uint32_t);
    // Must stay in the order of the weights array, as entry i writes `weights[i]`. Negative
    // weights go out in two's complement: -177 becomes 0xFFFFFF4F.
    static const writer writers[9] = {
        iowrite_m00380_colour_correction_rr_weight, iowrite_m00380_colour_correction_gr_weight,
        iowrite_m00380_colour_correction_br_weight, iowrite_m00380_colour_correction_rg_weight,
        iowrite_m00380_colour_correction_gg_weight, iowrite_m00380_colour_correction_bg_weight,
        iowrite_m00380_colour_correction_rb_weight, iowrite_m00380_colour_correction_gb_weight,
        iowrite_m00380_colour_correction_bb_weight,
    };
    k90305_block block = group[IPP_COLOUR_CORRECTION];
    for (int i = 0; i < 9; ++i)
        writers[i](block, static_cast<uint32_t>(weights[i]));
}

void ipp_set_cc_coeff(int ipp, const int32_t weights[9])
{
    IPP_LOCKED();
    ipp_set_cc_coeff_internal(get_ipp(ipp), weights);
}

// The correction block stays in the path and is merely given the identity matrix. The previous
// weights are not saved, so ending the bypass means setting them again.
void ipp_bypass_cc(int ipp)
{
    IPP_LOCKED();
    ipp_set_cc_coeff(ipp, bypass_matrix);
}

// Clamps to 4095, so 5000 is stored as 4095. A negative number converted to the unsigned parameter
// also ends up there.
static void set_blacklevel(int ipp, unsigned offset, uint32_t value)
{
    iowrite32(get_ipp(ipp)[IPP_BLACK_LEVEL], offset, value < BLACK_LEVEL_MAX ? value : BLACK_LEVEL_MAX);
}

void ipp_set_blacklevel_red(int ipp, uint32_t value)
{
    IPP_LOCKED();
    set_blacklevel(ipp, 0x00, value);
}

void ipp_set_blacklevel_green(int ipp, uint32_t value)
{
    IPP_LOCKED();
    set_blacklevel(ipp, 0x04, value);
}

void ipp_set_blacklevel_blue(int ipp, uint32_t value)
{
    IPP_LOCKED();
    set_blacklevel(ipp, 0x08, value);
}

// Stored in steps of 1/32: 1.5 is written as 48 and read back as 1.5.
void ipp_blfilter_set_diffstr_scaler(int ipp, int colour, float value)
{
    IPP_LOCKED();
    set_colour(ipp, IPP_HALF_BILATERAL, BILATERAL_SCALER, colour, rounded(value, 32));
}

float ipp_blfilter_get_diffstr_scaler(int ipp, int colour)
{
    return get_colour(ipp, IPP_HALF_BILATERAL, BILATERAL_SCALER, colour, 32, 0);
}

// Stored in whole units, so a fraction is lost: 2.4 reads back as 2.
void ipp_tfilter_set_read_noise_var(int ipp, int colour, float value)
{
    IPP_LOCKED();
    set_colour(ipp, IPP_HALF_TEMPORAL, TEMPORAL_READ_NOISE, colour, rounded(value, 1));
}

float ipp_tfilter_get_read_noise_var(int ipp, int colour)
{
    return get_colour(ipp, IPP_HALF_TEMPORAL, TEMPORAL_READ_NOISE, colour, 1, -1);
}

void ipp_tfilter_set_black_offset(int ipp, int colour, float value)
{
    IPP_LOCKED();
    set_colour(ipp, IPP_HALF_TEMPORAL, TEMPORAL_BLACK_OFFSET, colour, rounded(value, 1));
}

float ipp_tfilter_get_black_offset(int ipp, int colour)
{
    return get_colour(ipp, IPP_HALF_TEMPORAL, TEMPORAL_BLACK_OFFSET, colour, 1, -1);
}

// The threshold is fixed to the gain at the time of the call. Setting new digital gains does not
// rescale it, so it has to be set again afterwards.
void ipp_tfilter_set_mstat_threshold(int ipp, int colour, float value)
{
    IPP_LOCKED();
    // Checked here as well as in `set_colour`, because the colour indexes `gain_register` first.
    if (!valid_colour(colour))
        return;
    // Scaled by the west half's gain, the half the getters read: that is the
    // common gain when the halves agree, and still a gain in use while an
    // update has reached only one of them.
    const unsigned gain_register[3] = {GAIN_RED, GAIN_GREEN, GAIN_BLUE};
    const uint32_t gain = ioread32(ipp_half(get_ipp(ipp), 0, IPP_HALF_DIGITAL_GAIN), gain_register[colour]);
    // Rounded to eighths, then multiplied by the gain and truncated: 2.5 with a gain of 2914 gives
    // 20, then 56. The getter divides by 8 only and so returns 7.0, the threshold with the gain
    // included. A gain of 1024 leaves the value as it was.
    const double scaled = std::trunc(std::round(static_cast<double>(value) * 8) * gain / 1024);
    set_colour(ipp, IPP_HALF_TEMPORAL, TEMPORAL_MSTAT_THRESHOLD, colour, ipp_register_value(scaled));
}

float ipp_tfilter_get_mstat_threshold(int ipp, int colour)
{
    return get_colour(ipp, IPP_HALF_TEMPORAL, TEMPORAL_MSTAT_THRESHOLD, colour, 8, -1);
}

// Stored in steps of 1/16: 0.3 becomes 5 and reads back as 0.3125.
void ipp_nest_set_conversion_gain(int ipp, int colour, float value)
{
    IPP_LOCKED();
    set_colour(ipp, IPP_HALF_NOISE_ESTIMATOR, NEST_CONVERSION_GAIN, colour, rounded(value, 16));
}

float ipp_nest_get_conversion_gain(int ipp, int colour)
{
    return get_colour(ipp, IPP_HALF_NOISE_ESTIMATOR, NEST_CONVERSION_GAIN, colour, 16, -1);
}

// Truncates where the temporal filter's black offset rounds: 2.7 is stored as 2 here and as 3
// there.
void ipp_nest_set_black_offset(int ipp, int colour, float value)
{
    IPP_LOCKED();
    set_colour(ipp, IPP_HALF_NOISE_ESTIMATOR, NEST_BLACK_OFFSET, colour,
               ipp_register_value(std::trunc(static_cast<double>(value))));
}

float ipp_nest_get_black_offset(int ipp, int colour)
{
    return get_colour(ipp, IPP_HALF_NOISE_ESTIMATOR, NEST_BLACK_OFFSET, colour, 1, -1);
}

void ipp_nest_set_read_noise_var(int ipp, float value)
{
    IPP_LOCKED();
    set_both(ipp, IPP_HALF_NOISE_ESTIMATOR, NEST_READ_NOISE, rounded(value, 1));
}

float ipp_nest_get_read_noise_var(int ipp)
{
    return static_cast<float>(ioread32(ipp_half(get_ipp(ipp), 0, IPP_HALF_NOISE_ESTIMATOR), NEST_READ_NOISE));
}

void ipp_nest_set_fixed_noise_var(int ipp, float value)
{
    IPP_LOCKED();
    set_both(ipp, IPP_HALF_NOISE_ESTIMATOR, NEST_FIXED_NOISE, rounded(value, 1));
}

float ipp_nest_get_fixed_noise_var(int ipp)
{
    return static_cast<float>(ioread32(ipp_half(get_ipp(ipp), 0, IPP_HALF_NOISE_ESTIMATOR), NEST_FIXED_NOISE));
}

// Pure arithmetic with no register access: a gain of 2 gives 0.25. Zero gives infinity in IEEE
// arithmetic.
float ipp_nest_get_noise_var_scale(float g)
{
    return 1.0f / (g * g);
}

void ipp_blfilter_bypass_enable(int ipp)
{
    IPP_LOCKED();
    k90305_block* group = get_ipp(ipp);
    for (int half = 0; half < 2; ++half)
        ioset32(ipp_half(group, half, IPP_HALF_BILATERAL), 0x00, TFILTER_BYPASS);
}

void ipp_blfilter_bypass_disable(int ipp)
{
    IPP_LOCKED();
    k90305_block* group = get_ipp(ipp);
    for (int half = 0; half < 2; ++half)
        ioclear32(ipp_half(group, half, IPP_HALF_BILATERAL), 0x00, TFILTER_BYPASS);
}

// Looks at the west half only, which stands for both because the enable and disable calls write
// both.
int ipp_blfiler_is_bypass_enabled(int ipp)
{
    return (ioread32(ipp_half(get_ipp(ipp), 0, IPP_HALF_BILATERAL), 0x00) & TFILTER_BYPASS) ? 1 : 0;
}

// The bits have opposite senses: the two filters have a bypass bit, the frame writer and reader an
// enable bit. Switching on therefore clears the first pair and sets the second. The rtfilter is
// not touched.
void set_noise_reduction_enable(int ipp, int on)
{
    IPP_LOCKED();
    k90305_block* group = get_ipp(ipp);
    auto set_bit = [](k90305_block block, bool value) {
        if (value)
            ioset32(block, 0x00, 1u);
        else
            ioclear32(block, 0x00, 1u);
    };
    for (int half = 0; half < 2; ++half) {
        set_bit(ipp_half(group, half, IPP_HALF_BILATERAL), !on);
        set_bit(ipp_half(group, half, IPP_HALF_TEMPORAL), !on);
        set_bit(ipp_half(group, half, IPP_HALF_TF_WRITER), on);
        set_bit(ipp_half(group, half, IPP_HALF_TF_READER), on);
    }
}

void ipp_rtfilter_set_threshold(int ipp, int channel, float value)
{
    IPP_LOCKED();
    ipp_rtfilter_set_threshold_internal(get_ipp(ipp), channel, value);
}

// Takes no lock itself; `ipp_rtfilter_set_threshold` holds it around the call.
void ipp_rtfilter_set_threshold_internal(k90305_block* group, int channel, float value)
{
    // A threshold set during bypass is discarded, not remembered, because writing it would end the
    // bypass.
    if (rtfilter_bypass[ipp_index_of(group)])
        return;
    k90305_block rtfilter = group[IPP_RTFILTER];
    // Channel 0 puts a fifth of the value in the first register and the full value in the rest: 10
    // gives 2 and then fifteen times 10. Channels 1 and 2 are zeroed whatever the value, and other
    // channels are ignored.
    if (channel == 0)
        write_bank(rtfilter, 0, rounded(value, 0.2f), rounded(value, 1));
    else if (channel == 1 || channel == 2)
        write_bank(rtfilter, channel, 0, 0);
}

// Register 5 of bank 0 is one of the fifteen that hold the full threshold; register 0 would give
// only a fifth of it.
float ipp_rtfilter_get_threshold(int ipp)
{
    return static_cast<float>(ioread32(get_ipp(ipp)[IPP_RTFILTER], 5 * 4));
}

// Bypass here means zero thresholds in all three banks, plus the flag that keeps later threshold
// calls from overwriting them.
void ipp_rtfilter_bypass_enable(int ipp)
{
    IPP_LOCKED();
    k90305_block rtfilter = get_ipp(ipp)[IPP_RTFILTER];
    for (int bank = 0; bank < 3; ++bank)
        write_bank(rtfilter, bank, 0, 0);
    rtfilter_bypass[ipp] = 1;
}

// Only lifts the flag. The registers stay at zero until a threshold is set again.
void ipp_rtfilter_bypass_disable(int ipp)
{
    IPP_LOCKED();
    // Called for its range check alone, which must come before the index is used on the flag
    // array.
    get_ipp(ipp);
    rtfilter_bypass[ipp] = 0;
}

int ipp_rtfilter_is_enabled(int ipp)
{
    get_ipp(ipp);
    return rtfilter_bypass[ipp];
}

} // extern "C"
