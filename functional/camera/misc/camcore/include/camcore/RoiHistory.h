// The last regions of interest the director reported for each person, and
// whether a person has stood still long enough for the focuser to take a new
// focus region for them: a walking person or a jittering detection must not
// make the lenses refocus.
#pragma once

#include <deque>
#include <map>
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
    std::map<int, std::deque<director::RegionOfInterest>> histories;
    unsigned maxLength;
    const float distanceRatio;
    const float widthRatio;
    const float heightRatio;
};
