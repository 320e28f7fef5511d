// The "director" sub-commands' argument checks and answers, against a panel
// that records what it is asked to do. The jobs run inline: the hand-over
// to the reactor thread has tests of its own.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>

#include <fmt/format.h>

#include "../DirectorSubcommands.h"
#include "camcore/DirectorConsole.h"
#include "console_capture.h"

namespace {

// Records every operation as one line.
struct RecordingPanel {
    std::vector<std::string> calls;
    bool dual = false;
    bool eeprom_ok = true;
    // What the configuration answers to a value.
    bool config_takes = true;
    std::vector<director::RegionOfInterest> regions;

    void note(std::string call) { calls.push_back(std::move(call)); }
    void start_tracking() { note("start_tracking"); }
    void start_background_mode() { note("start_background_mode"); }
    void start_diagnostics(Velka::DiagnosticMode mode) { note(fmt::format("start_diagnostics {}", int(mode))); }
    void stop_tracking() { note("stop_tracking"); }
    bool is_tracking() const { return true; }
    bool is_standby_on() const { return false; }
    bool is_selfview_on() const { return true; }
    bool is_incall() const { return false; }
    std::string getDirectorStatus() const { return "dir"; }
    std::string getVideoStatus() const { return "video"; }
    std::string getTrackerClientStatus() const { return "tracker"; }
    std::string getDetectorClientStatus() const { return "fd"; }
    std::string getStatistics() const { return "FD: stats"; }
    void selectLens(LensSelection lens) { note(fmt::format("selectLens {}", static_cast<int>(lens))); }
    bool is_dual_pipeline() const { return dual; }
    void setCrop(int pipeline, char lens, float x, float y, float w, float r)
    {
        note(fmt::format("setCrop {} {} {} {} {} {}", pipeline, lens, x, y, w, r));
    }
    void setRegionsOfInterest(const std::vector<director::RegionOfInterest>& r)
    {
        note("setRegionsOfInterest");
        regions = r;
    }
    void startCalibrationMode() { note("startCalibrationMode"); }
    void setMotionVisualization(bool on) { note(fmt::format("setMotionVisualization {}", on)); }
    void setMuted(bool on) { note(fmt::format("setMuted {}", on)); }
    void recordAudio(int duration, int channel) { note(fmt::format("recordAudio {} {}", duration, channel)); }
    bool load_eeprom_lens_calibration()
    {
        note("load_eeprom_lens_calibration");
        return eeprom_ok;
    }
    bool apply_config_parameter(const std::string& key, float value)
    {
        note(fmt::format("apply_config_parameter {} {}", key, value));
        return config_takes;
    }
    std::string getConfig() const { return "cfg\n"; }
    void power_sensors_on() { note("power_sensors_on"); }
    void power_sensors_off() { note("power_sensors_off"); }
    void standby_on() { note("standby_on"); }
    void standby_off() { note("standby_off"); }
    void selfview_on() { note("selfview_on"); }
    void selfview_off() { note("selfview_off"); }
    void estimate_panorama(float d) { note(fmt::format("estimate_panorama {}", d)); }
    void panorama_on() { note("panorama_on"); }
    void panorama_off() { note("panorama_off"); }
    void set_call_state(Velka::CallState state) { note(fmt::format("set_call_state {}", int(state))); }
};

struct Case {
    const char* line;
    std::string text;
    int result;
    std::vector<std::string> calls;
};

class DirectorSubcommands : public ::testing::Test {
protected:
    using Body = int (*)(RecordingPanel&, console_output&, const director_subcommands::Args&);

    DirectorSubcommands() : console(table(), [](std::function<void()> job) { job(); }) {}

    std::vector<DirectorConsole::SubCommand> table()
    {
        namespace s = director_subcommands;
        const std::pair<const char*, Body> bodies[] = {
            {"start", s::start},
            {"background", s::background},
            {"diagnostics", s::diagnostics},
            {"rois", s::rois},
            {"stop", s::stop},
            {"status", s::status},
            {"lens", s::lens},
            {"crop", s::crop},
            {"roi", s::roi},
            {"calibration", s::calibration},
            {"motion", s::motion},
            {"mute", s::mute},
            {"record-audio", s::record_audio},
            {"config", s::config},
            {"sensors", s::sensors},
            {"standby", s::standby},
            {"selfview", s::selfview},
            {"panorama-estimate", s::panorama_estimate},
            {"panorama", s::panorama},
            {"call-end", s::call_end},
        };
        std::vector<DirectorConsole::SubCommand> commands;
        for (const auto& [name, body] : bodies)
            commands.push_back({name, "", [this, body = body](console_output& out, std::vector<std::string> args) {
                                    return body(panel, out, args);
                                }});
        return commands;
    }

