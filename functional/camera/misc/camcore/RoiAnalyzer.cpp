#include "camcore/RoiAnalyzer.h"

#include <algorithm>

#include "focus_korvane/focus_korvane.h"

namespace {

constexpr int rows = 45;
constexpr int cols = 78;
constexpr float farAway = 666.0f;
constexpr unsigned sensorCount = 4;

FocusRoi wholeGrid(int id, unsigned sensor, float distance)
{
    return {id, false, sensor, distance, fullSensorSection};
}

const char* flag(bool b)
{
    return b ? "true" : "false";
}

} // namespace

RoiAnalyzer::RoiAnalyzer(director::Config const& config, logging::Logger& logger)
    : config(config), logger(logger),
      history(20), pendingCrop{director::EMPTY_CROP, ' ', invalidVWinPos()}, activeCrop{director::EMPTY_CROP, ' ',
                                                                                        invalidVWinPos()}
{
}

void RoiAnalyzer::updateCrops(CropSetting const& pending, CropSetting const& active)
{
    pendingCrop = pending;
    activeCrop = active;
}

void RoiAnalyzer::updateRois(std::vector<director::RegionOfInterest> const& rois)
{
    logger.debug(2, "{}: Roi received!, #rois: {}", "updateRois", rois.size());
    currentRois.clear();
    for (director::RegionOfInterest const& roi : rois)
        currentRois.insert_or_assign(roi.getId(), roi);
    history.update(rois);
    sendRoiUpdateToFocuser();
}

void RoiAnalyzer::sendRoiUpdateToFocuser()
{
    if (activeCrop.lens == ' ') {
        logger.debug(2, "{}: Active lens not set, ignoring new rois\n", "sendRoiUpdateToFocuser");
        return;
    }
    if (activeCrop.lens != pendingCrop.lens) {
        logger.debug(2, "{}: Changing lenses from {} to {}, ignoring new rois\n", "sendRoiUpdateToFocuser",
                     activeCrop.lens, pendingCrop.lens);
        return;
    }
    const std::vector<FocusRoi> list = makeRoiUpdateForFocuser();
    if (!list.empty())
        sendRoisToFocuser(list);
}

void RoiAnalyzer::sendRoisToFocuser(std::vector<FocusRoi> const& rois)
{
    focus_korvane_set_updated_rois_in_scene(rois.data(), rois.size());
}

std::vector<FocusRoi> RoiAnalyzer::makeRoiUpdateForFocuser()
{
    RoiMap nextRois;
    std::vector<FocusRoi> list;
    // Whether a person moved does not depend on the sensor: judged once per
    // update, not once per sensor.
    significance.clear();
    for (unsigned s = 0; s < sensorCount; ++s)
        updateChangedRoisForSensor(s, nextRois, list);
    previousRois = nextRois;
    forgetProjectionsOfTheGone();
    return list;
}

director::SensorArea RoiAnalyzer::areaOn(director::RegionOfInterest const& roi,
                                         director::CameraTraits const& camera) const
{
    const int id = roi.getId();
    std::vector<Projection>& known = projections[id];
    for (Projection const& p : known)
        if (p.camera == &camera && p.topLeft == roi.topLeft() && p.bottomRight == roi.bottomRight())
            return p.area;
    // What is kept on this camera is the person's current and previous
    // region; any other is from an update before.
    auto isRegionOf = [id](RoiMap const& rois, Projection const& p) {
        const auto found = rois.find(id);
        return found != rois.end() && found->second.topLeft() == p.topLeft &&
               found->second.bottomRight() == p.bottomRight;
    };
    std::erase_if(known, [&](Projection const& p) {
        return p.camera == &camera && !isRegionOf(currentRois, p) && !isRegionOf(previousRois, p);
    });
    const director::SensorArea area = roi.toSensorArea(camera);
    known.push_back({&camera, roi.topLeft(), roi.bottomRight(), area});
    return area;
}

void RoiAnalyzer::forgetProjectionsOfTheGone()
{
    std::erase_if(projections, [this](auto const& entry) {
        return !currentRois.contains(entry.first) && !previousRois.contains(entry.first);
    });
}

