#include "camcore/FpgaCropLimits.h"

#include <cmath>

#include "camcore/LensGeometry.h"
#include "director/RollCompensation.h"
#include "ipp/ipp.h"
#include "sensor/sensor.h"

namespace {

constexpr int maxVWinPos = 486;
constexpr int windowRows = 2916;
constexpr float bottomMargin = 0.045f;

bool pipelineAccepts(int pipeline, director::CameraTraits const& camera, AdjustedCrop const& crop)
{
    const fpga_crop c = crop.to_fpga_crop();
    const ipp_crop_params params{c.x, c.y, c.width, c.roll};
    return ipp_is_roll_valid(pipeline, calcVWinPos(camera, crop), &params) != 0;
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
    const float mid = (crop.yMin() + crop.yMax() + bottomMargin) * 0.5f;
    // A crop far off the sensor saturates here and ends at a window limit.
    const int row = saturatingInt(std::round((H + (mid / (1.0f / A)) * H) * 0.5f));
    const double n = std::round((static_cast<double>(row) - 1458.0) * 0.5);
    if (!(n > 0.0))
        return 0;
    return n > maxVWinPos ? maxVWinPos : static_cast<int>(n);
}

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
    return AdjustedCrop(flat);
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

    const float angle = requested.angle();
    const float step = angle > 0.0f ? 0.5f : -0.5f;
    int rolls = 1;
    if (angle != 0.0f) {
        const float n = std::ceil(angle / step);
        rolls = std::isnan(n) ? 0 : saturatingInt(n);
    }
    static const float directions[] = {0.0f,
                                       static_cast<float>(M_PI / 2),
                                       static_cast<float>(M_PI),
                                       static_cast<float>(3 * M_PI / 2),
                                       static_cast<float>(M_PI / 4),
                                       static_cast<float>(3 * M_PI / 4),
                                       static_cast<float>(5 * M_PI / 4),
                                       static_cast<float>(7 * M_PI / 4)};
    const float W = requested.width();
    const float aspect = u.aspect();
    const director::SensorPosition uc = u.center();
    for (int k = 0; k < rolls; ++k) {
        const float roll = angle - static_cast<float>(k) * step;
        for (float w = W; !(w < W - 0.2f); w = static_cast<float>(static_cast<double>(w) - (w == W ? 0.01 : 0.04))) {
            for (float r = 0.0f; r <= 0.1f;
                 r = static_cast<float>(static_cast<double>(r) + (r == 0.0f ? 0.0025 : 0.025))) {
                for (float direction : directions) {
                    const director::SensorPosition p{
                        uc.x + static_cast<float>(std::cos(static_cast<double>(direction)) * r),
                        uc.y + static_cast<float>(std::sin(static_cast<double>(direction)) * r)};
                    const AdjustedCrop candidate(director::RotatedRectangle(director::Crop(p, w, w / aspect), p, roll));
                    if (!pipelineAccepts(pipeline, camera, candidate))
                        continue;
                    const director::SensorPosition cc = candidate.center();
                    const director::SensorPosition rc = requested.center();
                    logger.debug(2,
                                 "Moved crop to satisfy fpga: dx: {:.4f}, dy: {:.4f}, dwidth: {:.4f}, rollDiff: {:.4f}",
                                 cc.x - rc.x, cc.y - rc.y, requested.width() - candidate.width(),
                                 candidate.angle() - requested.angle());
                    return capRoll(pipeline, camera, plain, candidate, logger);
                }
            }
        }
    }
    return capRoll(pipeline, camera, plain, requested, logger);
}
