// The director's only output, implemented by the application: each framing
// becomes a crop of the image pipeline, and the tracked people arrive every
// tick.
#pragma once

#include <vector>

#include "director/Framing.h"
#include "director/RegionOfInterest.h"

namespace director {

class VideoControl {
public:
    virtual ~VideoControl() = default;
    virtual void setFraming(Framing const& framing) = 0;
    virtual void setRegionsOfInterest(std::vector<RegionOfInterest> const& rois) = 0;
    virtual bool isApplicable(Framing const&) { return true; }
    virtual Framing getStoredPosition() const { return Framing::UNDEFINED(); }
    // No default: dropping the panorama modes' second framing unseen would
    // leave that output showing a stale picture.
    virtual void setSecondaryFraming(Framing const& framing) = 0;
};

} // namespace director
