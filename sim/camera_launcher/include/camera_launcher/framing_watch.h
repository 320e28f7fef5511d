// Framing changes as a person watching the output sees them, read from the
// crop registers of pipeline 0: a change starts when the crop leaves the
// framing it settled on and ends once it has stood still for the settling
// time. A change that reached its new crop in one sample is a cut; one that
// passed through crops on the way is a move.
#pragma once

#include <optional>

#include "board/board.h"

namespace camera_launcher {

struct FramingChange {
    // Seconds: when the crop started to change, when it first showed the
    // crop it settled on, and when it had settled.
    double started = 0;
    double reached = 0;
    double settled = 0;
    board::Board::Crop crop;
    bool cut = false;
    // The first framing the crop settled on.
    bool first = false;
};

class FramingWatch {
public:
    explicit FramingWatch(double settle_seconds);

    // The crop registers as read at `t` seconds, in increasing time; a
    // change once the crop has settled on a new framing.
    std::optional<FramingChange> sample(double t, const board::Board::Crop& crop);

private:
    double settle_;
    std::optional<board::Board::Crop> settled_;
    std::optional<board::Board::Crop> last_;
    double last_move_ = 0;
    double started_ = 0;
    int steps_ = 0;
};

} // namespace camera_launcher
