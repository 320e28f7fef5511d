/*
 * Turns script text into checked steps and plays them over the codec link. parse_script looks up
 * the first word of each line in the commands() table and lets arguments_fit judge the rest, so
 * the later conversions in send() can index and convert words without checking again. ScriptPlayer
 * then walks the steps from its timer: next() sends commands back to back until a wait re-arms the
 * timer, a quit ends the run or the steps run out. A command the link cannot take is noted and
 * passed over, not repeated.
 */
#include "codec_pairing/codec_script.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include <fmt/format.h>

namespace codecsim {

namespace {

// The argument shapes a command can have. Each one needs a case in arguments_fit, and what that
// case admits must match how send() or next() reads the words.
enum class Args { none, integer, flag, framing, name_value, number, word, offer, download, upload, wait };

// Maps each command to its argument shape; built once, on first use. A new command needs an entry
// here and a branch in send(), which otherwise returns false and has the step noted as not sent.
// "wait" and "quit" are handled in next() and never reach send().
const std::map<std::string, Args>& commands()
{
    static const std::map<std::string, Args> table{
        {"wait", Args::wait},
        {"start_tracking", Args::none},
        {"stop_tracking", Args::none},
        {"request_status", Args::none},
        {"standby_on", Args::none},
        {"standby_off", Args::none},
        {"selfview_on", Args::none},
        {"selfview_off", Args::none},
        {"panorama_on", Args::none},
        {"panorama_off", Args::none},
        {"start_background_mode", Args::none},
        {"start_background_mode_keep_framing", Args::none},
        {"request_platform_metrics", Args::none},
        {"request_voicefollow_metrics", Args::none},
        {"request_complete_metadata", Args::none},
        {"activate_panorama_framings", Args::none},
        {"clear_view_limits", Args::none},
        {"reboot", Args::none},
        {"start_diagnostics", Args::integer},
        {"set_call_state", Args::integer},
        {"set_system_led", Args::integer},
        {"set_call_led", Args::integer},
        {"set_main_source_status", Args::integer},
        {"set_korvane_variant", Args::integer},
        {"set_local_mute", Args::flag},
        {"set_closeup_enabled", Args::flag},
        {"set_far_end_vad", Args::flag},
        {"set_framing", Args::framing},
        {"set_config_parameter", Args::name_value},
        {"estimate_panorama", Args::number},
        {"create_snapshot", Args::word},
        {"check_upgrade", Args::offer},
        {"start_download", Args::download},
        {"pause_download", Args::none},
        {"resume_download", Args::none},
        {"start_install", Args::none},
        {"upload", Args::upload},
        {"quit", Args::none},
    };
    return table;
}

// True when the whole word converts: "1.5" passes, "1.5x" leaves `end` on the x and fails. An
// empty word needs its own test, because there `end` already points at the terminator. errno is
// cleared first since strtod sets it on a range error, as for 1e999, but does not reset it.
bool is_number(const std::string& word)
{
    char* end = nullptr;
    errno = 0;
    std::strtod(word.c_str(), &end);
    return !word.empty() && *end == '\0' && errno == 0;
}

bool is_integer(const std::string& word)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(word.c_str(), &end, 10);
    // The 32-bit bounds matter because integer() later narrows to int: 3000000000 fits a 64-bit
    // long but is refused here.
    return !word.empty() && *end == '\0' && errno == 0 && value >= INT32_MIN && value <= INT32_MAX;
}

bool arguments_fit(Args kind, const std::vector<std::string>& w)
{
    // Counts the arguments without the command itself. `w` must hold at least one word, or the
    // subtraction wraps; parse_script skips blank lines before calling.
    const size_t n = w.size() - 1;
    switch (kind) {
    case Args::none: return n == 0;
    case Args::integer: return n == 1 && is_integer(w[1]);
    case Args::flag: return n == 1 && (w[1] == "0" || w[1] == "1");
    case Args::framing:
        // The lens must be a single character because send() passes on just w[2][0].
        return n == 6 && (w[1] == "main" || w[1] == "second") && w[2].size() == 1 && is_number(w[3]) &&
               is_number(w[4]) && is_number(w[5]) && is_number(w[6]);
    case Args::name_value: return n == 2 && is_number(w[2]);
    case Args::number: return n == 1 && is_number(w[1]);
    case Args::word: return n == 1;
    case Args::offer: return n == 1 || n == 2;
    // A user name without a password, two arguments, is refused; send() fills both with empty
    // strings when just the URL is given.
    case Args::download: return n == 1 || n == 3;
    // A chunk size of 0 must not get through: the upload loop in send() advances by it and would
    // never end.
    case Args::upload: return (n == 1 || n == 2) && (n == 1 || (is_integer(w[2]) && std::stol(w[2]) > 0));
    case Args::wait: return n == 1 && is_number(w[1]) && std::strtod(w[1].c_str(), nullptr) >= 0;
    }
    return false;
}

float number(const std::string& word)
{
    return std::strtof(word.c_str(), nullptr);
}

int integer(const std::string& word)
{
    return static_cast<int>(std::strtol(word.c_str(), nullptr, 10));
}

// Rebuilds a command for the notes from its words, so comments are gone and runs of blanks become
// one space.
std::string joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const auto& w : words)
        text += (text.empty() ? "" : " ") + w;
    return text;
}

} // namespace

