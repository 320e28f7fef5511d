// The application's name labels, updated once per director tick. Labels are
// recomputed at most every 500 ms and painted only when they change; in a
// call that has lasted a minute only the current speaker keeps a label, for
// 20 seconds.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "director/Framing.h"
#include "director/NameLabel.h"
#include "director/NameLabelConfig.h"
#include "director/NameLabelGenerator.h"
#include "director/RegionOfInterest.h"

namespace director {

class SystemState;

class NameLabelPainter {
public:
    using time_point = std::chrono::steady_clock::time_point;

    enum Mode : int {
        TimeOutInCalls = 0,
        NeverTimeOut = 1,
    };

    explicit NameLabelPainter(NameLabelConfig const& config);
    virtual ~NameLabelPainter() = default;

    // Shows the labels; an empty list takes them all off the picture.
    virtual void paint(std::vector<NameLabel> const& labels) = 0;

    // Both take the labels off the picture at once.
    void set_enabled(bool enabled);
    void set_framing(Framing const& framing);
    void set_mode(Mode mode) { mode_ = mode; }
    void set_max_labels(unsigned count) { maxLabels_ = count; }
    void clear();
    bool is_cleared() const { return painted_.empty(); }

    // `now` is the scheduler's time of the tick.
    void update(std::vector<RegionOfInterest> const& rois, SystemState const& state, time_point now);

    bool needs_update(std::vector<RegionOfInterest> const& rois, time_point now) const;
    void update_current_speaker(std::string const& userId, time_point now);
    void remove_timed_out(std::vector<RegionOfInterest>& rois, std::chrono::seconds callDuration, time_point now) const;
    bool is_timed_out(RegionOfInterest const& roi, std::chrono::seconds callDuration, time_point now) const;
    void paint_and_store(std::vector<NameLabel> const& labels);

private:
    Framing framing_ = Framing::UNDEFINED();
    NameLabelGenerator generator_;
    bool enabled_ = false;
    std::string currentSpeaker_;
    // The minimum while nobody speaks.
    time_point currentSpeakerSince_ = time_point::min();
    std::vector<NameLabel> painted_;
    time_point lastUpdate_{};
    Mode mode_ = TimeOutInCalls;
    unsigned maxLabels_ = 4;
};

} // namespace director
