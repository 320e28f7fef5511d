#include "camcore/FpgaCropLimits.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "camcore/LensGeometry.h"
#include "director/RollCompensation.h"
#include "ipp/ipp.h"
#include "sensor/sensor.h"

namespace {

constexpr int maxVWinPos = 486;
constexpr int windowRows = 2916;
constexpr float bottomMargin = 0.045f;

// The middle line of the read-out window that starts at `v` (units of two
// rows, nominally 243), in crop units: a row is 2 / the sensor's width.
float windowMiddle(director::CameraTraits const& camera, int v)
{
    return 4.0f * static_cast<float>(v - IPP_VWINPOS_NOMINAL) / static_cast<float>(camera.xResolution());
}

bool pipelineAccepts(int pipeline, director::CameraTraits const& camera, AdjustedCrop const& crop)
{
    const int v = calcVWinPos(camera, crop);
    const fpga_crop c = crop.to_fpga_crop();
    // The pipeline's rule measures the room below the crop only: the crop
    // mirrored about the read-out window's middle line stands for the room
    // above it.
    const float middle = windowMiddle(camera, v);
    const ipp_crop_params params{c.x, c.y, c.width, c.roll};
    const ipp_crop_params mirrored{c.x, 2.0f * middle - c.y, c.width, c.roll};
    return ipp_is_roll_valid(pipeline, v, &params) != 0 && ipp_is_roll_valid(pipeline, v, &mirrored) != 0;
}

// The roll is left out: a NaN roll has its own meaning (no roll).
bool finite(director::RotatedRectangle const& r)
{
    director::Crop const& crop = r.unrotated();
    return std::isfinite(crop.centerX()) && std::isfinite(crop.centerY()) && std::isfinite(crop.width());
}

AdjustedCrop refused()
{
    return AdjustedCrop(director::RotatedRectangle::UNDEFINED());
}

} // namespace

director::RotatedRectangle getRollCompensatedCrop(director::Framing const& framing, logging::Logger const& logger)
{
    director::RotatedRectangle r = framing.getRollCompensatedCrop();
    const director::SensorPosition c = r.center();
    logger.debug(2, "{}: lens: {}, crop center: ({:.4f}, {:.4f}), width: {:.4f}, roll comp: {:.4}",
                 "getRollCompensatedCrop", framing.getCameraId(), c.x, c.y, r.width(), r.angle());
    return r;
}

director::Framing createRolledFraming(director::Crop const& crop, float roll, float tilt,
                                      director::CameraTraits const& camera)
{
    if (std::isnan(roll))
        return director::getRollCompensatedFraming(director::Framing(crop, camera, director::NoType), tilt);
    return director::Framing(director::RotatedRectangle(crop, crop.center(), roll), camera, director::NoType);
}

int calcVWinPos(director::CameraTraits const& camera, AdjustedCrop const& crop)
{
    const char lens = camera.cameraId();
    const int v = sensor_get_vwinpos(sensorForLens(lens));
    if (lens == 'W')
        return v;
    const float H = static_cast<float>(camera.yResolution());
    const float A = camera.sensorAspectRatio();
    const float fv = static_cast<float>(v);
    const float top = ((4.0f * fv - H) * (1.0f / A)) / H;
    if (!(crop.yMin() < top)) {
        const float lastRow = static_cast<float>(saturatingInt(2.0 * v + windowRows) * 2LL);
        const float bottom = ((lastRow - H) * (1.0f / A)) / H;
        if (!(crop.yMax() + bottomMargin > bottom))
            return v;
    }
    // The margin below takes at most half the room the window has to spare:
    // a crop nearly as tall as the window is held whole, top included.
    const float spare = 2.0f * static_cast<float>(windowRows) / (A * H) - (crop.yMax() - crop.yMin());
    const float margin = std::clamp(spare * 0.5f, 0.0f, bottomMargin);
    const float mid = (crop.yMin() + crop.yMax() + margin) * 0.5f;
    // A crop far off the sensor saturates here and ends at a window limit.
    const int row = saturatingInt(std::round((H + (mid / (1.0f / A)) * H) * 0.5f));
    const double n = std::round((static_cast<double>(row) - 1458.0) * 0.5);
    if (!(n > 0.0))
        return 0;
    return n > maxVWinPos ? maxVWinPos : static_cast<int>(n);
}