    // Runs "director <line>"; the answer, the result and the panel's calls.
    struct Outcome {
        std::string text;
        int result;
        std::vector<std::string> calls;
        bool operator==(const Outcome&) const = default;
    };
    Outcome run(const std::string& line)
    {
        std::vector<std::string> words{"director"};
        for (size_t at = 0; at < line.size();) {
            const size_t end = std::min(line.find(' ', at), line.size());
            words.push_back(line.substr(at, end - at));
            at = end + 1;
        }
        panel.calls.clear();
        Capture out;
        const int result = console.run(out.co, words);
        return {out.text, result, panel.calls};
    }

    void check(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.line);
            const Outcome outcome = run(c.line);
            EXPECT_EQ(outcome.text, c.text);
            EXPECT_EQ(outcome.result, c.result);
            EXPECT_EQ(outcome.calls, c.calls);
        }
    }

    RecordingPanel panel;
    DirectorConsole console;
};

TEST_F(DirectorSubcommands, ModeCommandsCallThePanelAndIgnoreExtraWords)
{
    check({
        {"start now", "Director started\n", 1, {"start_tracking"}},
        {"background", "Director started in background\n", 1, {"start_background_mode"}},
        {"diagnostics", "Director diagnostics started\n", 1, {"start_diagnostics 1"}},
        {"rois", "Director ROI diagnostics started\n", 1, {"start_diagnostics 2"}},
        {"stop", "Director stopped\n", 1, {"stop_tracking"}},
        {"calibration", "Director calibration mode started\n", 1, {"startCalibrationMode"}},
        {"call-end", "Hung up.\n", 1, {"set_call_state 0"}},
        {"status",
         "Tracking: true\nStandby: false\nSelfview: true\nInCall: false\nDirector status: dir\n"
         "Video status: video\nAudio Tracker status: tracker\nFD client status: fd\nFD: stats\n",
         1,
         {}},
    });
}

TEST_F(DirectorSubcommands, SwitchesTakeExactlyOnOrOff)
{
    check({
        {"sensors on", "switching sensors on\n", 1, {"power_sensors_on"}},
        {"sensors off", "switching sensors off\n", 1, {"power_sensors_off"}},
        {"standby on", "setting standby mode on\n", 1, {"standby_on"}},
        {"standby off", "setting standby mode off\n", 1, {"standby_off"}},
        {"selfview on", "setting selfview mode on\n", 1, {"selfview_on"}},
        {"selfview off", "setting selfview mode off\n", 1, {"selfview_off"}},
        {"panorama on", "setting panorama mode on\n", 1, {"panorama_on"}},
        {"panorama off", "setting panorama mode off\n", 1, {"panorama_off"}},
        {"mute on", "Director do not receive audio data.\n", 1, {"setMuted true"}},
        {"mute off", "Director do receive audio data.\n", 1, {"setMuted false"}},
        {"standby", "Expected one argument, [on/off]\n", -1, {}},
        {"panorama on off", "Expected one argument, [on/off]\n", -1, {}},
        {"sensors ON", "Invalid argument. Must be [on/off]\n", -1, {}},
        {"mute 1", "Invalid argument. Must be [on/off]\n", -1, {}},
        {"motion show", "", 1, {"setMotionVisualization true"}},
        {"motion hide", "", 1, {"setMotionVisualization false"}},
        {"motion", "Expected one argument\n", -1, {}},
        {"motion on", "Invalid argument.\n", -1, {}},
        {"lens auto", "", 1, {"selectLens 0"}},
        {"lens w", "", 1, {"selectLens 1"}},
        {"lens c", "", 1, {"selectLens 2"}},
        {"lens l", "", 1, {"selectLens 3"}},
        {"lens r", "", 1, {"selectLens 4"}},
        {"lens x", "Invalid argument\n", -1, {}},
        {"lens W", "Invalid argument\n", -1, {}},
        {"lens", "Expected one argument\n", -1, {}},
    });
}