void RoiAnalyzer::updateChangedRoisForSensor(unsigned sensor, RoiMap& nextRois, std::vector<FocusRoi>& list)
{
    const std::vector<int> ids = getPreviousAndCurrentRoiIds();
    logger.debug(2, "{}: lens: {}", "updateChangedRoisForSensor", sensor);
    bool added = false;
    bool left = false;
    for (int id : ids)
        updateIfChanged(sensor, id, nextRois, list, added, left);
    if (added || left) {
        logger.debug(2, "{}: Update all, {}, {}", "updateChangedRoisForSensor", flag(added), flag(left));
        for (int id : ids)
            updateIfVisible(sensor, id, nextRois, list, added);
        if (left && !added) {
            logger.debug(2, "{}: All gone, send global", "updateChangedRoisForSensor");
            list.push_back(wholeGrid(-3, sensor, farAway));
        }
    }
}

void RoiAnalyzer::updateIfChanged(unsigned sensor, int id, RoiMap& nextRois, std::vector<FocusRoi>& list, bool& added,
                                  bool& left)
{
    const auto current = currentRois.find(id);
    if (current == currentRois.end()) {
        logger.debug(2, "{}: id {} gone", "updateIfChanged", id);
        if (wasInSensorActiveArea(sensor, id)) {
            logger.debug(2, "{}: was in active area", "updateIfChanged");
            left = true;
        }
        return;
    }
    if (!previousRois.contains(id) && isStable(id)) {
        logger.debug(2, "{}: id {} new", "updateIfChanged", id);
        if (!isInSensorActiveArea(sensor, id))
            return;
        logger.debug(2, "{}: is in active area", "updateIfChanged");
        nextRois.insert_or_assign(id, current->second);
        list.push_back(makeLocalFocusRoi(sensor, current->second, activeVWinPos(sensor)));
        added = true;
        return;
    }
    if (!isRoiChangedSignificantly(id) || !isStable(id)) {
        logger.debug(3, "{}: id {} not new, gone or changed to new stable position", "updateIfChanged", id);
        if (wasInSensorActiveArea(sensor, id))
            nextRois.insert_or_assign(id, previousRois.at(id));
        return;
    }
    logger.debug(2, "{}: id {} changed to stable", "updateIfChanged", id);
    if (!isInSensorActiveArea(sensor, id)) {
        if (wasInSensorActiveArea(sensor, id))
            left = true;
        return;
    }
    nextRois.insert_or_assign(id, current->second);
    list.push_back(makeLocalFocusRoi(sensor, current->second, activeVWinPos(sensor)));
    added = true;
}

void RoiAnalyzer::updateIfVisible(unsigned sensor, int id, RoiMap const& nextRois, std::vector<FocusRoi>& list,
                                  bool& added) const
{
    const bool queued =
        std::any_of(list.begin(), list.end(), [&](FocusRoi const& r) { return r.id == id && r.lens == sensor; });
    if (queued) {
        logger.debug(2, "{}, id {} already added for sending, skipped", "updateIfVisible", id);
        return;
    }
    const auto next = nextRois.find(id);
    if (next != nextRois.end() && isVisibleInActiveArea(sensor, next->second)) {
        list.push_back(makeLocalFocusRoi(sensor, next->second, activeVWinPos(sensor)));
        added = true;
        logger.debug(2, "{}, id {} added for sending", "updateIfVisible", id);
        return;
    }
    logger.debug(2, "{}, id {} skipped, {}, {}", "updateIfVisible", id, flag(next != nextRois.end()), flag(false));
}

std::vector<int> RoiAnalyzer::getPreviousAndCurrentRoiIds() const
{
    std::vector<int> ids;
    for (auto const& [id, roi] : previousRois)
        ids.push_back(id);
    for (auto const& [id, roi] : currentRois)
        if (!previousRois.contains(id))
            ids.push_back(id);
    return ids;
}

bool RoiAnalyzer::isRoiChangedSignificantly(int id) const
{
    const auto previous = previousRois.find(id);
    const auto current = currentRois.find(id);
    if (previous == previousRois.end() || current == currentRois.end())
        return true;
    const auto known = std::find_if(significance.begin(), significance.end(),
                                    [id](std::pair<int, bool> const& judged) { return judged.first == id; });
    if (known != significance.end())
        return known->second;
    const bool changed = significantlyDifferent(previous->second, current->second);
    significance.emplace_back(id, changed);
    return changed;
}

