// Noise-reduction control: for every frame, thirteen noise-filter settings
// per image pipeline (temporal filter, noise estimator, bilateral filter,
// redundant-transform filter), each a physical default from the sensor's
// noise model and the current gains, times a tuning modifier interpolated
// over the analog gain.
//
// Threads: the module is started, triggered and stopped on the reactor
// thread (video control's frame loop). The operations a console command
// calls from its own task (enable, disable, modifier, refocus, dumps) never
// touch the controllers there: changes are posted to the reactor thread
// through RemoteInvoker, and a dump is made there and handed back. Called on
// the reactor thread, they act at once.
#pragma once

#include <cstdint>
#include <cstdio>

struct console_output;

constexpr int NR_GAIN_STEP_COUNT = 10;
constexpr int NR_SETTING_COUNT = 13;
constexpr int PSNR_MON_MAX_ENTRIES = 1024;

// The analog gains (dB) the modifiers are given at.
struct nr_modtab_info {
    float first_gain;
    float gain_step;
    int steps;
};
extern const nr_modtab_info imx204_modtab_info;

// A setting's physical default for one component (red, green, blue, or Y, Cb,
// Cr for the redundant-transform filter) at gain (dB) and temperature (C).
typedef float (*nr_default_fn)(int pipeline, const float digital_gains[3], int component, float gain,
                               float temperature);
typedef void (*nr_setter_fn)(int pipeline, int component, float value);
// What the pipeline holds, scaled back: shows the register's quantisation.
typedef float (*nr_getter_fn)(int pipeline, int component);

struct nr_setting {
    const char* name;
    const char* unit;
    unsigned mask; // bit c: component c
    nr_default_fn default_value;
    nr_setter_fn set;
    nr_getter_fn get;
    float modifiers[NR_GAIN_STEP_COUNT];
};
// Shared by both pipelines; modifier changes last until the program ends.
extern nr_setting nr_settings[NR_SETTING_COUNT];

struct psnr_mon_entry {
    float gain; // whole dB
    float psnr; // dB
};

// A gain-to-PSNR table, sorted by gain.
struct psnr_mon {
    psnr_mon_entry entries[PSNR_MON_MAX_ENTRIES];
    int count;
};

struct nr_controller {
    int pipeline;
    nr_setting* settings;
    int setting_count;
    float set_gain;     // dB, last handed in
    float current_gain; // dB, the settings are computed for
    float digital_gains[3];
    float temperature;
    int refocus_enable;
    psnr_mon* psnr; // owned
};

// Module lifetime, on the reactor thread, when the FPGA has image pipelines.
void nr_controller_init(void);
void nr_controller_exit(void);
// Once per new frame: both pipelines follow their sensor's analog gain and
// their digital gains.
void nr_controller_trigger(void);

// The controller of IPP 0 or 1; null when there is none.
nr_controller* nr_controller_get_object(int index);
// Both return what the pipeline's filters are now (1 on, 0 off), -1 for no
// controller. The enabled flag is shared: disabling either pipeline stops
// the per-frame updates of both.
int nr_enable(nr_controller* controller);
int nr_disable(nr_controller* controller);
int nr_is_enabled(void);
// -1 for a row or step out of range, a value that is not a finite number or
// no controller; else 0.
int nr_set_modifier(nr_controller* controller, unsigned row, unsigned step, float value);
void nr_set_refocus_enable(nr_controller* controller, int enable);
void nr_update_ipp(nr_controller* controller, const float digital_gains[3], float gain, float temperature);
void nr_dump_config(nr_controller* controller, console_output* out);
void nr_dump_setting(nr_controller* controller, unsigned row, console_output* out);
// The PSNR at the current gain in hundredths of a dB: 0, or -1 when the
// controller has no monitor or the monitor no entry.
int nr_request_centi_psnr(nr_controller* controller, int16_t* out);
// A row's modifier at gain (dB).
float nr_interpolate_modifier(const nr_setting* setting, float gain);

nr_controller* nr_create(psnr_mon* monitor, int pipeline);
void nr_release(nr_controller* controller);

// Lines "x;psnr;gain" until the end, the first bad line or 1024 entries;
// null when the file yields none.
psnr_mon* psnr_mon_create_from_file(FILE* file);
// The PSNR of the entry at floor(gain), clamped to the table's gains; of the
// nearest lower entry when the table skips that gain. NaN for an empty table.
float psnr_mon_lookup(const psnr_mon* monitor, float gain);
void psnr_mon_dump(const psnr_mon* monitor, console_output* out);
void psnr_mon_release(psnr_mon* monitor);

// Parsers of ";"-separated lines (runs of separators count as one); they cut
// the line up. read_psnr_line: 0, or 2 / 3 when field 2 / 3 is missing.
int read_psnr_line(char* line, float* gain, float* psnr);
// Index, value, then `count` modifiers: 0, 1 for a missing or negative index,
// 2 for a missing value, i + 3 when modifier i is missing.
int read_setting_line(char* line, int* index, float* value, float* values, int count);
// Skips two fields, then up to *count values: 0, or i + 3 with *count = i
// when value i is missing.
int read_header_line(char* line, float* values, int* count);