// Stops at the first bad line and drops the steps before it, so a script is played whole or not at
// all. `error` is not cleared on success, and a script of blank lines also gives no steps, so
// callers pass an empty string and test that rather than the result.
std::vector<ScriptStep> parse_script(const std::string& text, std::string& error)
{
    std::vector<ScriptStep> steps;
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // Without a '#', find gives npos and the whole line stays. A '#' inside a word cuts too:
        // "create_snapshot a#b" becomes "create_snapshot a".
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        ScriptStep step;
        step.line = number;
        for (std::string w; words >> w;)
            step.words.push_back(w);
        if (step.words.empty())
            continue;
        const auto found = commands().find(step.words[0]);
        if (found == commands().end()) {
            error = fmt::format("line {}: unknown command '{}'", number, step.words[0]);
            return {};
        }
        if (!arguments_fit(found->second, step.words)) {
            error = fmt::format("line {}: wrong arguments for '{}'", number, step.words[0]);
            return {};
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

// Keeps a reference to `link`, which must outlive the player. The timer callbacks capture `this`,
// so the player has to stay where it was built.
ScriptPlayer::ScriptPlayer(socklib::Listener& reactor, CodecLink& link, std::vector<ScriptStep> steps, Note note,
                           std::function<void(bool quit)> done)
    : link_(link), steps_(std::move(steps)), note_(std::move(note)), done_(std::move(done)), timer_(reactor)
{
}

void ScriptPlayer::start()
{
    // A second call does nothing, so the caller may call this for every new session without the
    // script starting over.
    if (started_)
        return;
    started_ = true;
    timer_.arm(0, [this] { next(); });
}

void ScriptPlayer::next()
{
    while (position_ < steps_.size()) {
        // The position moves on before the step is handled, so when a wait ends, next() resumes
        // with the step after it.
        const ScriptStep& step = steps_[position_++];
        if (step.words[0] == "wait") {
            const double seconds = std::strtod(step.words[1].c_str(), nullptr);
            // Seconds become whole milliseconds by rounding: "wait 1.5" arms 1500. Returning here
            // hands control back to the reactor while the pause runs.
            timer_.arm(static_cast<unsigned>(std::lround(seconds * 1000)), [this] { next(); });
            return;
        }
        if (step.words[0] == "quit") {
            note_("script: quit");
            done_(true);
            return;
        }
        if (send(step))
            note_("sent " + joined(step.words));
        else
            note_(fmt::format("not sent (line {}): {}", step.line, joined(step.words)));
    }
    done_(false);
}

bool ScriptPlayer::send(const ScriptStep& step)
{
    const std::vector<std::string>& w = step.words;
    const std::string& c = w[0];
    if (c == "check_upgrade" || c == "start_download" || c == "pause_download" || c == "resume_download" ||
        c == "start_install" || c == "upload") {
        // The stub is fetched anew for each command, since the session may have gone or changed
        // during a wait.
        auto updater = link_.updater();
        if (!updater)
            return false;
        if (c == "check_upgrade") {
            std::vector<Velka::SoftwareInfo> offer{{"version", w[1]}};
            if (w.size() > 2)
                offer.push_back({"targets", w[2]});
            updater->check_upgrade(offer);
        } else if (c == "start_download") {
            updater->start_download(w[1], w.size() > 2 ? w[2] : "", w.size() > 3 ? w[3] : "", "", "");
        } else if (c == "pause_download") {
            updater->pause_download("codec");
        } else if (c == "resume_download") {
            updater->resume_download("codec");
        } else if (c == "start_install") {
            updater->start_install("codec");
        } else {
            // What remains of the six names is "upload". The file is opened before start_upload,
            // so an unreadable one sends nothing.
            std::ifstream file(w[1], std::ios::binary);
            if (!file)
                return false;
            const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            const size_t chunk = w.size() > 2 ? static_cast<size_t>(std::stol(w[2])) : 64 * 1024;
            updater->start_upload(1, w[1], static_cast<int>(bytes.size()));
            int id = 0;
            // substr shortens the last chunk to what is left. With the default 65536, a file of
            // 150000 bytes goes out as ids 0, 1 and 2, the last with 18928 bytes; an empty file
            // sends no chunk between start and end.
            for (size_t offset = 0; offset < bytes.size(); offset += chunk)
                updater->upload_chunk(id++, bytes.substr(offset, chunk));
            updater->end_upload(1, w[1]);
        }
        return true;
    }
    auto camera = link_.controller();
    if (!camera)
        return false;
    if (c == "start_tracking")
        camera->start_tracking();
    else if (c == "stop_tracking")
        camera->stop_tracking();
    else if (c == "request_status")
        camera->request_status();
    else if (c == "standby_on")
        camera->standby_on();
    else if (c == "standby_off")
        camera->standby_off();
    else if (c == "selfview_on")
        camera->selfview_on();
    else if (c == "selfview_off")
        camera->selfview_off();
    else if (c == "panorama_on")
        camera->panorama_on();
    else if (c == "panorama_off")
        camera->panorama_off();
    else if (c == "start_background_mode")
        camera->start_background_mode();
    else if (c == "start_background_mode_keep_framing")
        camera->start_background_mode_keep_framing();
    else if (c == "request_platform_metrics")
        camera->request_platform_metrics();
    else if (c == "request_voicefollow_metrics")
        camera->request_voicefollow_metrics();
    else if (c == "request_complete_metadata")
        camera->request_complete_metadata();
    else if (c == "activate_panorama_framings")
        camera->activate_panorama_framings();
    else if (c == "clear_view_limits")
        camera->clear_view_limits();
    else if (c == "reboot")
        camera->reboot();
    else if (c == "start_diagnostics")
        camera->start_diagnostics(static_cast<Velka::DiagnosticMode>(integer(w[1])));
    else if (c == "set_call_state")
        camera->set_call_state(static_cast<Velka::CallState>(integer(w[1])));
    else if (c == "set_system_led")
        camera->set_system_led(integer(w[1]));
    else if (c == "set_call_led")
        camera->set_call_led(static_cast<Velka::CameraCallLedState>(integer(w[1])));
    else if (c == "set_main_source_status")
        camera->set_main_source_status(static_cast<Velka::MainSourceStatus>(integer(w[1])));
    else if (c == "set_korvane_variant")
        camera->set_korvane_variant(integer(w[1]));
    else if (c == "set_local_mute")
        camera->set_local_mute(w[1] == "1");
    else if (c == "set_closeup_enabled")
        camera->set_closeup_enabled(w[1] == "1");
    else if (c == "set_far_end_vad")
        camera->set_far_end_vad(w[1] == "1");
    else if (c == "set_framing")
        camera->set_framing(w[1] == "main" ? Velka::CameraPipeline::main : Velka::CameraPipeline::second,
                            Velka::Framing{w[2][0], number(w[3]), number(w[4]), number(w[5]), number(w[6])});
    else if (c == "set_config_parameter")
        camera->set_config_parameter(w[1], number(w[2]));
    else if (c == "estimate_panorama")
        camera->estimate_panorama(number(w[1]));
    else if (c == "create_snapshot")
        camera->create_snapshot(w[1]);
    else
        return false;
    // True means that a stub was there and the call was made, not that the camera carried it out.
    return true;
}

} // namespace codecsim
