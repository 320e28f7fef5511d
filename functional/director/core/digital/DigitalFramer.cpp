#include "director/DigitalFramer.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <iomanip>
#include <sstream>

#include <fmt/format.h>

#include "FramerSupport.h"
#include "director/CameraTraits.h"
#include "director/Config.h"
#include "director/CropConstraints.h"
#include "director/FramingHistory.h"
#include "director/Logger.h"
#include "director/PresetHolder.h"
#include "director/RollCompensation.h"
#include "director/Scene.h"
#include "director/Trigonometry.h"
#include "director/VideoControl.h"

namespace director::detail {

namespace framer {

float coveredShare(Crop const& crop, SensorArea const& area)
{
    // A crop moved to include an area has its edges rebuilt from its centre
    // and size, which may leave it a few float steps short of the area's
    // edge. Counting that as a cut would price the crop out for nothing.
    constexpr float rounding = 1e-5f;
    if (crop.contains(area, rounding)) {
        return 1.0f;
    }
    SensorArea const overlap = area.intersection(crop);
    float const covered = overlap.isValid() && !overlap.empty() ? overlap.area() : 0.0f;
    return covered / area.area();
}

CropCandidate generateCrop(std::vector<Person> const& people, CameraTraits const& camera)
{
    CropConstraints const cc = getCropConstraints(people, camera, 1.0f);
    if (cc == CropConstraints::INVALID()) {
        return CropCandidate::undefined();
    }
    float const sensorAspect = camera.sensorAspectRatio();
    float const outputAspect = camera.outputAspectRatio();
    float const maxZoom = camera.maxZoom();

    Crop crop(cc.desiredArea);
    crop.adjustZoom(2.0f / cc.idealWidth, sensorAspect, outputAspect, maxZoom, cc.desiredArea);

    // People at the side of the room are placed off centre, leaving room
    // towards the middle of the room, where they look.
    float const a = cc.facePosition.toCameraCoordinate(camera, 4.0f).toStandardCoordinate(camera).azimuth();
    float const b = std::fabs(a) > 40.0f ? 2.0f : 1.0f + std::fabs(a) / 40.0f;
    float s = 1.0f - 1.0f / std::pow(b, 5.0f);
    if (a < 0.0f) {
        s = -s;
    }
    crop.adjustPosition(cc.facePosition, 0.5f - s / 6.0f, 0.23f, sensorAspect, outputAspect, maxZoom, cc.desiredArea);

    if (camera.viewLimits().isValid()) {
        crop.enforceLimits(camera.viewLimits());
        if (static_cast<double>(crop.width()) < 2.0 / static_cast<double>(maxZoom)) {
            return CropCandidate::undefined();
        }
    }

    float cost = 0.0f;
    float const r1 = coveredShare(crop, cc.requiredArea);
    if (r1 < 1.0f) {
        cost = std::max(10000.0f * (1.0f - r1), 1000.0f);
    } else {
        float const r2 = coveredShare(crop, cc.desiredArea);
        if (r2 < 1.0f) {
            cost = std::max(1000.0f * (1.0f - r2), 100.0f);
        }
    }
    if (camera.fixedHfov() > 60.0f) {
        cost += 1.0f;
    }
    cost += crop.center().centerDistance();
    return {crop, camera.cameraId(), cost};
}

Framing makeFraming(CropCandidate const& candidate, std::vector<Person> const& people, FramingType type,
                    Config const& config, float roll)
{
    if (candidate.crop == Crop::UNDEFINED()) {
        return Framing::limitedOverview(config.getCameraById('W'));
    }
    CameraTraits const& camera = config.getCameraById(candidate.cameraId);
    Framing framing(getRollCompensationCrop(candidate.crop, camera, roll), camera, type);
    framing.setSubjectIds(getPersonIds(people));
    return framing;
}

Framing generateFraming(std::vector<Person> const& people, FramingType type, Config const& config,
                        VideoControl& videoControl, float roll, bool logDecision)
{
    CropCandidate best = CropCandidate::undefined();
    std::ostringstream costs;
    std::size_t const count = config.getCameraCount();
    for (std::size_t i = 0; i < count; ++i) {
        CropCandidate const c = generateCrop(people, config.getCameraByIndex(i));
        if (c.cost < best.cost && videoControl.isApplicable(makeFraming(c, people, type, config, roll))) {
            best = c;
        }
        if (logDecision) {
            costs << (i == 0 ? "{" : "") << '"' << config.getCameraByIndex(i).cameraId() << "\":" << c.cost
                  << (i + 1 < count ? "," : "}");
        }
    }
    Framing framing = makeFraming(best, people, type, config, roll);
    if (logDecision) {
        framing.setDecisionData("crop_cost", costs.str());
    }
    return framing;
}

std::string formatFraming(Framing const& framing, CameraTraits const& camera)
{
    Crop const crop = framing.toCrop();
    CameraTraits const& own = framing.getCameraTraits();
    SensorPosition const corners[] = {{crop.left(), crop.top()},
                                      {crop.right(), crop.top()},
                                      {crop.left(), crop.bottom()},
                                      {crop.right(), crop.bottom()}};
    std::string text = fmt::format("[\"{}\", ", framing.getCameraId());
    bool first = true;
    for (SensorPosition const& corner : corners) {
        SensorPosition const p =
            corner.toCameraCoordinate(own, framing.getDistance()).toStandardCoordinate(own).toSensorPosition(camera);
        text += fmt::format("{}{:.3f}, {:.3f}", first ? "" : ", ", p.x, p.y);
        first = false;
    }
    return text + "]";
}

std::string activeSpeakerIds(Scene const& scene)
{
    std::string text;
    for (Person const& p : scene.getActiveSpeakers()) {
        text += (text.empty() ? "" : ",") + std::to_string(p.getId());
    }
    return text;
}

} // namespace framer

using namespace framer;

Crop findPeopleCrop(std::vector<Person> const& people, CameraTraits const& camera, Config const&)
{
    return generateCrop(people, camera).crop;
}

DigitalFramer::DigitalFramer(Scene const& scene, Config const& config, Logger& logger, FramingHistory const& history,
                             VideoControl& videoControl, PresetHolder const& presets)
    : scene_(scene), config_(config), presets_(presets), logger_(logger), history_(history),
      tiltProvider_([] { return 0.0f; }), videoControl_(videoControl), clusterCreator_(config)
{
    for (std::size_t i = 0; i < config_.getCameraCount(); ++i) {
        CameraTraits const& camera = config_.getCameraByIndex(i);
        narrowestHfov_ = std::min(narrowestHfov_, calcHfov(camera, camera.maxZoom()));
    }
}

Framing DigitalFramer::frameScene() const
{
    std::vector<Person> const people = scene_.getQualityPeople();
    Framing result = !scene_.isGoodData() || people.empty() || withinArmsLength()
                         ? defaultFraming()
                         : generateFraming(people, Widescope, config_, videoControl_, roll(), logDecisions_);
    if (logDecisions_) {
        CameraTraits const& primary = config_.getPrimaryCamera();
        result.setDecisionData("people", formatPeople(people, primary));
        result.setDecisionData("crop", formatFraming(result, primary));
        result.setDecisionData("speaker", activeSpeakerIds(scene_));
    }
    return result;
}

Framing DigitalFramer::defaultFraming() const
{
    return Framing::limitedOverview(config_.getPrimaryCamera());
}

Framing DigitalFramer::standbyFraming() const
{
    Framing framing = defaultFraming();
    framing.adjustZoom(1.1f);
    return framing;
}

Framing DigitalFramer::framePreset() const
{
    // Callers ask only once a speaker stands in a preset; should the speaker
    // or the preset have gone since, the default framing is the safe answer.
    std::vector<Person> const speakers = scene_.getActiveSpeakers();
    if (speakers.empty()) {
        return defaultFraming();
    }
    Framing const preset = presets_.getPreset(speakers.front());
    if (!preset.isValid()) {
        return defaultFraming();
    }
    CameraTraits const& camera = preset.getCameraTraits();
    return Framing(getRollCompensationCrop(preset.toCrop(), camera, roll()), camera, preset.getFramingType());
}

float DigitalFramer::closestPerson() const
{
    float closest = 1000.0f;
    for (Person const& p : scene_.getQualityPeople()) {
        closest = std::min(closest, p.getPosition().distance());
    }
    return closest;
}

bool DigitalFramer::withinArmsLength() const
{
    return config_.getSystemType() == SkiltorSystem && closestPerson() < 1.0f;
}

bool DigitalFramer::withinExtendedArmsLength() const
{
    return config_.getSystemType() == SkiltorSystem && closestPerson() < 1.25f;
}

void DigitalFramer::setTiltProvider(TiltProvider provider)
{
    tiltProvider_ = std::move(provider);
}

void DigitalFramer::enableFramingDecisionLogging()
{
    logDecisions_ = true;
}

} // namespace director::detail
