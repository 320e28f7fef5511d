/*
 * Turns a person's position and pose into limits for a crop on the sensor: an area that must be
 * shown, a roomier one that is preferred, and ranges for the crop width. Results for several
 * people are merged by growing the areas and narrowing the ranges. A separate part prices how
 * badly a crop edge cuts into a face. INVALID stands for no usable answer and travels as an
 * ordinary value, so callers have to compare against it. On the sensor y grows downwards, while
 * elevation grows upwards.
 */
#include "director/CropConstraints.h"

#include <algorithm>
#include <cmath>

#include "director/CameraTraits.h"
#include "director/Trigonometry.h"

namespace director::detail {

namespace {

// Scales the area vertically about y so that it becomes height tall.
SensorArea scaleHeightAbout(SensorArea const& a, float y, float height)
{
    // The point y keeps its relative place: an area from 0 to 10 scaled about 4 to height 5 gets k
    // = 0.5 and runs from 2 to 7. The area must have a height other than zero.
    float const k = height / a.height();
    return SensorArea({a.left(), y - k * (y - a.top())}, {a.right(), y + k * (a.bottom() - y)});
}

SensorPosition mean(SensorPosition const& a, SensorPosition const& b)
{
    return {(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f};
}

} // namespace

CropConstraints::CropConstraints(SensorArea const& requiredArea, SensorArea const& desiredArea, Range const& widthRange,
                                 Range const& desiredWidthRange, float idealWidth, SensorPosition const& facePosition,
                                 bool lensChangeRequired, bool lensChangeDesired)
    : requiredArea(requiredArea), desiredArea(desiredArea), widthRange(widthRange),
      desiredWidthRange(desiredWidthRange), idealWidth(idealWidth), facePosition(facePosition),
      lensChangeRequired(lensChangeRequired), lensChangeDesired(lensChangeDesired)
{
}

CropConstraints const& CropConstraints::INVALID()
{
    static CropConstraints const invalid(SensorArea(), SensorArea(), Range(0, 0), Range(0, 0), 0.0f,
                                         SensorPosition(0.0f, 0.0f), false, false);
    return invalid;
}

// The lens change flags take no part, so constraints that differ in them alone compare equal.
bool CropConstraints::operator==(CropConstraints const& other) const
{
    return requiredArea == other.requiredArea && desiredArea == other.desiredArea && widthRange == other.widthRange &&
           desiredWidthRange == other.desiredWidthRange && idealWidth == other.idealWidth &&
           facePosition == other.facePosition;
}

// One INVALID entry makes the whole result INVALID, so a caller that wants to skip such people has
// to filter the list first, as the free getCropConstraints does.
CropConstraints CropConstraints::combine(std::vector<CropConstraints> const& list)
{
    if (list.empty() || std::find(list.begin(), list.end(), INVALID()) != list.end()) {
        return INVALID();
    }
    CropConstraints result = list.front();
    float idealSum = result.idealWidth;
    SensorPosition faceSum = result.facePosition;
    for (std::size_t i = 1; i < list.size(); ++i) {
        CropConstraints const& c = list[i];
        result.requiredArea.extendWith(c.requiredArea);
        result.desiredArea.extendWith(c.desiredArea);
        result.widthRange.intersect(c.widthRange);
        result.desiredWidthRange.intersect(c.desiredWidthRange);
        result.lensChangeRequired = result.lensChangeRequired || c.lensChangeRequired;
        result.lensChangeDesired = result.lensChangeDesired || c.lensChangeDesired;
        idealSum += c.idealWidth;
        faceSum.x += c.facePosition.x;
        faceSum.y += c.facePosition.y;
    }
    float const n = static_cast<float>(list.size());
    // Plain means over all entries: ideal widths 0.4 and 0.8 give 0.6.
    result.idealWidth = idealSum / n;
    result.facePosition = {faceSum.x / n, faceSum.y / n};
    return result;
}

// Each edge lies halfway between the same edge of the required and the desired area.
SensorArea CropConstraints::mediumArea() const
{
    return SensorArea(mean({requiredArea.left(), requiredArea.top()}, {desiredArea.left(), desiredArea.top()}),
                      mean({requiredArea.right(), requiredArea.bottom()}, {desiredArea.right(), desiredArea.bottom()}));
}

CropConstraints Person::getCropConstraints(CameraTraits const& traits, float slack) const
{
    float const s = slack * cropWidthSlack;
    // Half of the tolerance above 1: s = 1.5 gives h = 1.25. The wide factor s sets the hard
    // limits, h the preferred ones.
    float const h = (s + 1.0f) / 2.0f;
    float const f = calcFaceWidthOnSensor(position_, traits);
    SensorPosition const p = position_.toSensorPosition(traits);
    SensorArea const& viewLimits = traits.viewLimits();
    if (viewLimits.isValid() && !viewLimits.contains(p)) {
        return CropConstraints::INVALID();
    }
    // Crop width is 2 divided by zoom, so a maximum zoom of 5 gives widths from 0.4 to 2.
    Range const zoom(2.0f / traits.maxZoom(), 2.0f);
    // The crop width at which the face fills 10.5 percent of it: f = 0.042 gives 0.4.
    float const w0 = f / 0.105f;
    // Tested on the unclamped width, since clamping would hide how far it is out of reach. With a
    // minimum of 0.4, s = 1.5 and h = 1.25, a change is desired below 0.32 and required below
    // about 0.267.
    bool const lensChangeRequired = zoom.min() / s > w0 || s * zoom.max() < w0;
    bool const lensChangeDesired = zoom.min() / h > w0 || h * zoom.max() < w0;
    float const idealWidth = zoom.clamp(w0);
    Range const widthRange(std::max(zoom.min(), idealWidth / s), std::min(zoom.max(), idealWidth * s));
    Range const desiredWidthRange(std::max(zoom.min(), idealWidth / h), std::min(zoom.max(), idealWidth * h));
    float const headRoom = traits.extraHeadRoom();
    // Margins are multiples of the face width, so the area scales with the apparent size of the
    // person; the extra head room is a fixed amount on top.
    SensorArea required({p.x - f, p.y - 0.8f * f - headRoom}, {p.x + f, p.y + 1.5f * f});
    float desiredLeft = p.x - 3.5f * f;
    float desiredRight = p.x + 3.5f * f;
    // A pose beyond 90 either way keeps both sides equal. Pose 45 adds 1.25 face widths to the
    // right, making 4.75.
    if (pose_ >= -90 && pose_ <= 90) {
        // More room on the side the face looks to.
        float const k = static_cast<float>(std::abs(pose_)) * 2.5f * f / 90.0f;
        if (pose_ > 0) {
            desiredRight += k;
        } else {
            desiredLeft -= k;
        }
    }
    SensorArea desired({desiredLeft, p.y - 1.5f * f - headRoom}, {desiredRight, p.y + 3.0f * f});
    SensorPosition const facePosition(p.x, p.y - 0.25f * f);

    CropConstraintsBoundary const& boundary = traits.cropConstraintsBoundary();
    if (!boundary.area.empty()) {
        float limit = boundary.limit;
        // An infinite limit asks for one derived from the boundary: the height of a crop in the
        // output's aspect ratio that takes 99 percent of its width.
        if (std::isinf(limit)) {
            limit = boundary.area.width() * 0.99f / traits.outputAspectRatio();
        }
        if (desired.height() > limit) {
            desired = scaleHeightAbout(desired, facePosition.y, limit);
            // Keeps the required area at no more than 70 percent of the reduced desired height, so
            // that shrinking one does not leave the other too tall to fit.
            float const requiredLimit = 0.7f * desired.height();
            if (required.height() > requiredLimit) {
                required = scaleHeightAbout(required, facePosition.y, requiredLimit);
            }
            // Scaling can leave less than one face width above the face point. Without head room
            // 1.25f lies above it; scaled by 0.6 that is 0.75f, so both areas move up by 0.25f.
            float const shortfall = f - (facePosition.y - desired.top());
            if (shortfall > 0.0f) {
                desired.move(0.0f, -shortfall);
                required.move(0.0f, -shortfall);
            }
        }
        // Clipped after the move, which could otherwise push an area past the boundary.
        required = required.intersection(boundary.area);
        desired = desired.intersection(boundary.area);
        if (viewLimits.isValid()) {
            required = required.intersection(viewLimits);
            desired = desired.intersection(viewLimits);
        }
    }
    if (required.empty() || desired.empty()) {
        return CropConstraints::INVALID();
    }
    return CropConstraints(required, desired, widthRange, desiredWidthRange, idealWidth, facePosition,
                           lensChangeRequired, lensChangeDesired);
}

// People without valid constraints are left out, so one person out of view does not void the
// group. With nobody left the result is INVALID.
CropConstraints getCropConstraints(std::vector<Person> const& people, CameraTraits const& traits, float slack)
{
    std::vector<CropConstraints> list;
    for (Person const& p : people) {
        CropConstraints c = p.getCropConstraints(traits, slack);
        if (c != CropConstraints::INVALID()) {
            list.push_back(std::move(c));
        }
    }
    return list.empty() ? CropConstraints::INVALID() : CropConstraints::combine(list);
}

// The angular counterpart of the desired area, with the same 3.5 and 2.5 factors. Azimuth grows to
// the left of the picture, so a positive pose widens the lower side here but the right edge on the
// sensor.
BoundingBox Person::getMargins() const
{
    float const w = calcFaceAngularWidth(position_.distance());
    float lower = 3.5f;  // the right of the picture
    float higher = 3.5f; // the left of the picture
    if (pose_ >= -90 && pose_ <= 90) {
        float const k = 3.5f + static_cast<float>(std::abs(pose_)) * 2.5f / 90.0f;
        if (pose_ > 0) {
            lower = k;
        } else {
            higher = k;
        }
    }
    return BoundingBox(position_.azimuth() - lower * w, position_.azimuth() + higher * w,
                       position_.elevation() - 3.0f * w, position_.elevation() + 1.5f * w, position_.distance(),
                       position_.distance());
}

SensorArea Person::getFaceCutMargins(CameraTraits const& traits) const
{
    SensorArea area = getExtendedBounds().toSensorArea(traits);
    area.resize(0.95f);
    return area;
}

FaceCutParameters Person::getFaceCutParameters(CameraTraits const& traits) const
{
    float const f = calcFaceWidthOnSensor(position_, traits);
    SensorPosition const p = position_.toSensorPosition(traits);
    SensorArea const& viewLimits = traits.viewLimits();
    if (viewLimits.isValid() && !viewLimits.contains(SensorArea(p, 3.05f * f, 3.05f * f), 0.0f)) {
        // The zero width must not reach the division in cutCost; the isValid tests in the other
        // two overloads are there to stop it.
        return FaceCutParameters(SensorPosition(), 0.0f);
    }
    return FaceCutParameters(p, f);
}

float FaceCutParameters::cutCost(float distance) const
{
    float const r = distance / faceWidth;
    // Written as a negation so that NaN also costs nothing.
    if (!(r < 1.5f)) {
        return 0.0f;
    }
    float const x = (1.5f - 2.0f * r) / 1.5f;
    // Falls smoothly from 1 to 0: r = 0 gives x = 1 and cost 1, r = 0.75 gives x = 0 and cost 0.5,
    // r = 1.5 gives x = -1 and cost 0.
    return (1.3f * x / (std::fabs(x) + 0.3f) + 1.0f) * 0.5f;
}

float FaceCutParameters::cutCost(SensorPosition const& p) const
{
    return facePosition.isValid() ? cutCost(facePosition.distanceTo(p)) : 0.0f;
}

float FaceCutParameters::cutCost(RotatedRectangle const& rect) const
{
    return facePosition.isValid() ? cutCost(rect.minimumDistanceToEdge(facePosition)) : 0.0f;
}

} // namespace director::detail
