// The noise-reduction controllers of the image pipelines and their console
// operations.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "comcore/console_output.h"
#include "eventlog/eventlog.h"
#include "ipp/ipp.h"
#include "kv/require/require.h"
#include "nr/nr.h"
#include "reactor/RemoteInvoker.h"
#include "sensor/sensor.h"

#define NR_REQUIRE(cond) KV_REQUIRE(cond, #cond, "nr.cpp", __func__)

namespace {

constexpr float START_GAIN = 20.0f;
constexpr float START_TEMPERATURE = 20.0f;
constexpr float SENSOR_TEMPERATURE = 20.0f;
constexpr float RAW_GAIN_UNIT = 1024.0f;
// How long a console task waits for the reactor thread to make a dump.
constexpr std::chrono::seconds DUMP_WAIT{2};

// Read by console tasks, written only at start and end.
std::atomic<nr_controller*> ipp_0{nullptr};
std::atomic<nr_controller*> ipp_1{nullptr};
std::atomic<int> enabled{1};
// The reactor thread: the one that started the module.
std::atomic<std::thread::id> frame_thread{};

bool on_frame_thread()
{
    return std::this_thread::get_id() == frame_thread.load();
}

// Runs the job on the controller of `pipeline` where the frame loop runs:
// at once when called there, else posted. The controller is looked up when
// the job runs, so a job that outlives the module does nothing.
void on_controller(int pipeline, const std::function<void(nr_controller*)>& job)
{
    if (on_frame_thread()) {
        job(nr_controller_get_object(pipeline));
        return;
    }
    RemoteInvoker::enqueue([pipeline, job] {
        if (nr_controller* controller = nr_controller_get_object(pipeline))
            job(controller);
    });
}

float effective_gain(const nr_controller* c)
{
    // While refocusing, the filters are set as for no gain, so that they do
    // not smear the sharpness the focuser measures.
    return c->refocus_enable && c->set_gain > 0 ? 0.0f : c->set_gain;
}

void apply_setting(nr_controller* c, int row, int component)
{
    const nr_setting& s = c->settings[row];
    const float value = s.default_value(c->pipeline, c->digital_gains, component, c->current_gain, c->temperature) *
                        nr_interpolate_modifier(&s, c->current_gain);
    s.set(c->pipeline, component, value);
}

void apply_row(nr_controller* c, int row)
{
    for (int component = 0; component < 3; ++component)
        if (c->settings[row].mask & (1u << component))
            apply_setting(c, row, component);
}

void apply_all(nr_controller* c)
{
    for (int row = 0; row < c->setting_count; ++row)
        apply_row(c, row);
}

void update_from_pipeline(nr_controller* c)
{
    int32_t raw[3];
    for (int k = 0; k < 3; ++k)
        raw[k] = static_cast<int32_t>(std::lround(c->digital_gains[k] * RAW_GAIN_UNIT));
    // Unchanged while the pipeline's halves disagree.
    get_digital_gains(c->pipeline, raw);
    float gains[3];
    for (int k = 0; k < 3; ++k)
        gains[k] = static_cast<float>(raw[k]) / RAW_GAIN_UNIT;
    const float gain = sensor_get_analog_gain(ipp_sensor_select_get(c->pipeline));
    nr_update_ipp(c, gains, gain, SENSOR_TEMPERATURE);
}

void dump_row(nr_controller* c, unsigned row, console_output* out)
{
    const nr_setting& s = c->settings[row];
    const float m = nr_interpolate_modifier(&s, c->current_gain);
    float defaults[3], totals[3], quantized[3];
    for (int k = 0; k < 3; ++k) {
        defaults[k] = s.default_value(c->pipeline, c->digital_gains, k, c->current_gain, c->temperature);
        totals[k] = m * defaults[k];
        quantized[k] = s.get(c->pipeline, k);
    }
    const int single = s.mask == 1 ? 0 : s.mask == 2 ? 1 : s.mask == 4 ? 2 : -1;
    if (single >= 0) {
        con_out(out, "[%2u] %43s %24.3f*%8.3f = %24.3f ~ %24.3f [%s]\n", row, s.name, defaults[single], m,
                totals[single], quantized[single], s.unit);
        return;
    }
    con_out(out, "[%2u] %43s (%8.3f,%8.3f,%8.3f)*%8.3f = (%8.3f,%8.3f,%8.3f) ~ (%9.3f,%9.3f,%9.3f) [%s]\n", row, s.name,
            defaults[0], defaults[1], defaults[2], m, totals[0], totals[1], totals[2], quantized[0], quantized[1],
            quantized[2], s.unit);
}

void dump_config(nr_controller* c, console_output* out)
{
    con_out(out, "Current gain: %7.4f dB, current temp %7.4f C, set gain: %7.4f dB, digital gain (%7.4f,%7.4f,%7.4f)\n",
            c->current_gain, c->temperature, c->set_gain, c->digital_gains[0], c->digital_gains[1],
            c->digital_gains[2]);
    con_out(out, "Refocus enable: %d\n", c->refocus_enable);
    con_out(out, "[si] %43s %24s*%8s = %24s ~ %36s [%s]", "setting name", "default", "modifier", "total", "quantized",
            "unit");
    con_puts(out, "\n");
    for (int row = 0; row < c->setting_count; ++row)
        dump_row(c, static_cast<unsigned>(row), out);
    if (c->psnr)
        psnr_mon_dump(c->psnr, out);
    else
        con_puts(out, "No PSNR-mon available\n");
    con_puts(out, "\n");
    con_out(out, "     %43s ", "[gi]");
    for (size_t step = 0; step < NR_GAIN_STEP_COUNT; ++step)
        con_out(out, "[%5zu] ", step);
    con_puts(out, "\n");
    con_out(out, "[si] %43s ", "setting name \\ dB gain");
    for (int step = 0; step < imx204_modtab_info.steps; ++step)
        con_out(out, "%7.3f ", imx204_modtab_info.first_gain + imx204_modtab_info.gain_step * static_cast<float>(step));
    con_puts(out, "\n");
    for (int row = 0; row < c->setting_count; ++row) {
        const nr_setting& s = c->settings[row];
        con_out(out, "[%2u] %43s ", static_cast<unsigned>(row), s.name);
        for (float modifier : s.modifiers)
            con_out(out, "%7.3f ", static_cast<double>(modifier));
        con_puts(out, "\n");
    }
}

// A channel that keeps its text, for a dump made on the reactor thread and
// written out by the console task that asked for it.
int keep_print(console_output* channel, const char* format, va_list args)
{
    auto* text = reinterpret_cast<std::string*>(channel->context);
    va_list copy;
    va_copy(copy, args);
    const int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0)
        return n;
    const size_t start = text->size();
    text->resize(start + static_cast<size_t>(n) + 1);
    vsnprintf(text->data() + start, static_cast<size_t>(n) + 1, format, args);
    text->resize(start + static_cast<size_t>(n));
    return n;
}

