/*
 * Grades a framing as Good, Medium or Bad against the people now in the scene, for an overview or
 * for the active speakers. Tests run from the hardest failure to the mildest and the first that
 * fails decides, so a Medium result means the Bad tests were passed. The reason for a poor grade
 * goes to a callback, by default the logger. The speaker grade may also build a framing on another
 * camera and grade that to see whether a lens change pays off.
 */
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "FramerSupport.h"
#include "director/CameraTraits.h"
#include "director/Config.h"
#include "director/CropConstraints.h"
#include "director/DigitalFramer.h"
#include "director/Logger.h"
#include "director/RuleBasedTracker.h"
#include "director/Scene.h"

namespace director::detail {

namespace {

// The callback may be empty, in which case the grade is returned silently.
FramingQuality verdict(DigitalFramer::Reason const& reason, FramingQuality quality, std::string const& text)
{
    if (reason) {
        reason(text.c_str());
    }
    return quality;
}

bool contains(SensorArea const& outer, SensorArea const& inner)
{
    // The small tolerance keeps rounding from failing an area that just touches the edge.
    return outer.contains(inner, 0.001f);
}

// The lowest edge a framing may reach on its camera.
float bottomLimit(CameraTraits const& camera)
{
    return camera.viewLimits().isValid() ? camera.viewLimits().bottom() : camera.sensorBottom();
}

} // namespace

// The callback captures this framer, so it must not outlive it.
DigitalFramer::Reason DigitalFramer::logReason() const
{
    return [this](char const* text) { logger_.internal(text); };
}

FramingQuality DigitalFramer::evaluateSceneFraming(Framing const& framing) const
{
    return evaluateSceneFraming(framing, logReason());
}

FramingQuality DigitalFramer::evaluateSceneFraming(Framing const& framing, Reason const& reason) const
{
    CameraTraits const& camera = framing.getCameraTraits();
    std::vector<Person> const people = scene_.getQualityPeople();
    CropConstraints const cc = getCropConstraints(people, camera, 1.0f);
    Framing const overview = Framing::limitedOverview(camera);

    // With someone this close the overview is accepted before the stricter tests below can reject
    // it.
    if (withinExtendedArmsLength() && framing.isEqual(overview)) {
        return Good;
    }
    // Without reliable data or usable constraints, or with someone within arm's length, only the
    // overview counts as Good.
    if (!scene_.isGoodData() || cc == CropConstraints::INVALID() || withinArmsLength()) {
        if (framing.isEqual(overview)) {
            return Good;
        }
        return verdict(reason, Bad, "Scene framing quality: BAD - full overview required");
    }
    SensorArea const area = framing.boundingBox();
    if (!contains(area, cc.requiredArea)) {
        return verdict(reason, Bad, "Scene framing quality: BAD - area outside");
    }
    // Compares the width of view with what the framer would choose now. Against 60 degrees, 80
    // gives 1.33 and is Bad, logged as 33.3 %, while 72 gives 1.2 and ends up Medium at best.
    float const ratio = framing.getHorizontalFieldOfView() / frameScene().getHorizontalFieldOfView();
    if (ratio > 1.3f) {
        return verdict(reason, Bad,
                       fmt::format("Scene framing quality: BAD - too wide ({:.1f} %)", (ratio - 1.0f) * 100.0f));
    }
    if (!contains(area, cc.mediumArea())) {
        return verdict(reason, Medium, "Scene framing quality: MEDIUM - area outside");
    }
    if (ratio > 1.15f) {
        return verdict(reason, Medium,
                       fmt::format("Scene framing quality: MEDIUM - too wide ({:.1f} %)", (ratio - 1.0f) * 100.0f));
    }
    // Too much empty space at the top matters only while the framing can still move down. With its
    // bottom edge on the limit, nothing better is available.
    if (emptyTopAreaRatio(framing) > 0.35f && area.bottom() < bottomLimit(camera)) {
        return verdict(reason, Medium, "Scene framing quality: MEDIUM - subjects too low in image");
    }
    return Good;
}

FramingQuality DigitalFramer::evaluateSpeakerFraming(Framing const& framing) const
{
    return evaluateSpeakerFraming(framing, true, logReason());
}

FramingQuality DigitalFramer::evaluateSpeakerFraming(Framing const& framing, Reason const& reason) const
{
    return evaluateSpeakerFraming(framing, true, reason);
}

FramingQuality DigitalFramer::evaluateSpeakerFraming(Framing const& framing, bool allowLensChange,
                                                     Reason const& reason) const
{
    // This grade needs at least one active speaker; an empty list makes even a fitting picture
    // Bad.
    std::vector<Person> const speakers = scene_.getActiveSpeakers();
    if (speakers.empty()) {
        return verdict(reason, Bad, "Speaker framing quality: BAD - invalid");
    }
    CameraTraits const& camera = framing.getCameraTraits();
    // A close-up of a cluster is held to constraints computed with a quarter more slack.
    float const slack = framing.getFramingType() == ClusterCloseUp ? 1.25f : 1.0f;
    CropConstraints const cc = getCropConstraints(speakers, camera, slack);
    // No crop can satisfy the speakers, so only the widest framing type is right: the limited
    // overview where view limits are set, the full one elsewhere.
    if (!cc.valid()) {
        FramingType const expected = camera.viewLimits().isValid() ? LimitedOverview : FullOverview;
        if (framing.getFramingType() == expected) {
            return Good;
        }
        return verdict(reason, Bad, "Speaker framing quality: BAD - speaker outside, full overview required");
    }

    Crop crop = framing.toCrop();
    // The bounds are applied first, so the tests judge a crop the camera can deliver.
    crop.enforceBounds(camera.sensorAspectRatio(), camera.outputAspectRatio(), camera.maxZoom());
    if (!contains(crop, cc.requiredArea)) {
        return verdict(reason, Bad, "Speaker framing quality: BAD - area outside");
    }
    float const w = crop.width();
    // A width above the range means too wide a view: with a maximum of 0.8, a crop 0.9 wide asks
    // for more zoom.
    if (!cc.widthRange.contains(w, 0.001f)) {
        return verdict(reason, Bad,
                       w > cc.widthRange.max() ? "Speaker framing quality: BAD - more zoom required"
                                               : "Speaker framing quality: BAD - less zoom required");
    }

    // A wish for another lens counts only if a real alternative exists. Its field of view must
    // differ by more than 10 degrees and its own grade must be Good; otherwise the current camera
    // goes on to the remaining tests.
    if (allowLensChange && config_.getCameraCount() >= 2 && cc.lensChangeDesired) {
        Framing const alternative =
            framer::generateFraming(speakers, TraditionalCloseUp, config_, videoControl_, roll(), false);
        float const hfovDifference = std::fabs(alternative.getCameraTraits().fixedHfov() - camera.fixedHfov());
        // Passing false stops the recursion after one level, and the empty callback keeps the
        // alternative's faults out of the log.
        if (hfovDifference > 10.0f && evaluateSpeakerFraming(alternative, false, {}) == Good) {
            if (cc.lensChangeRequired) {
                return verdict(reason, Bad, "Speaker framing quality: BAD - lens change required");
            }
            return verdict(reason, Medium, "Speaker framing quality: MEDIUM - lens change desired");
        }
    }

    if (!contains(crop, cc.mediumArea())) {
        return verdict(reason, Medium, "Speaker framing quality: MEDIUM - area outside");
    }
    // This range is the preferred one; a width outside the permitted range has already been graded
    // Bad above.
    if (!cc.desiredWidthRange.contains(w, 0.001f)) {
        return verdict(reason, Medium,
                       w > cc.desiredWidthRange.max() ? "Speaker framing quality: MEDIUM - more zoom desired"
                                                      : "Speaker framing quality: MEDIUM - less zoom desired");
    }
    if (isCuttingFace(framing, 0.7f)) {
        return verdict(reason, Medium, "Speaker framing quality: MEDIUM - face cut detected");
    }
    if (emptyTopAreaRatio(framing) > 0.35f && crop.bottom() < bottomLimit(camera)) {
        return verdict(reason, Medium, "Speaker framing quality: MEDIUM - too low in image");
    }
    return Good;
}

// Needs the rule-based tracker for the cost; for another kind of scene no cut is reported. A cost
// equal to the threshold counts as a cut.
bool DigitalFramer::isCuttingFace(Framing const& framing, float threshold) const
{
    auto const* tracker = dynamic_cast<RuleBasedTracker const*>(&scene_);
    if (tracker == nullptr) {
        return false;
    }
    float const cost = tracker->faceCutCost(framing.getRollCompensatedCrop(), framing.getCameraTraits());
    return !(cost < threshold);
}

// Gives the share of the picture height above the highest visible head. With the centre at 0
// degrees and a vertical view of 40, the top edge is at 20; a head reaching 5 leaves 15 / 40 =
// 0.375, which is over the callers' limit of 0.35.
float DigitalFramer::emptyTopAreaRatio(Framing const& framing) const
{
    if (!framing.isValid()) {
        return 0.0f;
    }
    StandardCoordinate highest(0.0f, -90.0f, 3.0f);
    for (Person const& p : scene_.getQualityPeople()) {
        BoundingBox const box = p.getBoundingBox();
        // People outside the frame are skipped, as a tall person out of view would hide the empty
        // space above those who are shown.
        if (!framing.isOutsideFrame(box) && box.maxElevation() > highest.elevation()) {
            SphericalCoordinate const c = box.center();
            highest = StandardCoordinate(c.azimuth(), box.maxElevation(), c.distance());
        }
    }
    // Still at its starting value, so nobody was found in the frame; 0 keeps the callers from
    // calling the subjects too low.
    if (highest.elevation() == -90.0f) {
        return 0.0f;
    }
    float const vfov = framing.getVerticalFieldOfView();
    return ((framing.getElevation() + 0.5f * vfov) - highest.elevation()) / vfov;
}

} // namespace director::detail
