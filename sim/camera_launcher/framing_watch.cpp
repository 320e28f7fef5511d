/*
 * Compares successive crop readings and reports a new framing once it has stood still for the
 * settling time, so sample() must keep being called while nothing changes.
 */
#include "camera_launcher/framing_watch.h"

namespace camera_launcher {

FramingWatch::FramingWatch(double settle_seconds) : settle_(settle_seconds) {}

std::optional<FramingChange> FramingWatch::sample(double t, const board::Board::Crop& crop)
{
    if (!last_) {
        last_ = crop;
        last_move_ = t;
        started_ = t;
    } else if (!(*last_ == crop)) {
        if (settled_ && *last_ == *settled_) {
            started_ = t;
            steps_ = 0;
        }
        ++steps_;
        last_ = crop;
        last_move_ = t;
    }
    if (settled_ && *settled_ == crop) {
        // Back on the framing it had: nothing changed for a viewer.
        steps_ = 0;
        return std::nullopt;
    }
    if (t - last_move_ < settle_)
        return std::nullopt;
    FramingChange change;
    change.started = started_;
    change.reached = last_move_;
    change.settled = t;
    change.crop = crop;
    change.first = !settled_;
    // steps_ counts crop changes since the settled framing was left: A to C is a cut, A to B to C
    // a move.
    change.cut = !change.first && steps_ == 1;
    settled_ = crop;
    steps_ = 0;
    return change;
}

} // namespace camera_launcher
