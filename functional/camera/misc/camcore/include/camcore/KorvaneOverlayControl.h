// Whether the image pipeline shows the overlay at all, and whether the
// status bar tells the person in front of the screen why the camera does not
// work with the codec. Every event updates its state and then sets the
// overlay mode and the status bar from it; the direct switches bypass the
// state. Reactor thread only.
#pragma once

class KorvaneOverlayControl {
public:
    KorvaneOverlayControl() = default;

    void pairing_up();
    void pairing_down();
    void software_incompatible();
    void hardware_incompatible();
    void hardware_compatible();
    // A repeated call changes nothing and updates nothing.
    void director_diagnostics_on();
    void director_diagnostics_off();
    // Hides the status bar for the rest of the process.
    void software_install_started();
    void update();

    void enable_overlay();
    void disable_overlay();
    void show_status_bar();
    void hide_status_bar();

    bool is_pairing_up() const { return pairing_up_; }
    bool an_error_has_occured() const;
    // The status bar's message number: 3, 2, 1 by severity, 0 for none.
    unsigned current_message() const;
    bool should_show_status_bar() const;
    bool should_enable_overlay() const;

private:
    bool pairing_up_ = false;
    bool director_diagnostics_ = false;
    bool software_compatible_ = false;
    bool hardware_compatible_ = true;
    bool install_started_ = false;
};