// Makes the dump where the controllers live and writes it out here.
void dump_on_frame_thread(int pipeline, console_output* out,
                          const std::function<void(nr_controller*, console_output*)>& dump)
{
    auto result = std::make_shared<std::promise<std::string>>();
    std::future<std::string> text = result->get_future();
    RemoteInvoker::enqueue([pipeline, result, dump] {
        std::string kept;
        console_output channel{keep_print, nullptr, nullptr, reinterpret_cast<uintptr_t>(&kept), 0};
        if (nr_controller* controller = nr_controller_get_object(pipeline))
            dump(controller, &channel);
        result->set_value(std::move(kept));
    });
    if (text.wait_for(DUMP_WAIT) != std::future_status::ready) {
        eventlog("nr: the main loop did not answer a dump request of IPP %d\n", pipeline);
        return;
    }
    const std::string kept = text.get();
    con_write(out, kept.data(), static_cast<unsigned>(kept.size()));
}

} // namespace

float nr_interpolate_modifier(const nr_setting* setting, float gain)
{
    const nr_modtab_info& info = imx204_modtab_info;
    const float last = info.first_gain + info.gain_step * static_cast<float>(info.steps - 1);
    // NaN takes the first step.
    const float g = !(gain >= info.first_gain) ? info.first_gain : gain > last ? last : gain;
    const int i = static_cast<int>(std::floor((g - info.first_gain) / info.gain_step));
    const int lo = std::min(std::max(i, 0), info.steps - 1);
    const int hi = std::min(std::max(i + 1, 0), info.steps - 1);
    const float f = (g - (info.first_gain + info.gain_step * static_cast<float>(lo))) / info.gain_step;
    return f * setting->modifiers[hi] + (1 - f) * setting->modifiers[lo];
}