bool RoiAnalyzer::significantlyDifferent(director::RegionOfInterest const& a, director::RegionOfInterest const& b) const
{
    director::CameraTraits const& primary = config.getPrimaryCamera();
    const director::SensorArea A = areaOn(a, primary);
    const director::SensorArea B = areaOn(b, primary);
    const double more = 1.3;
    const double less = 0.7;
    const struct {
        bool holds;
        const char* message;
    } tests[] = {
        {A.centerX() < B.centerX() - 2 * B.width(), "{}: Different horizontal1\n"},
        {B.centerX() + 2 * B.width() < A.centerX(), "{}: Different horizontal2\n"},
        {A.centerY() < B.centerY() - 2 * B.height(), "{}: Different vertical1\n"},
        {B.centerY() + 2 * B.height() < A.centerY(), "{}: Different vertical2\n"},
        {A.width() > more * B.width(), "{}: Different width1\n"},
        {A.width() < less * B.width(), "{}: Different width2\n"},
        {A.height() > more * B.height(), "{}: Different height1\n"},
        {A.height() < less * B.height(), "{}: Different height2\n"},
        {a.distance() > more * b.distance(), "{}: Different distance1\n"},
        {a.distance() < less * b.distance(), "{}: Different distance2\n"},
    };
    bool different = false;
    for (auto const& t : tests) {
        if (t.holds) {
            logger.debug(3, fmt::runtime(t.message), "significantlyDifferent");
            different = true;
        }
    }
    if (different)
        logger.debug(3, "{}: Not similar, {}, {}, {}, {}, {} -> {}, {}, {}, {}, {}\n", "significantlyDifferent",
                     A.centerX(), A.centerY(), A.width(), A.height(), a.distance(), B.centerX(), B.centerY(), B.width(),
                     B.height(), b.distance());
    return different;
}

bool RoiAnalyzer::withinLensFieldOfView(director::CameraTraits const& camera, director::SensorArea const& area) const
{
    const float aspect = camera.sensorAspectRatio();
    return director::SensorPosition(area.left(), area.top()).withinBounds(aspect) &&
           director::SensorPosition(area.right(), area.bottom()).withinBounds(aspect);
}

bool RoiAnalyzer::isVisibleInSensorArea(unsigned sensor, director::RegionOfInterest const& roi, int vWinPos) const
{
    director::CameraTraits const& camera = cameraOf(sensor);
    const director::SensorArea area = areaOn(roi, camera);
    if (!withinLensFieldOfView(camera, area))
        return false;
    const char lens = lensForSensor(static_cast<int>(sensor));
    logger.debug(2, "{}: ...and seen by lens {}", "isVisibleInSensorArea", lens);
    const director::PixelPosition topLeft =
        convertToGridPosition(lens, camera, {area.left(), area.top()}, rows, cols, vWinPos);
    const director::PixelPosition bottomRight =
        convertToGridPosition(lens, camera, {area.right(), area.bottom()}, rows, cols, vWinPos);
    const bool visible = clamp(topLeft, rows, cols) == topLeft && clamp(bottomRight, rows, cols) == bottomRight;
    if (visible)
        logger.debug(2, " (vwinpos = {}) -> also visible in active area", vWinPos);
    else
        logger.debug(2, " (vwinpos = {}) -> but not visible in active area", vWinPos);
    return visible;
}

bool RoiAnalyzer::isVisibleInActiveArea(unsigned sensor, director::RegionOfInterest const& roi) const
{
    return isVisibleInSensorArea(sensor, roi, activeVWinPos(sensor));
}

bool RoiAnalyzer::isInSensorActiveArea(unsigned sensor, int id) const
{
    const auto current = currentRois.find(id);
    return current != currentRois.end() && isVisibleInActiveArea(sensor, current->second);
}

bool RoiAnalyzer::wasInSensorActiveArea(unsigned sensor, int id) const
{
    const auto previous = previousRois.find(id);
    return previous != previousRois.end() && isVisibleInActiveArea(sensor, previous->second);
}

