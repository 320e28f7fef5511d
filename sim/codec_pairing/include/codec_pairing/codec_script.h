// Codec commands from a script file, played over the codec link in order.
// One command a line, words separated by blanks, '#' starts a comment:
//
//   wait SECONDS                 pause before the next line
//   start_tracking, stop_tracking, request_status, standby_on, standby_off,
//   selfview_on, selfview_off, panorama_on, panorama_off,
//   start_background_mode, start_background_mode_keep_framing,
//   request_platform_metrics, request_voicefollow_metrics,
//   request_complete_metadata, activate_panorama_framings,
//   clear_view_limits, reboot  (no arguments)
//   start_diagnostics MODE, set_call_state N, set_system_led N,
//   set_call_led N, set_main_source_status N, set_korvane_variant N
//   set_local_mute 0|1, set_closeup_enabled 0|1, set_far_end_vad 0|1
//   set_framing main|second LENS PAN TILT HFOV ROLL
//   set_config_parameter NAME VALUE
//   estimate_panorama DISTANCE
//   create_snapshot NAME
//   check_upgrade VERSION [TARGETS]
//   start_download URL [USER PASSWORD]
//   pause_download, resume_download, start_install
//   upload FILE [CHUNK_BYTES]    start_upload, the file in chunks, end_upload
//   quit                         end the stand-in
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "codec_pairing/codec_link.h"
#include "reactor/OneShotTimer.h"

namespace codecsim {

struct ScriptStep {
    int line = 0;
    std::vector<std::string> words;
};

// The steps of a script; on a line that is not a known command with the
// right arguments, `error` names the line and nothing is returned.
std::vector<ScriptStep> parse_script(const std::string& text, std::string& error);

class ScriptPlayer {
public:
    using Note = std::function<void(const std::string&)>;

    // `note` receives one line per command sent or skipped; `done` runs once
    // when the script has ended, with true when it ended by "quit".
    ScriptPlayer(socklib::Listener& reactor, CodecLink& link, std::vector<ScriptStep> steps, Note note,
                 std::function<void(bool quit)> done);

    void start();

private:
    void next();
    // False when the command could not be sent.
    bool send(const ScriptStep& step);

    CodecLink& link_;
    std::vector<ScriptStep> steps_;
    size_t position_ = 0;
    Note note_;
    std::function<void(bool)> done_;
    velka::OneShotTimer timer_;
    bool started_ = false;
};

} // namespace codecsim