TEST_F(DirectorSubcommands, CropIsCheckedAgainstPipelineLensWidthAndPosition)
{
    const std::string limits_w2 = "Invalid crop\nFor width 2, valid x is in [0, 0] and valid y is in [0, 0]\n";
    check({
        {"crop 0 w 0 0 2", "Setting crop W 0 0 2\n", 1, {"setCrop 0 W 0 0 2 nan"}},
        {"crop 0 c 0 0 1 5", "Setting crop C 0 0 1\n", 1, {"setCrop 0 C 0 0 1 5"}},
        {"crop 0 l 0.1 -0.2 1", "Setting crop L 0.1 -0.2 1\n", 1, {"setCrop 0 L 0.1 -0.2 1 nan"}},
        {"crop 0 w 0.1 0 2", limits_w2, -1, {}},
        // The tele lenses leave more room above and below.
        {"crop 0 c 0 0.3 1", "Setting crop C 0 0.3 1\n", 1, {"setCrop 0 C 0 0.3 1 nan"}},
        {"crop 0 w 0 0.3 1",
         "Invalid crop\nFor width 1, valid x is in [-0.5, 0.5] and valid y is in [-0.28125, 0.28125]\n",
         -1,
         {}},
        {"crop 1 c 0 0 1", "Dual pipeline not available\n", -1, {}},
        {"crop 2 c 0 0 1", "Invalid pipeline, must be 0 or 1\n", -1, {}},
        {"crop 0 c 0 0 0.5", "Invalid crop width, valid is [0.7610759493670886, 2]\n", -1, {}},
        {"crop 0 x 0 0 1", "Invalid lens: x\n", -1, {}},
        {"crop 0 c zero 0 1", "Invalid crop parameters\n", -1, {}},
        {"crop p c 0 0 1", "Invalid crop parameters\n", -1, {}},
        // A number is the whole word, in decimal, and finite.
        {"crop 0abc c 0 0 1", "Invalid crop parameters\n", -1, {}},
        {"crop 0x0 c 0 0 1", "Invalid crop parameters\n", -1, {}},
        {"crop 0 c 0x0.1 0 1", "Invalid crop parameters\n", -1, {}},
        {"crop 0 c 0 0 1.5zz", "Invalid crop parameters\n", -1, {}},
        {"crop 0 c 0 0 1 5deg", "Invalid crop parameters\n", -1, {}},
        {"crop 0 c 0 0 nan", "Invalid crop parameters\n", -1, {}},
        {"crop 0 c nan 0 1", "Invalid crop parameters\n", -1, {}},
        {"crop 0 c 0 0 1 inf", "Invalid crop parameters\n", -1, {}},
        {"crop 0 c 0 0", "Usage: director crop <pipeline> <lens> <x> <y> <w> (<r>)\n", -1, {}},
        {"crop 0 c 0 0 1 0 0", "Usage: director crop <pipeline> <lens> <x> <y> <w> (<r>)\n", -1, {}},
    });

    panel.dual = true;
    EXPECT_EQ(run("crop 1 r 0 0 1").calls, std::vector<std::string>{"setCrop 1 R 0 0 1 nan"});
}

TEST_F(DirectorSubcommands, RoiSetsOneSpeakingRegion)
{
    const Outcome set = run("roi 10 5 -10 -5 3");
    EXPECT_EQ(set.text, "Setting roi 10 5 -10 -5 3\n");
    EXPECT_EQ(set.result, 1);
    EXPECT_EQ(set.calls, std::vector<std::string>{"setRegionsOfInterest"});
    ASSERT_EQ(panel.regions.size(), 1u);
    const director::RegionOfInterest& r = panel.regions[0];
    EXPECT_EQ(r.getLabel(), "Label");
    EXPECT_EQ(r.getUserId(), "user0");
    EXPECT_TRUE(r.isSpeaking() && r.isFaceVisible() && r.isImportant());
    EXPECT_EQ(r.getId(), 0);
    EXPECT_FLOAT_EQ(r.topLeft().distance(), 3);
    EXPECT_FLOAT_EQ(r.bottomRight().distance(), 3);

    check({
        {"roi 10 5 -10 -5", "Usage: director roi  <tl_a> <tl_e> <br_a> <br_e> <d>\n", -1, {}},
        {"roi 10 5 -10 five 3", "Invalid roi parameters\n", -1, {}},
        {"roi 10 5 -10 -5 inf", "Invalid roi parameters\n", -1, {}},
        {"roi nan 5 -10 -5 3", "Invalid roi parameters\n", -1, {}},
    });
}