namespace {

// Where the pipeline shows a crop most easily: the middle of the sensor's
// width and of the read-out window. The wide lens's window stays where it
// is; the others' follows the crop.
director::SensorPosition innermost(director::CameraTraits const& camera)
{
    if (camera.cameraId() != 'W')
        return {0.0f, 0.0f};
    return {0.0f, windowMiddle(camera, sensor_get_vwinpos(sensorForLens('W')))};
}

// The point `share` (0 to 1) of the way from `inner` to `target`.
director::SensorPosition towards(director::SensorPosition const& inner, director::SensorPosition const& target,
                                 float share)
{
    return {inner.x + (target.x - inner.x) * share, inner.y + (target.y - inner.y) * share};
}

// The pipeline rolls by the tangent of the angle and never shows a crop
// rolled by this much (no crop is small enough then); rolls beyond, up to a
// half turn, are searched from here.
constexpr float largestRoll = 45.0f;
// How far the roll search may move and narrow a crop to keep its roll.
constexpr float largestMove = 0.1f;
constexpr float largestNarrowing = 0.2f;
// Halvings of each search interval: the answer is then within 1/256 of its
// range (under 0.2 degrees of roll, under a thousandth of the sensor's
// width), and a search costs at most about thirty looks at the pipeline's
// rule.
constexpr int halvings = 8;

AdjustedCrop rolledCrop(director::SensorPosition const& centre, float width, float aspect, float roll)
{
    return AdjustedCrop(director::RotatedRectangle(director::Crop(centre, width, width / aspect), centre, roll));
}

// The crop with its centre and width on the sensor: no wider than the
// sensor and no part of it past an edge.
director::Crop onSensor(director::CameraTraits const& camera, director::SensorPosition const& centre, float width)
{
    const float aspect = camera.outputAspectRatio();
    director::Crop crop(centre, width, width / aspect);
    crop.enforceBounds(camera.sensorAspectRatio(), aspect, std::numeric_limits<float>::infinity());
    return crop;
}

// The largest x in [0, 1] for which `accepts(x)` holds, given that it holds
// at 0 and that it holds for every x below one where it holds.
template <typename Accepts>
float largestAccepted(Accepts accepts)
{
    if (accepts(1.0f))
        return 1.0f;
    float lo = 0.0f;
    float hi = 1.0f;
    for (int i = 0; i < halvings; ++i) {
        const float mid = (lo + hi) * 0.5f;
        (accepts(mid) ? lo : hi) = mid;
    }
    return lo;
}

// The crop flat, on the sensor, and moved towards the innermost point as far
// as the pipeline needs; not valid when even the centred crop is refused.
AdjustedCrop flatOnSensor(int pipeline, director::CameraTraits const& camera, director::Crop const& plain)
{
    const director::Crop fitted = onSensor(camera, plain.center(), plain.width());
    const float aspect = camera.outputAspectRatio();
    const director::SensorPosition inner = innermost(camera);
    auto crop = [&](float share) {
        return rolledCrop(towards(inner, fitted.center(), share), fitted.width(), aspect, 0.0f);
    };
    if (!pipelineAccepts(pipeline, camera, crop(0.0f)))
        return refused();
    return crop(largestAccepted([&](float share) { return pipelineAccepts(pipeline, camera, crop(share)); }));
}

} // namespace

