// The bodies of the "director" sub-commands: argument checks, the panel
// operation and the answer on the console channel. Written over the panel's
// type so that the checks can be exercised against a recording panel; the
// application instantiates them with KorvaneControlPanel only.
// Each returns 1 done or -1 refused; every run is on the reactor thread.
#pragma once

#include <cctype>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "comcore/console_number.h"
#include "comcore/console_output.h"
#include "director/Position.h"
#include "director/RegionOfInterest.h"
#include "velka_interfaces/records.h"

// The panel's lens choice: 0 automatic, then the lenses W, C, L and R.
enum LensSelection : int32_t;

namespace director_subcommands {

using Args = std::vector<std::string>;

constexpr double min_crop_width = 481.0 / 632.0;
constexpr double max_crop_width = 2.0;
constexpr double wide_half_height = 0.5625;
constexpr double tele_half_height = 243.0 / 316.0;

// The on/off argument of the switching commands: 1 on, 0 off, -1 refused.
inline int on_off(console_output& out, const Args& args)
{
    if (args.size() != 1) {
        out.out("Expected one argument, [on/off]\n");
        return -1;
    }
    if (args[0] == "on")
        return 1;
    if (args[0] == "off")
        return 0;
    out.out("Invalid argument. Must be [on/off]\n");
    return -1;
}

// A word that is wholly a finite decimal number; false otherwise.
inline bool read_float(const std::string& word, float& value)
{
    const std::optional<float> read = console::parse_float(word);
    if (read)
        value = *read;
    return read.has_value();
}

// Not-a-number is outside every range.
inline bool within(double value, double low, double high)
{
    return value >= low && value <= high;
}

template <class Panel>
int start(Panel& panel, console_output& out, const Args&)
{
    panel.start_tracking();
    out.out("Director started\n");
    return 1;
}

template <class Panel>
int background(Panel& panel, console_output& out, const Args&)
{
    panel.start_background_mode();
    out.out("Director started in background\n");
    return 1;
}

template <class Panel>
int diagnostics(Panel& panel, console_output& out, const Args&)
{
    panel.start_diagnostics(static_cast<Velka::DiagnosticMode>(1));
    out.out("Director diagnostics started\n");
    return 1;
}

template <class Panel>
int rois(Panel& panel, console_output& out, const Args&)
{
    panel.start_diagnostics(static_cast<Velka::DiagnosticMode>(2));
    out.out("Director ROI diagnostics started\n");
    return 1;
}

template <class Panel>
int stop(Panel& panel, console_output& out, const Args&)
{
    panel.stop_tracking();
    out.out("Director stopped\n");
    return 1;
}

template <class Panel>
int status(Panel& panel, console_output& out, const Args&)
{
    out.out("Tracking: {}\n", panel.is_tracking());
    out.out("Standby: {}\n", panel.is_standby_on());
    out.out("Selfview: {}\n", panel.is_selfview_on());
    out.out("InCall: {}\n", panel.is_incall());
    out.out("Director status: {}\n", panel.getDirectorStatus());
    out.out("Video status: {}\n", panel.getVideoStatus());
    out.out("Audio Tracker status: {}\n", panel.getTrackerClientStatus());
    out.out("FD client status: {}\n", panel.getDetectorClientStatus());
    out.out("{}\n", panel.getStatistics());
    return 1;
}

template <class Panel>
int lens(Panel& panel, console_output& out, const Args& args)
{
    if (args.size() != 1) {
        out.out("Expected one argument\n");
        return -1;
    }
    static const char* const names[] = {"auto", "w", "c", "l", "r"};
    for (int selection = 0; selection < 5; ++selection) {
        if (args[0] == names[selection]) {
            panel.selectLens(static_cast<LensSelection>(selection));
            return 1;
        }
    }
    out.out("Invalid argument\n");
    return -1;
}

template <class Panel>
int crop(Panel& panel, console_output& out, const Args& args)
{
    if (args.size() != 5 && args.size() != 6) {
        out.out("Usage: director crop <pipeline> <lens> <x> <y> <w> (<r>)\n");
        return -1;
    }
    const std::optional<long> pipeline = console::parse_integer(args[0]);
    float x = 0, y = 0, w = 0;
    // Without a roll the crop keeps its own.
    float r = NAN;
    if (!pipeline || args[1].empty() || !read_float(args[2], x) || !read_float(args[3], y) || !read_float(args[4], w) ||
        (args.size() == 6 && !read_float(args[5], r))) {
        out.out("Invalid crop parameters\n");
        return -1;
    }
    if (*pipeline != 0 && *pipeline != 1) {
        out.out("Invalid pipeline, must be 0 or 1\n");
        return -1;
    }
    const char lens = static_cast<char>(std::toupper(static_cast<unsigned char>(args[1][0])));
    if (lens != 'W' && lens != 'C' && lens != 'R' && lens != 'L') {
        out.out("Invalid lens: {}\n", args[1]);
        return -1;
    }
    if (*pipeline == 1 && !panel.is_dual_pipeline()) {
        out.out("Dual pipeline not available\n");
        return -1;
    }
    if (!within(w, min_crop_width, max_crop_width)) {
        out.out("Invalid crop width, valid is [{}, {}]\n", min_crop_width, max_crop_width);
        return -1;
    }
    const double half_width = static_cast<double>(w) / 2;
    const double half_height = static_cast<double>(w) / (16.0 / 9.0) / 2;
    const double limit = lens == 'W' ? wide_half_height : tele_half_height;
    const double x_low = half_width - 1, x_high = 1 - half_width;
    const double y_low = half_height - limit, y_high = limit - half_height;
    if (!within(x, x_low, x_high) || !within(y, y_low, y_high)) {
        out.out("Invalid crop\n");
        out.out("For width {}, valid x is in [{}, {}] and valid y is in [{}, {}]\n", w, x_low, x_high, y_low, y_high);
        return -1;
    }
    out.out("Setting crop {} {:.2} {:.2} {:.2}\n", lens, x, y, w);
    panel.setCrop(static_cast<int>(*pipeline), lens, x, y, w, r);
    return 1;
}

template <class Panel>
int roi(Panel& panel, console_output& out, const Args& args)
{
    if (args.size() != 5) {
        out.out("Usage: director roi  <tl_a> <tl_e> <br_a> <br_e> <d>\n");
        return -1;
    }
    float v[5];
    for (size_t i = 0; i < 5; ++i) {
        if (!read_float(args[i], v[i])) {
            out.out("Invalid roi parameters\n");
            return -1;
        }
    }
    out.out("Setting roi {:.2} {:.2} {:.2} {:.2} {:.2}\n", v[0], v[1], v[2], v[3], v[4]);
    std::vector<director::RegionOfInterest> regions{director::RegionOfInterest(
        director::StandardCoordinate(v[0], v[1], v[4]), director::StandardCoordinate(v[2], v[3], v[4]), true, true,
        true, "Label", "user0", 0, 0)};
    panel.setRegionsOfInterest(regions);
    return 1;
}

template <class Panel>
int calibration(Panel& panel, console_output& out, const Args&)
{
    panel.startCalibrationMode();
    out.out("Director calibration mode started\n");
    return 1;
}

template <class Panel>
int motion(Panel& panel, console_output& out, const Args& args)
{
    if (args.size() != 1) {
        out.out("Expected one argument\n");
        return -1;
    }
    if (args[0] != "show" && args[0] != "hide") {
        out.out("Invalid argument.\n");
        return -1;
    }
    panel.setMotionVisualization(args[0] == "show");
    return 1;
}

template <class Panel>
int mute(Panel& panel, console_output& out, const Args& args)
{
    const int on = on_off(out, args);
    if (on < 0)
        return -1;
    panel.setMuted(on == 1);
    out.out(on ? "Director do not receive audio data.\n" : "Director do receive audio data.\n");
    return 1;
}

template <class Panel>
int record_audio(Panel& panel, console_output& out, const Args& args)
{
    std::optional<long> channel = 0;
    std::optional<long> duration = 5;
    if (!args.empty())
        channel = console::parse_integer(args[0], 0, 8);
    if (!channel) {
        out.out("Invalid channel, must be 0-8  (0=all channels)\n");
        return -1;
    }
    if (args.size() >= 2)
        duration = console::parse_integer(args[1], 1, 60);
    if (!duration) {
        out.out("Invalid duration, must be 1-60  (sec)\n");
        return -1;
    }
    out.out("record audio chan={} duration={} sec\n", *channel, *duration);
    panel.recordAudio(static_cast<int>(*duration), static_cast<int>(*channel));
    out.out("Audio recording in progress (duration={} sec, channel={})\n", *duration,
            *channel == 0 ? 'A' : static_cast<char>('0' + *channel));
    return 1;
}

template <class Panel>
int config(Panel& panel, console_output& out, const Args& args)
{
    if (args.size() == 1 && args[0] == "eeprom") {
        if (!panel.load_eeprom_lens_calibration()) {
            out.out("Failed to read lens configuration from EEPROM.\n");
            return -1;
        }
        out.out("Loaded configuration from EEPROM: \n{}", panel.getConfig());
        return 1;
    }
    // What a value may be is the configuration's to judge, and it may take
    // more than the value into account (a field of view must also give a
    // focal length it takes): the console reports its answer.
    const auto refused = [&out, &args] {
        out.out("Refused {}, the configuration is unchanged\n", args.size() == 2 ? args[0] + " " + args[1] : args[0]);
        return -1;
    };
    if (args.size() == 1 && args[0] == "reset") {
        if (!panel.apply_config_parameter("reset", 0.0f))
            return refused();
    } else if (args.size() == 1) {
        out.out("Expected single argument to be reset.\n");
        return -1;
    } else if (args.size() == 2) {
        const std::optional<float> value = console::parse_float(args[1]);
        if (!value || !panel.apply_config_parameter(args[0], *value))
            return refused();
    } else if (args.size() > 2) {
        out.out("Expected two arguments, reset or no arguments.\n");
        return -1;
    }
    out.out("Current config: \n{}", panel.getConfig());
    return 1;
}

template <class Panel>
int sensors(Panel& panel, console_output& out, const Args& args)
{
    const int on = on_off(out, args);
    if (on == 1) {
        panel.power_sensors_on();
        out.out("switching sensors on\n");
    } else if (on == 0) {
        out.out("switching sensors off\n");
        panel.power_sensors_off();
    }
    return on < 0 ? -1 : 1;
}

template <class Panel>
int standby(Panel& panel, console_output& out, const Args& args)
{
    const int on = on_off(out, args);
    if (on == 1) {
        panel.standby_on();
        out.out("setting standby mode on\n");
    } else if (on == 0) {
        out.out("setting standby mode off\n");
        panel.standby_off();
    }
    return on < 0 ? -1 : 1;
}

template <class Panel>
int selfview(Panel& panel, console_output& out, const Args& args)
{
    const int on = on_off(out, args);
    if (on == 1) {
        panel.selfview_on();
        out.out("setting selfview mode on\n");
    } else if (on == 0) {
        out.out("setting selfview mode off\n");
        panel.selfview_off();
    }
    return on < 0 ? -1 : 1;
}

template <class Panel>
int panorama_estimate(Panel& panel, console_output& out, const Args& args)
{
    if (args.size() != 1) {
        out.out("Expected one argument\n");
        return -1;
    }
    const std::optional<float> distance = console::parse_float(args[0], 0, 20);
    if (!distance) {
        out.out("Invalid argument. Must be within [0, 20]\n");
        return -1;
    }
    panel.estimate_panorama(*distance);
    return 1;
}

template <class Panel>
int panorama(Panel& panel, console_output& out, const Args& args)
{
    const int on = on_off(out, args);
    if (on == 1) {
        panel.panorama_on();
        out.out("setting panorama mode on\n");
    } else if (on == 0) {
        out.out("setting panorama mode off\n");
        panel.panorama_off();
    }
    return on < 0 ? -1 : 1;
}

template <class Panel>
int call_end(Panel& panel, console_output& out, const Args&)
{
    panel.set_call_state(static_cast<Velka::CallState>(0));
    out.out("Hung up.\n");
    return 1;
}

} // namespace director_subcommands
