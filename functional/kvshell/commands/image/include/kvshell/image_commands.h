// The console's image and hardware commands: focus, exposure, white balance,
// light frequency and the pipeline ramp, the hardware report and the driver
// commands (defect pixels, noise reduction, status bar, frame rate, LEDs).
//
// Each is a console command function: `arg->arg` is the console session the
// command runs for, and the command runs on that session's console task.
// Image control's procedural modules that hold their own lock (focus,
// exposure, light-frequency detection) and the drivers are called directly;
// white balance, which the frame loop steps without a lock, and everything
// that belongs to a service of the event loop are changed on the event-loop
// thread through `ImageCommandHooks::post`.
#pragma once

#include <chrono>
#include <functional>

#include "cmdhandler/cmdhandler.h"

struct console_output;

extern "C" {

int com_focus(const command_arg* arg);
int com_exposure(const command_arg* arg);
int com_white_balance(const command_arg* arg);
int com_lfd_command(const command_arg* arg);
int com_ramp(const command_arg* arg);
int com_camera_status(const command_arg* arg);
int com_hardware(const command_arg* arg);
int com_defpix(const command_arg* arg);
int com_nr_command(const command_arg* arg);
int com_statusbar(const command_arg* arg);
int com_videoformat(const command_arg* arg);
int com_sysLed(const command_arg* arg);
}

namespace kvshell {

// The role that destructive commands require (defect-pixel save and load, a
// statistics dump to a named file): administrator.
constexpr unsigned ADMIN_ROLE = 0x02;

// The noise-reduction controllers of the image pipelines, as the console
// inspects and tunes them. Calls come from a console task; an implementation
// over controllers that the frame loop updates runs them there.
class NoiseReductionConsole {
public:
    virtual ~NoiseReductionConsole() = default;
    // Whether pipeline `ipp` has a controller.
    virtual bool has_controller(int ipp) = 0;
    // The controller's state and settings as text.
    virtual void dump(int ipp, console_output* channel) = 0;
    virtual void set_refocus(int ipp, bool on) = 0;
    // Modifier of setting `row` at gain step `step`; 0, or -1 when the
    // controller refuses the row or step.
    virtual int set_modifier(int ipp, unsigned row, unsigned step, float value) = 0;
    virtual void set_enabled(int ipp, bool on) = 0;
};

enum class StatusbarPart { All, Main, Fpga, Sgi, Paired };

// What the commands reach outside the drivers and image control, set once at
// start-up before any console session exists.
struct ImageCommandHooks {
    // Whether the user of a shell session (what com_getSession gives) holds
    // a role of `required`. Unset: only sessions without a shell session
    // (the program itself) pass.
    std::function<bool(void* shell_session, unsigned required)> is_authorized;
    // Runs a job on the event-loop thread, later. Unset: RemoteInvoker.
    std::function<void(std::function<void()>)> post;
    // How long a command waits for a job it needs the answer of.
    std::chrono::milliseconds event_loop_timeout{5000};
    // Starts the pipeline-0 ramp with the modes of the three axes (0 up, 1
    // down, 2 hold), from the event-loop thread. Unset: the pipeline
    // driver's ramp, posted.
    std::function<void(int xmode, int ymode, int zmode)> ramp;
    // Shows or hides status-bar parts. Unset: the status bar is left alone.
    std::function<void(StatusbarPart part, bool show)> statusbar;
    // Unset: no pipeline has a controller.
    NoiseReductionConsole* noise_reduction = nullptr;
};

// Also opens the commands' waits again after a release.
void image_commands_set_hooks(ImageCommandHooks hooks);
// Once the event loop has ended: a command that waits for it, or pauses
// between the steps of a long run, gives up at once, and later ones do not
// wait, so that the console can stop while a command runs.
void image_commands_release();

} // namespace kvshell
