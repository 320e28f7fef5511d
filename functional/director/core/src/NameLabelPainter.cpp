#include "director/NameLabelPainter.h"

#include <algorithm>

#include "director/CameraTraits.h"
#include "director/SystemState.h"

namespace director {

namespace {

using namespace std::chrono_literals;

constexpr auto minUpdateInterval = 500ms;
constexpr int maxTicksWithoutFace = 120;
constexpr auto callAgeForTimeOuts = 60s;
constexpr auto speakerLabelTime = 20s;

} // namespace

NameLabelPainter::NameLabelPainter(NameLabelConfig const& config) : generator_(config) {}

void NameLabelPainter::set_enabled(bool enabled)
{
    enabled_ = enabled;
    clear();
}

void NameLabelPainter::set_framing(Framing const& framing)
{
    framing_ = framing;
    clear();
}

void NameLabelPainter::clear()
{
    generator_.clear_labels();
    if (!painted_.empty()) {
        paint({});
        painted_.clear();
    }
}

bool NameLabelPainter::needs_update(std::vector<RegionOfInterest> const& rois, time_point now) const
{
    return (!painted_.empty() || !rois.empty()) && now - lastUpdate_ >= minUpdateInterval;
}

void NameLabelPainter::update_current_speaker(std::string const& userId, time_point now)
{
    if (userId == currentSpeaker_)
        return;
    currentSpeaker_ = userId;
    currentSpeakerSince_ = userId.empty() ? time_point::min() : now;
}

bool NameLabelPainter::is_timed_out(RegionOfInterest const& roi, std::chrono::seconds callDuration,
                                    time_point now) const
{
    if (mode_ == NeverTimeOut || callDuration < callAgeForTimeOuts)
        return false;
    if (roi.getUserId() != currentSpeaker_)
        return true;
    return currentSpeakerSince_ == time_point::min() || now - currentSpeakerSince_ > speakerLabelTime;
}

void NameLabelPainter::remove_timed_out(std::vector<RegionOfInterest>& rois, std::chrono::seconds callDuration,
                                        time_point now) const
{
    std::erase_if(rois, [&](RegionOfInterest const& roi) { return is_timed_out(roi, callDuration, now); });
}

void NameLabelPainter::paint_and_store(std::vector<NameLabel> const& labels)
{
    paint(labels);
    painted_ = labels;
}

void NameLabelPainter::update(std::vector<RegionOfInterest> const& rois, SystemState const& state, time_point now)
{
    if (!framing_.isValid() || !enabled_)
        return;
    if (!needs_update(rois, now))
        return;

    auto const speaker =
        std::find_if(rois.begin(), rois.end(), [](RegionOfInterest const& r) { return r.isSpeaking(); });
    update_current_speaker(speaker == rois.end() ? std::string() : speaker->getUserId(), now);

    std::vector<RegionOfInterest> shown = rois;
    std::erase_if(shown, [](RegionOfInterest const& r) { return r.getTicksSinceFacedetect() > maxTicksWithoutFace; });
    // A crowded picture shows only the speaker's label.
    Crop const crop = framing_.toCrop();
    CameraTraits const& camera = framing_.getCameraTraits();
    auto const inside = std::count_if(shown.begin(), shown.end(), [&](RegionOfInterest const& r) {
        return crop.contains(r.toSensorArea(camera), 0.0f);
    });
    if (inside > static_cast<long>(maxLabels_))
        std::erase_if(shown, [&](RegionOfInterest const& r) { return r.getUserId() != currentSpeaker_; });
    std::erase_if(shown, [](RegionOfInterest const& r) { return r.getLabel().empty(); });
    if (state.getCallState() == CallState::Connected)
        remove_timed_out(shown, state.getCallDuration(), now);

    generator_.update(shown, framing_);
    std::vector<NameLabel> const labels = generator_.get_labels();
    if (labels != painted_)
        paint_and_store(labels);
    lastUpdate_ = now;
}

} // namespace director
