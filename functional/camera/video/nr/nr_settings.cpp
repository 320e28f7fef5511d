// The settings table: what each filter register should hold for the sensor's
// noise at the current gains, and how the tuning bends it over the gain.
#include <cmath>

#include "ipp/ipp.h"
#include "nr/nr.h"
#include "sensor/sensor.h"

const nr_modtab_info imx204_modtab_info = {-9.0f, 3.0f, NR_GAIN_STEP_COUNT};

namespace {

float tfilter_read_noise(int, const float d[3], int c, float g, float t)
{
    return sensor_read_noise_var(t) / (sensor_conversion_gain(g) / d[c]);
}

float black_offset(int, const float d[3], int c, float, float)
{
    return 4.0f * static_cast<float>(sensor_blacklevel()) * d[c];
}

float motion_threshold(int, const float*, int, float, float)
{
    return 1.52f;
}

float conversion_gain(int, const float d[3], int c, float g, float)
{
    return sensor_conversion_gain(g) / d[c];
}

float read_noise(int, const float*, int, float, float t)
{
    return sensor_read_noise_var(t);
}

float fixed_pattern_noise(int, const float*, int, float, float t)
{
    return sensor_fixedpattern_noise_var(t);
}

float diff_strength(int, const float d[3], int c, float g, float)
{
    return 1.0f / std::sqrt(ipp_nest_get_noise_var_scale(sensor_conversion_gain(g) / d[c]));
}

float rt_threshold_y(int, const float*, int, float, float)
{
    return 8.0f;
}

float rt_threshold_chroma(int, const float*, int, float, float)
{
    return 50.0f;
}

// The noise estimator's read and fixed-pattern noise and the transform
// filter's threshold read back are one value for all components.
void nest_set_read_noise(int ipp, int, float value)
{
    ipp_nest_set_read_noise_var(ipp, value);
}
float nest_get_read_noise(int ipp, int)
{
    return ipp_nest_get_read_noise_var(ipp);
}
void nest_set_fixed_noise(int ipp, int, float value)
{
    ipp_nest_set_fixed_noise_var(ipp, value);
}
float nest_get_fixed_noise(int ipp, int)
{
    return ipp_nest_get_fixed_noise_var(ipp);
}
float rtfilter_get_threshold(int ipp, int)
{
    return ipp_rtfilter_get_threshold(ipp);
}

} // namespace

nr_setting nr_settings[NR_SETTING_COUNT] = {
    {"Temporal filter read noise var",
     "units",
     7,
     tfilter_read_noise,
     ipp_tfilter_set_read_noise_var,
     ipp_tfilter_get_read_noise_var,
     {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"Temporal filter black offset",
     "DN",
     7,
     black_offset,
     ipp_tfilter_set_black_offset,
     ipp_tfilter_get_black_offset,
     {1, 1, 1, 1, 1, 1, 0.95f, 0.9f, 0.875f, 0.85f}},
    {"Temporal filter motion stat. thresh. (R)",
     "units",
     1,
     motion_threshold,
     ipp_tfilter_set_mstat_threshold,
     ipp_tfilter_get_mstat_threshold,
     {0.5f, 1, 1.2f, 1.5f, 1.9f, 2.4f, 3, 4, 6, 8}},
    {"Temporal filter motion stat. thresh. (G)",
     "units",
     2,
     motion_threshold,
     ipp_tfilter_set_mstat_threshold,
     ipp_tfilter_get_mstat_threshold,
     {0.5f, 1, 1.2f, 1.5f, 1.9f, 2.4f, 3, 4, 6, 8}},
    {"Temporal filter motion stat. thresh. (B)",
     "units",
     4,
     motion_threshold,
     ipp_tfilter_set_mstat_threshold,
     ipp_tfilter_get_mstat_threshold,
     {0.5f, 1, 1.2f, 1.5f, 1.9f, 2.4f, 3, 4, 6, 8}},
    {"Noise estimator conversion gain",
     "e/DN",
     7,
     conversion_gain,
     ipp_nest_set_conversion_gain,
     ipp_nest_get_conversion_gain,
     {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"Noise estimator read noise var",
     "e^2",
     7,
     read_noise,
     nest_set_read_noise,
     nest_get_read_noise,
     {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"Noise estimator fixedp. noise var",
     "e^2",
     7,
     fixed_pattern_noise,
     nest_set_fixed_noise,
     nest_get_fixed_noise,
     {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"Noise estimator black offset",
     "DN",
     7,
     black_offset,
     ipp_nest_set_black_offset,
     ipp_nest_get_black_offset,
     {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"Bilateral filter diff strength scaler",
     "units",
     7,
     diff_strength,
     ipp_blfilter_set_diffstr_scaler,
     ipp_blfilter_get_diffstr_scaler,
     {2, 1.9f, 1.8f, 1.7f, 1.6f, 1.5f, 1.4f, 1.3f, 1.2f, 1}},
    {"Redundant transform filter threshold (Y)",
     "units",
     1,
     rt_threshold_y,
     ipp_rtfilter_set_threshold,
     rtfilter_get_threshold,
     {1, 1, 1, 1, 1, 1.5f, 3, 3.75f, 5, 6}},
    {"Redundant transform filter threshold (Cb)",
     "units",
     2,
     rt_threshold_chroma,
     ipp_rtfilter_set_threshold,
     rtfilter_get_threshold,
     {1, 1, 1, 1, 1, 1.2f, 2, 2, 3, 3}},
    {"Redundant transform filter threshold (Cr)",
     "units",
     4,
     rt_threshold_chroma,
     ipp_rtfilter_set_threshold,
     rtfilter_get_threshold,
     {1, 1, 1, 1, 1, 1.2f, 2, 2, 3, 3}},
};
