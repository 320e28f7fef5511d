// A video switch whose codec follows a selection after a delay on the
// scheduler's clock, or never when told to hang.
#pragma once

#include <chrono>

#include "director/Scheduler.h"
#include "director/VideoSwitch.h"

namespace director::testing {

class SimulatedVideoSwitch : public VideoSwitch {
public:
    explicit SimulatedVideoSwitch(Scheduler& scheduler) : scheduler_(scheduler) {}

    void selectRightCamera() override { select('R'); }
    void selectLeftCamera() override { select('L'); }
    bool leftCameraSelected() override { return shown_ == 'L'; }
    bool rightCameraSelected() override { return shown_ == 'R'; }

    std::chrono::milliseconds codecDelay{300};
    bool codecHangs = false;
    unsigned selections = 0;

private:
    void select(char camera)
    {
        ++selections;
        shown_ = 0;
        unsigned const selection = selections;
        if (codecHangs)
            return;
        scheduler_.schedule(
            [this, camera, selection] {
                if (selection == selections)
                    shown_ = camera;
            },
            codecDelay);
    }

    Scheduler& scheduler_;
    char shown_ = 0;
};

} // namespace director::testing
