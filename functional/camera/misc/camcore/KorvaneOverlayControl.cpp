#include "camcore/KorvaneOverlayControl.h"

#include "ipp/ipp.h"
#include "osd_manager/statusbar.h"
#include "wb_korvane/wb_korvane.h"

void KorvaneOverlayControl::pairing_up()
{
    pairing_up_ = true;
    software_compatible_ = true;
    update();
}

void KorvaneOverlayControl::pairing_down()
{
    pairing_up_ = false;
    software_compatible_ = true;
    hardware_compatible_ = true;
    update();
}

void KorvaneOverlayControl::software_incompatible()
{
    software_compatible_ = false;
    update();
}

void KorvaneOverlayControl::hardware_incompatible()
{
    hardware_compatible_ = false;
    update();
}

void KorvaneOverlayControl::hardware_compatible()
{
    hardware_compatible_ = true;
    update();
}

void KorvaneOverlayControl::director_diagnostics_on()
{
    if (director_diagnostics_)
        return;
    director_diagnostics_ = true;
    update();
}

void KorvaneOverlayControl::director_diagnostics_off()
{
    if (!director_diagnostics_)
        return;
    director_diagnostics_ = false;
    update();
}

void KorvaneOverlayControl::software_install_started()
{
    install_started_ = true;
    update();
}

void KorvaneOverlayControl::update()
{
    set_overlay_mode(should_enable_overlay() ? 1 : 0);
    if (should_show_status_bar()) {
        statusbar_set_message(current_message());
        statusbar_visibility(1);
    } else {
        // A hidden bar keeps its last message.
        statusbar_visibility(0);
    }
}

void KorvaneOverlayControl::enable_overlay()
{
    set_overlay_mode(1);
}

void KorvaneOverlayControl::disable_overlay()
{
    set_overlay_mode(0);
}

void KorvaneOverlayControl::show_status_bar()
{
    statusbar_visibility(1);
}

void KorvaneOverlayControl::hide_status_bar()
{
    statusbar_visibility(0);
}

bool KorvaneOverlayControl::an_error_has_occured() const
{
    return !pairing_up_ || !software_compatible_ || !hardware_compatible_;
}

unsigned KorvaneOverlayControl::current_message() const
{
    if (!hardware_compatible_)
        return 3;
    if (!software_compatible_)
        return 2;
    if (!pairing_up_)
        return 1;
    return 0;
}

bool KorvaneOverlayControl::should_show_status_bar() const
{
    return !director_diagnostics_ && an_error_has_occured() && !install_started_;
}

bool KorvaneOverlayControl::should_enable_overlay() const
{
    return director_diagnostics_ || wb_korvane_is_diagnostics_on() || (an_error_has_occured() && !install_started_);
}