TEST_F(DirectorSubcommands, RecordAudioChecksChannelAndDuration)
{
    check({
        {"record-audio",
         "record audio chan=0 duration=5 sec\nAudio recording in progress (duration=5 sec, channel=A)\n",
         1,
         {"recordAudio 5 0"}},
        {"record-audio 2 10",
         "record audio chan=2 duration=10 sec\nAudio recording in progress (duration=10 sec, channel=2)\n",
         1,
         {"recordAudio 10 2"}},
        // A word that is not a number is refused, not read as the default.
        {"record-audio mic", "Invalid channel, must be 0-8  (0=all channels)\n", -1, {}},
        {"record-audio 2abc", "Invalid channel, must be 0-8  (0=all channels)\n", -1, {}},
        {"record-audio 0x2", "Invalid channel, must be 0-8  (0=all channels)\n", -1, {}},
        {"record-audio 2 ten", "Invalid duration, must be 1-60  (sec)\n", -1, {}},
        {"record-audio 2 10s", "Invalid duration, must be 1-60  (sec)\n", -1, {}},
        {"record-audio 2 010",
         "record audio chan=2 duration=10 sec\nAudio recording in progress (duration=10 sec, channel=2)\n",
         1,
         {"recordAudio 10 2"}},
        {"record-audio 9", "Invalid channel, must be 0-8  (0=all channels)\n", -1, {}},
        {"record-audio -1", "Invalid channel, must be 0-8  (0=all channels)\n", -1, {}},
        {"record-audio 99999999999999999999999", "Invalid channel, must be 0-8  (0=all channels)\n", -1, {}},
        {"record-audio 2 61", "Invalid duration, must be 1-60  (sec)\n", -1, {}},
        {"record-audio 2 0", "Invalid duration, must be 1-60  (sec)\n", -1, {}},
    });
}

TEST_F(DirectorSubcommands, ConfigAndPanoramaEstimateReadNumbers)
{
    check({
        {"config", "Current config: \ncfg\n", 1, {}},
        {"config reset", "Current config: \ncfg\n", 1, {"apply_config_parameter reset 0"}},
        {"config eeprom", "Loaded configuration from EEPROM: \ncfg\n", 1, {"load_eeprom_lens_calibration"}},
        {"config zoom 1.5", "Current config: \ncfg\n", 1, {"apply_config_parameter zoom 1.5"}},
        {"config R-azimuth -22.5", "Current config: \ncfg\n", 1, {"apply_config_parameter R-azimuth -22.5"}},
        // Words that are not wholly a finite decimal number never reach the
        // configuration.
        {"config zoom big", "Refused zoom big, the configuration is unchanged\n", -1, {}},
        {"config zoom inf", "Refused zoom inf, the configuration is unchanged\n", -1, {}},
        {"config W-azimuth 12abc", "Refused W-azimuth 12abc, the configuration is unchanged\n", -1, {}},
        {"config W-azimuth 1e", "Refused W-azimuth 1e, the configuration is unchanged\n", -1, {}},
        {"config W-azimuth 0x10", "Refused W-azimuth 0x10, the configuration is unchanged\n", -1, {}},
        {"config zoom", "Expected single argument to be reset.\n", -1, {}},
        {"config a b c", "Expected two arguments, reset or no arguments.\n", -1, {}},
        {"panorama-estimate 3.5", "", 1, {"estimate_panorama 3.5"}},
        {"panorama-estimate 0", "", 1, {"estimate_panorama 0"}},
        {"panorama-estimate 21", "Invalid argument. Must be within [0, 20]\n", -1, {}},
        {"panorama-estimate nan", "Invalid argument. Must be within [0, 20]\n", -1, {}},
        {"panorama-estimate abc", "Invalid argument. Must be within [0, 20]\n", -1, {}},
        {"panorama-estimate 3m", "Invalid argument. Must be within [0, 20]\n", -1, {}},
        {"panorama-estimate 0x3", "Invalid argument. Must be within [0, 20]\n", -1, {}},
        {"panorama-estimate", "Expected one argument\n", -1, {}},
    });

    panel.eeprom_ok = false;
    EXPECT_EQ(run("config eeprom"),
              (Outcome{"Failed to read lens configuration from EEPROM.\n", -1, {"load_eeprom_lens_calibration"}}));
}

