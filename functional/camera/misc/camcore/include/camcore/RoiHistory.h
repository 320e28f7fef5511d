// The last regions of interest the director reported for each person, and
// whether a person has stood still long enough for the focuser to take a new
// focus region for them: a walking person or a jittering detection must not
// make the lenses refocus.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "director/CameraTraits.h"
#include "director/RegionOfInterest.h"

class RoiHistory {
public:
    explicit RoiHistory(unsigned maxLength);

    // Appends each region to its person's list, keeping the newest
    // maxLength. A person missing from an update has left: their list goes,
    // so a return starts a fresh window instead of finishing an old one.
    void update(std::vector<director::RegionOfInterest> const& rois);
    // Still over a full window of maxLength updates, as seen on `camera`.
    bool isRoiStable(int id, director::CameraTraits const& camera) const;

private:
    // A region with its projection onto the camera it was last judged on:
    // the analyser asks about the same camera for every sensor and every
    // update, and a region stays in the window for 20 updates, so each is
    // projected once instead of up to 80 times.
    struct Entry {
        director::RegionOfInterest roi;
        mutable director::CameraTraits const* projectedFor = nullptr;
        mutable char projectedForId = 0;
        mutable std::optional<director::SensorArea> area;

        director::SensorArea const& on(director::CameraTraits const& camera) const;
    };

    std::map<int, std::deque<Entry>> histories;
    unsigned maxLength;
    const float distanceRatio;
    const float widthRatio;
    const float heightRatio;
};
