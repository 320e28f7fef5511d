// Measures in the running camera how far the left and right tele lenses
// stand off the centre lens in focus steps, for the panorama mode in which
// they follow it. It freezes exposure, lets the three tele sensors read out
// the same rows, steps image control's offset calculator on the event loop's
// scheduler, stores the result and applies the offsets the stored samples
// agree on. Used once; the owner learns of the end only through `done`.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "director/Scheduler.h"
#include "logging/logger.h"

class FocusOffsetCalculator;

class FocusOffsetCalibrator {
public:
    // Starts measuring at once. `done` runs from a scheduler event after
    // the calibration finished; it must not be empty.
    FocusOffsetCalibrator(char lens, director::Scheduler& scheduler, std::function<void()> done);
    // Before completion, leaves exposure mode and windows as they are and
    // takes back the pending event.
    ~FocusOffsetCalibrator();
    FocusOffsetCalibrator(FocusOffsetCalibrator const&) = delete;
    FocusOffsetCalibrator& operator=(FocusOffsetCalibrator const&) = delete;

private:
    void start();
    void step();
    void finish();
    void saveVWinPos();
    void alignVWinPos();
    void loadVWinPos();
    void later(std::function<void()> const& action, std::chrono::nanoseconds delay);

    int savedExposureMode = 0;
    std::map<char, int> savedVWinPos;
    char lens;
    director::Scheduler& scheduler;
    std::function<void()> done;
    FocusOffsetCalculator* calculator;
    logging::Logger& logger;
    std::unique_ptr<director::Token> pending;
};
