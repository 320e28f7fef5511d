// The director's side of the application's video control. The framer and
// the framing states only talk to the proxy, so the framing history, the
// metrics and the state logic see exactly what was sent.
#pragma once

#include "director/Framing.h"
#include "director/FramingHistory.h"
#include "director/VideoControl.h"

namespace director::detail {

class VideoControlProxy : public VideoControl {
public:
    explicit VideoControlProxy(VideoControl& target);

    // Recorded as current and in the history before the target sees it, so
    // a framing that the target refuses or throws on still counts as sent.
    void setFraming(Framing const& framing) override;
    void setSecondaryFraming(Framing const& framing) override;
    void setRegionsOfInterest(std::vector<RegionOfInterest> const& rois) override;
    bool isApplicable(Framing const& framing) override;
    Framing getStoredPosition() const override;

    FramingHistory& getFramingHistory() { return history_; }
    Framing getFraming() const { return current_; }
    Framing getSecondaryFraming() const { return secondary_; }

private:
    VideoControl& target_;
    FramingHistory history_;
    Framing current_ = Framing::UNDEFINED();
    Framing secondary_ = Framing::UNDEFINED();
};

} // namespace director::detail