bool RoiAnalyzer::isInCrop(unsigned sensor, int id) const
{
    const director::SensorArea area = currentRois.at(id).toSensorArea(cameraOf(sensor));
    director::Crop const& crop = pendingCrop.crop;
    const bool inside = area.left() >= crop.left() && area.top() >= crop.top() && area.right() <= crop.right() &&
                        area.bottom() <= crop.bottom();
    logger.debug(1, "{}: sensor:\u00a0{}, id: {},, {}, {},, {}, {},, {}, {},, {}, {} =>\u00a0{}", "isInCrop", sensor,
                 id, area.left(), crop.left(), area.top(), crop.top(), area.right(), crop.right(), area.bottom(),
                 crop.bottom(), flag(inside));
    return inside;
}

director::RegionOfInterest const* RoiAnalyzer::roiForSpeaker() const
{
    for (auto const& [id, roi] : currentRois)
        if (roi.isSpeaking())
            return &roi;
    return nullptr;
}

director::RegionOfInterest const* RoiAnalyzer::roiForNearest() const
{
    const unsigned sensor = static_cast<unsigned>(sensorForLens(pendingCrop.lens));
    const int vWinPos = pendingCrop.vWinPos.at(pendingCrop.lens);
    director::RegionOfInterest const* nearest = nullptr;
    float best = 3.4028235e38f;
    for (auto const& [id, roi] : currentRois) {
        if (!isVisibleInSensorArea(sensor, roi, vWinPos) || !(roi.distance() < best))
            continue;
        if (isInCrop(sensor, id)) {
            nearest = &roi;
            best = roi.distance();
            logger.debug(1, "-------------------------------------> {}, id {} visible in crop\n", "roiForNearest", id);
        } else {
            logger.debug(1, "-------------------------------------> {}, id {} not visible in crop\n", "roiForNearest",
                         id);
        }
    }
    return nearest;
}

FocusRoi RoiAnalyzer::focusRoiForMostRelevantPerson() const
{
    const char p = pendingCrop.lens;
    const unsigned sensor = static_cast<unsigned>(sensorForLens(p));
    director::CameraTraits const& camera = cameraOf(sensor);
    const int vWinPos = pendingCrop.vWinPos.at(p);
    director::RegionOfInterest const* speaker = roiForSpeaker();
    director::RegionOfInterest const* nearest = roiForNearest();
    if (speaker) {
        logger.debug(2, "{}: lens: {}->{}, idSpeaker: {}", "focusRoiForMostRelevantPerson", activeCrop.lens, p,
                     speaker->getId());
        return {speaker->getId(), false, sensor, speaker->distance(),
                convertToGridSection(camera, speaker->toSensorArea(camera), vWinPos)};
    }
    if (nearest) {
        logger.debug(2, "{}: lens: {}->{}, idNearest: {}", "focusRoiForMostRelevantPerson", activeCrop.lens, p,
                     nearest->getId());
        return {nearest->getId(), false, sensor, nearest->distance(),
                convertToGridSection(camera, nearest->toSensorArea(camera), vWinPos)};
    }
    logger.debug(2, "{}: lens: {}->{}, global...", "focusRoiForMostRelevantPerson", activeCrop.lens, p);
    return wholeGrid(-4, sensor, -1.0f);
}

FocusRoi RoiAnalyzer::makeGlobalFocusRoi(unsigned sensor) const
{
    return wholeGrid(-1, sensor, farAway);
}

FocusRoi RoiAnalyzer::makeLocalFocusRoi(unsigned sensor, director::RegionOfInterest roi, int vWinPos) const
{
    director::CameraTraits const& camera = cameraOf(sensor);
    return {roi.getId(), false, sensor, roi.distance(), convertToGridSection(camera, areaOn(roi, camera), vWinPos)};
}

bool RoiAnalyzer::isLensSwitchOngoing() const
{
    return pendingCrop.lens != activeCrop.lens;
}

bool RoiAnalyzer::isRoiGone(int id) const
{
    return !currentRois.contains(id);
}

bool RoiAnalyzer::isRoiNew(int id) const
{
    return !previousRois.contains(id);
}

bool RoiAnalyzer::isStable(int id) const
{
    return history.isRoiStable(id, config.getPrimaryCamera());
}

int RoiAnalyzer::activeVWinPos(unsigned sensor) const
{
    return activeCrop.vWinPos.at(lensForSensor(static_cast<int>(sensor)));
}

director::CameraTraits const& RoiAnalyzer::cameraOf(unsigned sensor) const
{
    return config.getCameraById(lensForSensor(static_cast<int>(sensor)));
}
