#include "camcore/RoiHistory.h"

#include <algorithm>
#include <set>

namespace {

struct Extremes {
    float min;
    float max;
    void take(float v)
    {
        min = std::min(min, v);
        max = std::max(max, v);
    }
};

// Only the values matter, so which of equal values is kept does not; a NaN
// first value stays and fails every rule below.
Extremes start(float v)
{
    return {v, v};
}

} // namespace

director::SensorArea const& RoiHistory::Entry::on(director::CameraTraits const& camera) const
{
    if (!area || projectedFor != &camera || projectedForId != camera.cameraId()) {
        area = roi.toSensorArea(camera);
        projectedFor = &camera;
        projectedForId = camera.cameraId();
    }
    return *area;
}

RoiHistory::RoiHistory(unsigned maxLength)
    : maxLength(maxLength), distanceRatio(0.9f), widthRatio(0.8f), heightRatio(0.8f)
{
}

void RoiHistory::update(std::vector<director::RegionOfInterest> const& rois)
{
    std::set<int> reported;
    for (director::RegionOfInterest const& roi : rois) {
        reported.insert(roi.getId());
        std::deque<Entry>& list = histories[roi.getId()];
        list.push_back(Entry{roi, nullptr, 0, std::nullopt});
        if (list.size() > maxLength)
            list.pop_front();
    }
    std::erase_if(histories, [&](auto const& entry) { return !reported.contains(entry.first); });
}

bool RoiHistory::isRoiStable(int id, director::CameraTraits const& camera) const
{
    const auto found = histories.find(id);
    if (found == histories.end() || found->second.size() < maxLength || found->second.empty())
        return false;
    std::deque<Entry> const& list = found->second;

    director::SensorArea const& first = list.front().on(camera);
    Extremes distance = start(list.front().roi.distance());
    Extremes cx = start(first.centerX());
    Extremes cy = start(first.centerY());
    Extremes width = start(first.width());
    Extremes height = start(first.height());
    for (Entry const& entry : list) {
        director::SensorArea const& area = entry.on(camera);
        distance.take(entry.roi.distance());
        cx.take(area.centerX());
        cy.take(area.centerY());
        width.take(area.width());
        height.take(area.height());
    }

    if (!(distance.min / distance.max > distanceRatio))
        return false;
    if (width.min != 0.0f && width.max != 0.0f && !(width.min / width.max > widthRatio))
        return false;
    if (height.min != 0.0f && height.max != 0.0f && !(height.min / height.max > heightRatio))
        return false;
    if (!(cx.max - width.max <= cx.min))
        return false;
    if (!(cy.max - height.max <= cy.min))
        return false;
    return true;
}
