#include "camcore/ConsoleHooks.h"

#include "kvshell/image_commands.h"
#include "kvshell/session.h"
#include "nr/nr.h"
#include "osd_manager/statusbar.h"

namespace {

// The noise-reduction module takes console calls on any thread: it posts
// what the frame loop reads to the event loop itself.
class NoiseReductionConsole : public kvshell::NoiseReductionConsole {
public:
    bool has_controller(int ipp) override { return nr_controller_get_object(ipp) != nullptr; }
    void dump(int ipp, console_output* channel) override
    {
        if (nr_controller* controller = nr_controller_get_object(ipp))
            nr_dump_config(controller, channel);
    }
    void set_refocus(int ipp, bool on) override
    {
        if (nr_controller* controller = nr_controller_get_object(ipp))
            nr_set_refocus_enable(controller, on ? 1 : 0);
    }
    int set_modifier(int ipp, unsigned row, unsigned step, float value) override
    {
        nr_controller* controller = nr_controller_get_object(ipp);
        return controller ? nr_set_modifier(controller, row, step, value) : -1;
    }
    void set_enabled(int ipp, bool on) override
    {
        nr_controller* controller = nr_controller_get_object(ipp);
        if (!controller)
            return;
        if (on)
            nr_enable(controller);
        else
            nr_disable(controller);
    }
};

NoiseReductionConsole noise_reduction_console;

void show_statusbar(kvshell::StatusbarPart part, bool show)
{
    const int on = show ? 1 : 0;
    switch (part) {
    case kvshell::StatusbarPart::All: statusbar_visibility(on); break;
    case kvshell::StatusbarPart::Main: statusbar_visibility_main(on); break;
    case kvshell::StatusbarPart::Fpga: statusbar_visibility_fpga(on); break;
    case kvshell::StatusbarPart::Sgi: statusbar_visibility_sgi(on); break;
    case kvshell::StatusbarPart::Paired: statusbar_visibility_paired(on); break;
    }
}

} // namespace

void camcore_install_console_hooks()
{
    kvshell::ImageCommandHooks hooks;
    hooks.is_authorized = [](void* session, unsigned required) {
        return session_is_authorized(static_cast<const kvshell_session*>(session), required) != 0;
    };
    hooks.statusbar = show_statusbar;
    hooks.noise_reduction = &noise_reduction_console;
    kvshell::image_commands_set_hooks(std::move(hooks));
}