AdjustedCrop capRoll(int pipeline, director::CameraTraits const& camera, director::Crop const& plain,
                     AdjustedCrop candidate, logging::Logger const& logger)
{
    if (pipelineAccepts(pipeline, camera, candidate))
        return candidate;
    const director::SensorPosition c = candidate.center();
    logger.warning(
        "{}: ipp_limit_roll() capped roll to 0: cropCenter: ({:.4f}, {:.4f}), roll comp before capping: {:.4f}",
        "capRoll", c.x, c.y, candidate.angle());
    const director::RotatedRectangle flat(plain);
    if (!finite(flat)) {
        logger.error("{}: crop center ({}, {}), width {} is not a number; crop refused", "capRoll", plain.centerX(),
                     plain.centerY(), plain.width());
        return refused();
    }
    // The plain crop itself when the pipeline shows it as it is.
    if (pipelineAccepts(pipeline, camera, AdjustedCrop(flat)))
        return AdjustedCrop(flat);
    const AdjustedCrop moved = flatOnSensor(pipeline, camera, plain);
    if (!moved.isValid())
        logger.error("{}: no crop about ({}, {}), width {} fits the sensor; crop refused", "capRoll", plain.centerX(),
                     plain.centerY(), plain.width());
    return moved;
}

AdjustedCrop ensureLegal(int pipeline, director::CameraTraits const& camera, AdjustedCrop const& requested,
                         director::Crop const& plain, logging::Logger const& logger)
{
    const director::RotatedRectangle u = requested.unadjusted();
    if (!finite(u)) {
        logger.error("{}: crop center ({}, {}), width {} is not a number; crop refused", "ensureLegal",
                     u.unrotated().centerX(), u.unrotated().centerY(), u.unrotated().width());
        return refused();
    }
    if (pipelineAccepts(pipeline, camera, requested))
        return requested;

    // A NaN roll skips the search.
    const float angle = std::clamp(requested.angle(), -largestRoll, largestRoll);
    if (std::isnan(angle) || angle == 0.0f)
        return capRoll(pipeline, camera, plain, requested, logger);

    // Each look below is one candidate: the crop on the sensor, rolled by a
    // share of the angle, narrowed and moved towards the innermost point by
    // shares of the largest narrowing and move. A smaller roll, a narrower
    // crop and one nearer the centre each fit at least as well, so the
    // searches halve intervals instead of stepping through them.
    const float aspect = camera.outputAspectRatio();
    const director::Crop fitted = onSensor(camera, u.center(), u.width());
    const director::SensorPosition fc = fitted.center();
    const float W = fitted.width();
    // Never narrower than the pipeline's narrowest crop, which it would show
    // wider than asked.
    const float narrowest = 2.0f * static_cast<float>(IPP_Z_MIN) / static_cast<float>(IPP_Z_MAX);
    const float narrowing = std::clamp(W - narrowest, 0.0f, largestNarrowing);
    const director::SensorPosition inner = innermost(camera);
    const float distance = std::hypot(fc.x - inner.x, fc.y - inner.y);
    const float moveShare = distance > largestMove ? largestMove / distance : 1.0f;
    auto candidate = [&](float rollShare, float narrowShare, float move) {
        return rolledCrop(towards(inner, fc, 1.0f - move * moveShare), W - narrowShare * narrowing, aspect,
                          angle * rollShare);
    };
    auto accepts = [&](AdjustedCrop const& c) { return pipelineAccepts(pipeline, camera, c); };

    if (!accepts(candidate(0.0f, 1.0f, 1.0f)))
        return capRoll(pipeline, camera, plain, requested, logger);
    // The largest roll that the narrowest candidate moved furthest keeps,
    // then the least narrowing and the shortest move that keep it.
    const float rollShare = largestAccepted([&](float x) { return accepts(candidate(x, 1.0f, 1.0f)); });
    if (rollShare == 0.0f)
        return capRoll(pipeline, camera, plain, requested, logger);
    const float narrowShare =
        1.0f - largestAccepted([&](float x) { return accepts(candidate(rollShare, 1.0f - x, 1.0f)); });
    const float move =
        1.0f - largestAccepted([&](float x) { return accepts(candidate(rollShare, narrowShare, 1.0f - x)); });
    const AdjustedCrop chosen = candidate(rollShare, narrowShare, move);
    const director::SensorPosition cc = chosen.center();
    const director::SensorPosition rc = requested.center();
    logger.debug(2, "Moved crop to satisfy fpga: dx: {:.4f}, dy: {:.4f}, dwidth: {:.4f}, rollDiff: {:.4f}", cc.x - rc.x,
                 cc.y - rc.y, requested.width() - chosen.width(), chosen.angle() - requested.angle());
    return chosen;
}
