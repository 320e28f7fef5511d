// The comparisons and quality tests of framings. Their thresholds are part of
// how the directors behave: changing one changes when the picture cuts.
#include <algorithm>
#include <cmath>

#include "director/CameraTraits.h"
#include "director/Framing.h"
#include "director/Trigonometry.h"

namespace director {

namespace {

constexpr double equalAngle = 0.001;
// Wider or narrower than the previous framing by more than this is a big step.
constexpr float significantWidening = 1.25f;
constexpr float significantTranslation = 5.0f;
// Coverage differences below this are rounding.
constexpr float coverageTolerance = 0.01f;
// Minimum fields of view closer than this are the same kind of camera.
constexpr float minimumFovTolerance = 0.5f;

} // namespace

bool Framing::isEqual(Framing const& other) const
{
    return getCameraId() == other.getCameraId() && std::fabs(getAzimuth() - other.getAzimuth()) < equalAngle &&
           std::fabs(getElevation() - other.getElevation()) < equalAngle && std::fabs(hfov_ - other.hfov_) < equalAngle;
}

bool Framing::operator==(Framing const& other) const
{
    return getCameraId() == other.getCameraId() && center_ == other.center_ && hfov_ == other.hfov_;
}

bool Framing::isSimilar(Framing const& other, float a, float b, float c) const
{
    Framing const t = other.transform(*camera_);
    float const zoom = getZoomFactor();
    return std::fabs(t.getAzimuth() - getAzimuth()) / hfov_ < a &&
           std::fabs(t.getElevation() - getElevation()) / getVerticalFieldOfView() < b &&
           std::fabs(t.getZoomFactor() - zoom) / zoom < c;
}

bool Framing::isJumpCut(Framing const& other) const
{
    return isSimilar(other, 0.6f, 0.6f, 0.35f);
}

bool Framing::isNearEqual(Framing const& other) const
{
    return isSimilar(other, 0.075f, 0.1f, 0.15f);
}

bool Framing::isVeryNearEqual(Framing const& other) const
{
    return isSimilar(other, 0.01f, 0.01f, 0.01f);
}

float Framing::ratioInsideSensor() const
{
    CameraTraits const& camera = *camera_;
    float const a = camera.fixedAzimuth();
    float const e = camera.fixedElevation();
    float const h = camera.fixedHfov();
    float const v = camera.fixedVfov();
    float const left = std::min(a + h / 2, getLeftEdge());
    float const right = std::max(getRightEdge(), a - h / 2);
    if (left <= right) {
        return 0.0f;
    }
    float const vfov = getVerticalFieldOfView();
    float const top = std::min(e + v / 2, getElevation() + vfov / 2);
    float const bottom = std::max(getElevation() - vfov / 2, e - v / 2);
    if (top <= bottom) {
        return 0.0f;
    }
    float const r = ((left - right) / hfov_) * ((top - bottom) / vfov);
    return std::min(r, 1.0f);
}

bool Framing::isBetterThan(Framing const& other) const
{
    if (!isValid() || !other.isValid()) {
        return isValid();
    }
    float const r1 = ratioInsideSensor();
    float const r2 = other.ratioInsideSensor();
    if (std::fabs(r1 - r2) > coverageTolerance) {
        return r1 > r2;
    }
    float const m1 = camera_->hFovRange().min();
    float const m2 = other.camera_->hFovRange().min();
    if (std::fabs(m1 - m2) > minimumFovTolerance) {
        return m1 < m2;
    }
    auto offAxis = [](Framing const& f) {
        float const da = f.getAzimuth() - f.camera_->fixedAzimuth();
        float const de = f.getElevation() - f.camera_->fixedElevation();
        return std::sqrt(da * da + de * de);
    };
    return offAxis(other) > offAxis(*this);
}

bool Framing::contains(Framing const& other) const
{
    return other.getAzimuth() + other.hfov_ / 2 < getAzimuth() + hfov_ / 2 &&
           getAzimuth() - hfov_ / 2 < other.getAzimuth() - other.hfov_ / 2 && getTopEdge() > other.getTopEdge() &&
           getBottomEdge() < other.getBottomEdge();
}

bool Framing::isOutsideFrame(StandardCoordinate const& p, float verticalScale, float horizontalScale) const
{
    CameraCoordinate const c = p.toCameraCoordinate(*camera_);
    float const halfWidth = horizontalScale * hfov_ / 2;
    float const halfHeight = verticalScale * getVerticalFieldOfView() / 2;
    return c.azimuth() < getAzimuth() - halfWidth || c.azimuth() > getAzimuth() + halfWidth ||
           c.elevation() < getElevation() - halfHeight || c.elevation() > getElevation() + halfHeight;
}

bool Framing::isOutsideFrame(BoundingBox const& box) const
{
    BoundingBox const b = box.toCameraViewpoint(*camera_);
    return b.minAzimuth() <= getAzimuth() - hfov_ / 2 || b.maxAzimuth() >= getAzimuth() + hfov_ / 2 ||
           b.minElevation() <= getBottomEdge() || b.maxElevation() >= getTopEdge();
}

bool Framing::isWellFramed(StandardCoordinate const& face, Framing const& previous) const
{
    if (!isValid()) {
        return false;
    }
    CameraCoordinate const c = face.toCameraCoordinate(*camera_);
    float const w = detail::calcFaceAngularWidth(c.distance());
    float const vfov = getVerticalFieldOfView();
    if (c.elevation() < getElevation()) {
        return false; // below the centre
    }
    if (c.elevation() + w / 2 > getElevation() + 0.45f * vfov) {
        return false; // the top of the face too high
    }
    if (std::fabs(c.azimuth() - getAzimuth()) + w / 2 > 0.425f * hfov_) {
        return false; // too near a side
    }
    double const size = static_cast<double>(w) / hfov_;
    if (size < 0.06 && previous.hfov_ / hfov_ < 0.75f) {
        return false; // a small face in a framing much wider than before
    }
    if (size > 0.12) {
        return !(previous.hfov_ / hfov_ > significantWidening);
    }
    return true;
}

bool Framing::isWellFramed(BoundingBox const& box, Framing const& previous) const
{
    if (!isValid()) {
        return false;
    }
    if (!isEqual(fullOverview(*camera_)) && box.isEmpty()) {
        return false;
    }
    return !(isOutsideFrame(box) || isSignificantlyTranslated(previous) ||
             hfov_ / previous.hfov_ > significantWidening);
}

bool Framing::isSignificantlyWider(Framing const& other) const
{
    return hfov_ / other.hfov_ > significantWidening;
}

bool Framing::isSignificantlyTranslated(Framing const& other) const
{
    return std::fabs(getAzimuth() - other.getAzimuth()) > significantTranslation ||
           std::fabs(getElevation() - other.getElevation()) > significantTranslation;
}

} // namespace director
