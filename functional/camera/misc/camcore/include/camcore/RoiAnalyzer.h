// Turns the director's regions of interest into focus regions for image
// control's focuser: per lens, the persons who came into view, settled at a
// new place or left its read-out area, held back until the history calls
// them still; and, when the framing switches crops, the one region the new
// lens must focus on (the speaker, else the nearest person in the crop,
// else the whole grid). Event-loop thread only.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "camcore/LensGeometry.h"
#include "camcore/RoiHistory.h"
#include "director/Config.h"
#include "director/RegionOfInterest.h"
#include "focus_korvane/focus_roi.h"
#include "logging/logger.h"

class RoiAnalyzer {
public:
    RoiAnalyzer(director::Config const& config, logging::Logger& logger);
    virtual ~RoiAnalyzer() = default;
    RoiAnalyzer(RoiAnalyzer const&) = delete;
    RoiAnalyzer& operator=(RoiAnalyzer const&) = delete;

    void updateCrops(CropSetting const& pending, CropSetting const& active);
    void updateRois(std::vector<director::RegionOfInterest> const& rois);

    FocusRoi focusRoiForMostRelevantPerson() const;
    FocusRoi makeGlobalFocusRoi(unsigned sensor) const;
    FocusRoi makeLocalFocusRoi(unsigned sensor, director::RegionOfInterest roi, int vWinPos) const;

    bool isLensSwitchOngoing() const;
    bool isRoiGone(int id) const;
    bool isRoiNew(int id) const;

protected:
    // Hands a non-empty list to the focuser.
    virtual void sendRoisToFocuser(std::vector<FocusRoi> const& rois);

private:
    using RoiMap = std::map<int, director::RegionOfInterest>;

    void sendRoiUpdateToFocuser();
    std::vector<FocusRoi> makeRoiUpdateForFocuser();
    void updateChangedRoisForSensor(unsigned sensor, RoiMap& nextRois, std::vector<FocusRoi>& list);
    void updateIfChanged(unsigned sensor, int id, RoiMap& nextRois, std::vector<FocusRoi>& list, bool& added,
                         bool& left);
    void updateIfVisible(unsigned sensor, int id, RoiMap const& nextRois, std::vector<FocusRoi>& list,
                         bool& added) const;
    std::vector<int> getPreviousAndCurrentRoiIds() const;
    bool isRoiChangedSignificantly(int id) const;
    bool significantlyDifferent(director::RegionOfInterest const& a, director::RegionOfInterest const& b) const;
    bool withinLensFieldOfView(director::CameraTraits const& camera, director::SensorArea const& area) const;
    bool isVisibleInSensorArea(unsigned sensor, director::RegionOfInterest const& roi, int vWinPos) const;
    bool isVisibleInActiveArea(unsigned sensor, director::RegionOfInterest const& roi) const;
    bool isInSensorActiveArea(unsigned sensor, int id) const;
    bool wasInSensorActiveArea(unsigned sensor, int id) const;
    bool isInCrop(unsigned sensor, int id) const;
    director::RegionOfInterest const* roiForSpeaker() const;
    director::RegionOfInterest const* roiForNearest() const;
    bool isStable(int id) const;
    int activeVWinPos(unsigned sensor) const;
    director::CameraTraits const& cameraOf(unsigned sensor) const;

    RoiMap currentRois;
    RoiMap previousRois;
    director::Config const& config;
    logging::Logger& logger;
    RoiHistory history;
    // Per person of the update being made, whether they moved significantly.
    mutable std::vector<std::pair<int, bool>> significance;

    // A region's corners projected onto one camera. An update asks about
    // each person's current and previous region for every sensor, and the
    // current region is the previous one of the next update: each is
    // projected once per camera. Only those two are kept per person and
    // camera.
    struct Projection {
        director::CameraTraits const* camera;
        director::StandardCoordinate topLeft;
        director::StandardCoordinate bottomRight;
        director::SensorArea area;
    };
    director::SensorArea areaOn(director::RegionOfInterest const& roi, director::CameraTraits const& camera) const;
    void forgetProjectionsOfTheGone();
    mutable std::map<int, std::vector<Projection>> projections;
    CropSetting pendingCrop;
    CropSetting activeCrop;
};