nr_controller* nr_create(psnr_mon* monitor, int pipeline)
{
    auto* c = new nr_controller;
    c->pipeline = pipeline;
    c->settings = nr_settings;
    c->setting_count = NR_SETTING_COUNT;
    c->set_gain = START_GAIN;
    c->current_gain = START_GAIN;
    for (float& d : c->digital_gains)
        d = 1.0f;
    c->temperature = START_TEMPERATURE;
    c->refocus_enable = 0;
    c->psnr = monitor;
    return c;
}

void nr_release(nr_controller* controller)
{
    if (!controller)
        return;
    psnr_mon_release(controller->psnr);
    delete controller;
}

void nr_controller_init(void)
{
    NR_REQUIRE(ipp_0 == NULL);
    frame_thread = std::this_thread::get_id();
    ipp_0 = nr_create(nullptr, 0);
    if (ipp_count() > 1)
        ipp_1 = nr_create(nullptr, 1);
}

void nr_controller_exit(void)
{
    NR_REQUIRE(ipp_0 != NULL);
    nr_release(ipp_0.exchange(nullptr));
    if (ipp_count() >= 2)
        nr_release(ipp_1.exchange(nullptr));
}

void nr_controller_trigger(void)
{
    if (!enabled)
        return;
    NR_REQUIRE(ipp_0 != NULL);
    update_from_pipeline(ipp_0);
    if (ipp_count() > 1 && ipp_1)
        update_from_pipeline(ipp_1);
}

nr_controller* nr_controller_get_object(int index)
{
    if (index == 0)
        return ipp_0;
    if (index == 1)
        return ipp_1;
    return nullptr;
}

int nr_enable(nr_controller* controller)
{
    if (!controller)
        return -1;
    on_controller(controller->pipeline, [](nr_controller* c) {
        ipp_rtfilter_bypass_disable(c->pipeline);
        set_noise_reduction_enable(c->pipeline, 1);
        enabled = 1;
    });
    return 1;
}

int nr_disable(nr_controller* controller)
{
    if (!controller)
        return -1;
    on_controller(controller->pipeline, [](nr_controller* c) {
        ipp_rtfilter_bypass_enable(c->pipeline);
        set_noise_reduction_enable(c->pipeline, 0);
        enabled = 0;
    });
    return 0;
}

int nr_is_enabled(void)
{
    return enabled;
}

int nr_set_modifier(nr_controller* controller, unsigned row, unsigned step, float value)
{
    if (!controller || row >= static_cast<unsigned>(controller->setting_count) || step >= NR_GAIN_STEP_COUNT)
        return -1;
    if (!std::isfinite(value)) {
        eventlog("nr: modifier %u of setting %u refused: %f is not a number\n", step, row, static_cast<double>(value));
        return -1;
    }
    on_controller(controller->pipeline, [row, step, value](nr_controller* c) {
        c->settings[row].modifiers[step] = value;
        apply_row(c, static_cast<int>(row));
    });
    return 0;
}

void nr_set_refocus_enable(nr_controller* controller, int enable)
{
    if (!controller)
        return;
    on_controller(controller->pipeline, [enable](nr_controller* c) {
        c->refocus_enable = enable;
        c->current_gain = effective_gain(c);
        apply_all(c);
    });
}

void nr_update_ipp(nr_controller* controller, const float digital_gains[3], float gain, float temperature)
{
    controller->set_gain = gain;
    controller->current_gain = effective_gain(controller);
    controller->temperature = temperature;
    for (int k = 0; k < 3; ++k)
        controller->digital_gains[k] = digital_gains[k];
    apply_all(controller);
}

void nr_dump_config(nr_controller* controller, console_output* out)
{
    if (!controller)
        return;
    if (on_frame_thread())
        dump_config(controller, out);
    else
        dump_on_frame_thread(controller->pipeline, out, dump_config);
}

void nr_dump_setting(nr_controller* controller, unsigned row, console_output* out)
{
    if (!controller || row >= static_cast<unsigned>(controller->setting_count))
        return;
    auto dump = [row](nr_controller* c, console_output* channel) { dump_row(c, row, channel); };
    if (on_frame_thread())
        dump(controller, out);
    else
        dump_on_frame_thread(controller->pipeline, out, dump);
}

int nr_request_centi_psnr(nr_controller* controller, int16_t* out)
{
    if (!controller || !controller->psnr)
        return -1;
    const float psnr = psnr_mon_lookup(controller->psnr, controller->current_gain);
    if (std::isnan(psnr))
        return -1;
    const double centi = std::floor(static_cast<double>(psnr) * 100 + 0.5);
    *out = static_cast<int16_t>(std::clamp(centi, -32768.0, 32767.0));
    return 0;
}