// Every range the sub-commands take: both ends are taken, and the values just
// outside are refused with the range's own text and reach no panel operation.
TEST_F(DirectorSubcommands, EndsOfEachRangeAreTakenAndJustOutsideRefused)
{
    const std::string channel = "Invalid channel, must be 0-8  (0=all channels)\n";
    const std::string duration = "Invalid duration, must be 1-60  (sec)\n";
    const std::string distance = "Invalid argument. Must be within [0, 20]\n";
    const std::string width = "Invalid crop width, valid is [0.7610759493670886, 2]\n";
    const std::string pipeline = "Invalid pipeline, must be 0 or 1\n";
    const std::string position_w1 =
        "Invalid crop\nFor width 1, valid x is in [-0.5, 0.5] and valid y is in [-0.28125, 0.28125]\n";
    auto recording = [](int chan, int sec) {
        return fmt::format("record audio chan={} duration={} sec\nAudio recording in progress (duration={} sec, "
                           "channel={})\n",
                           chan, sec, sec, chan == 0 ? 'A' : static_cast<char>('0' + chan));
    };
    panel.dual = true;
    check({
        {"record-audio 0 1", recording(0, 1), 1, {"recordAudio 1 0"}},
        {"record-audio 8 60", recording(8, 60), 1, {"recordAudio 60 8"}},
        {"record-audio -1 5", channel, -1, {}},
        {"record-audio 9 5", channel, -1, {}},
        {"record-audio 1 0", duration, -1, {}},
        {"record-audio 1 61", duration, -1, {}},
        {"panorama-estimate 0", "", 1, {"estimate_panorama 0"}},
        {"panorama-estimate 20", "", 1, {"estimate_panorama 20"}},
        {"panorama-estimate -0.001", distance, -1, {}},
        {"panorama-estimate 20.001", distance, -1, {}},
        {"crop 0 w 0 0 1", "Setting crop W 0 0 1\n", 1, {"setCrop 0 W 0 0 1 nan"}},
        {"crop 1 w 0 0 1", "Setting crop W 0 0 1\n", 1, {"setCrop 1 W 0 0 1 nan"}},
        {"crop -1 w 0 0 1", pipeline, -1, {}},
        {"crop 2 w 0 0 1", pipeline, -1, {}},
        {"crop 0 w 0 0 0.7610759493670886",
         "Setting crop W 0 0 0.76\n",
         1,
         {fmt::format("setCrop 0 W 0 0 {} nan", 481.0f / 632.0f)}},
        {"crop 0 w 0 0 2", "Setting crop W 0 0 2\n", 1, {"setCrop 0 W 0 0 2 nan"}},
        {"crop 0 w 0 0 0.761", width, -1, {}},
        {"crop 0 w 0 0 2.001", width, -1, {}},
        {"crop 0 w -0.5 -0.28125 1", "Setting crop W -0.5 -0.28 1\n", 1, {"setCrop 0 W -0.5 -0.28125 1 nan"}},
        {"crop 0 w 0.5 0.28125 1", "Setting crop W 0.5 0.28 1\n", 1, {"setCrop 0 W 0.5 0.28125 1 nan"}},
        {"crop 0 w -0.501 0 1", position_w1, -1, {}},
        {"crop 0 w 0.501 0 1", position_w1, -1, {}},
        {"crop 0 w 0 -0.282 1", position_w1, -1, {}},
        {"crop 0 w 0 0.282 1", position_w1, -1, {}},
    });
}

// The console repeats none of the configuration's rules: it reports what the
// configuration did with the value.
TEST_F(DirectorSubcommands, ConfigReportsAValueTheConfigurationRefused)
{
    panel.config_takes = false;
    check({
        {"config W-hfov 150",
         "Refused W-hfov 150, the configuration is unchanged\n",
         -1,
         {"apply_config_parameter W-hfov 150"}},
        {"config reset", "Refused reset, the configuration is unchanged\n", -1, {"apply_config_parameter reset 0"}},
    });
}

} // namespace
