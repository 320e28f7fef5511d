#include "director/VideoControlProxy.h"

#include "director/Participant.h"

namespace director::detail {

VideoControlProxy::VideoControlProxy(VideoControl& target) : target_(target) {}

void VideoControlProxy::setFraming(Framing const& framing)
{
    current_ = framing;
    history_.storeFraming(framing, Participant::INVALID());
    target_.setFraming(framing);
}

void VideoControlProxy::setSecondaryFraming(Framing const& framing)
{
    secondary_ = framing;
    target_.setSecondaryFraming(framing);
}

void VideoControlProxy::setRegionsOfInterest(std::vector<RegionOfInterest> const& rois)
{
    target_.setRegionsOfInterest(rois);
}

bool VideoControlProxy::isApplicable(Framing const& framing)
{
    return target_.isApplicable(framing);
}

Framing VideoControlProxy::getStoredPosition() const
{
    return target_.getStoredPosition();
}

} // namespace director::detail
