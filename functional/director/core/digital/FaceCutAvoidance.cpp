/*
 * Shifts a crop, and tries slightly tighter and looser ones, to keep its edges from cutting
 * through faces. Each zoom gets a coarse grid search and then a finer one around the first winner,
 * within limits that keep the given area covered. The cost adds the distance moved to the face
 * cuts, so a long move must pay for itself. The cheapest result replaces the framing only if it
 * beats the original cost.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "FramerSupport.h"
#include "director/CameraTraits.h"
#include "director/Config.h"
#include "director/CropConstraints.h"
#include "director/DigitalFramer.h"
#include "director/RollCompensation.h"
#include "director/RuleBasedTracker.h"
#include "director/Scene.h"

namespace director::detail {

namespace {

// The crop centres a grid search may try.
struct SearchRange {
    // At this largest y the crop's top edge meets the top of the area; a centre further down would
    // uncover it. The other three limits work the same way for the other edges.
    float maxCenterY;
    float minCenterY;
    float minCenterX;
    float maxCenterX;
    float width;
    // Both counts must be at least 2, because the grid divides by the count minus one.
    int rows = 5;
    int columns = 7;

    // False when the crop has no room to move in one of the directions, for instance because it is
    // no larger than the area it must cover.
    bool usable() const { return minCenterX < maxCenterX && maxCenterY > minCenterY; }
};

// The unchanged zoom comes first: a later variant needs a strictly lower cost, so a tie keeps the
// earlier one.
constexpr float zoomVariants[] = {1.0f, 1.05f, 0.95f};

// A move by the crop's full width weighs as much as one cut face; moving
// vertically twice as much.
Crop optimizeCrop(std::vector<FaceCutParameters> const& faces, SearchRange const& range, Crop const& reference,
                  Crop const& start, float* cost, CameraTraits const& camera, float roll)
{
    float bestScore = 10000.0f;
    Crop best = start;
    for (int i = 0; i < range.rows; ++i) {
        // The first and last rows land on the limits themselves: with 5 rows, a range from 0 to
        // 0.4 is sampled at 0, 0.1, 0.2, 0.3 and 0.4.
        float const y = range.minCenterY + (range.maxCenterY - range.minCenterY) * static_cast<float>(i) /
                                               static_cast<float>(range.rows - 1);
        for (int j = 0; j < range.columns; ++j) {
            float const x = range.minCenterX + (range.maxCenterX - range.minCenterX) * static_cast<float>(j) /
                                                   static_cast<float>(range.columns - 1);
            Crop const c(SensorPosition(x, y), range.width, range.width / camera.outputAspectRatio());
            float const score = RuleBasedTracker::faceCutCost(faces, c, camera, roll) +
                                std::fabs(c.centerX() - reference.centerX()) / reference.width() +
                                2.0f * std::fabs(c.centerY() - reference.centerY()) / reference.height();
            if (score < bestScore) {
                best = c;
                bestScore = score;
            }
        }
    }
    // The cost comes in as the price of the start crop and is lowered only when the grid beats it,
    // so the finer pass can't lose the coarse pass's winner.
    if (*cost > bestScore) {
        *cost = bestScore;
        return best;
    }
    return start;
}

} // namespace

Framing DigitalFramer::avoidCuttingFaces(Framing const& framing, StandardCoordinate const& center,
                                         SensorArea const& area) const
{
    // The face cut cost comes from this tracker type; with another kind of scene the framing goes
    // back untouched.
    auto const* tracker = dynamic_cast<RuleBasedTracker const*>(&scene_);
    if (tracker == nullptr) {
        return framing;
    }
    CameraTraits const& camera = framing.getCameraTraits();
    float const tilt = roll();
    // Every candidate crop is on the same camera: the faces are projected
    // once for all of them.
    std::vector<FaceCutParameters> const faces = tracker->facesToAvoid(camera);
    float const cost0 = RuleBasedTracker::faceCutCost(faces, framing.toCrop(), camera, tilt);
    // A framing that cuts practically nothing is left alone, so it doesn't drift.
    if (cost0 < 0.01f) {
        Framing result = framing;
        if (logDecisions_) {
            result.setDecisionData("face_cut_cost", fmt::format("{:f}", cost0));
        }
        return result;
    }

    Framing best = framing;
    float bestCost = cost0;
    float const aspect = camera.outputAspectRatio();
    SensorArea const& limits = camera.viewLimits();
    for (float const z : zoomVariants) {
        Framing candidate = framing;
        candidate.adjustZoom(z, center);
        // Only zooming in is checked, so a framing is not rejected for the zoom it already has.
        if (z > 1.0f && candidate.getZoomFactor() > camera.maxZoom()) {
            continue;
        }
        Crop const crop = candidate.toCrop();
        float costZ = RuleBasedTracker::faceCutCost(faces, crop, camera, tilt);
        float const w = crop.width();
        float const h = crop.height();
        // The limits look swapped but keep the area inside the crop. With w = 1.0 and an area from
        // -0.3 to 0.2, the centre may run from 0.2 - 0.5 = -0.3 to -0.3 + 0.5 = 0.2; at -0.3 the
        // crop spans -0.8 to 0.2 and just reaches the right edge.
        SearchRange range{area.top() + h / 2, area.bottom() - h / 2, area.right() - w / 2, area.left() + w / 2, w};
        // The picture spans -1 to 1 across and -1/aspect to 1/aspect down, so the centre stays
        // half a crop away from those edges.
        range.minCenterY = std::max(range.minCenterY, -1.0f / aspect + h / 2);
        range.maxCenterY = std::min(range.maxCenterY, 1.0f / aspect - h / 2);
        range.minCenterX = std::max(range.minCenterX, w / 2 - 1.0f);
        range.maxCenterX = std::min(range.maxCenterX, 1.0f - w / 2);
        if (limits.isValid()) {
            range.minCenterY = std::max(range.minCenterY, limits.top() + h / 2);
            range.maxCenterY = std::min(range.maxCenterY, limits.bottom() - h / 2);
            range.minCenterX = std::max(range.minCenterX, limits.left() + w / 2);
            range.maxCenterX = std::min(range.maxCenterX, limits.right() - w / 2);
        }

        Crop newCrop = crop;
        if (range.usable()) {
            newCrop = optimizeCrop(faces, range, crop, crop, &costZ, camera, tilt);
            // Slightly less than the grid spacing: 0.4 over 5 rows gives 0.08 against a spacing of
            // 0.1, so the finer grid stays between the winner's neighbours.
            float const dy = (range.maxCenterY - range.minCenterY) / static_cast<float>(range.rows);
            float const dx = (range.maxCenterX - range.minCenterX) / static_cast<float>(range.columns);
            SearchRange narrowed = range;
            narrowed.maxCenterY = std::min(range.maxCenterY, newCrop.centerY() + dy);
            narrowed.minCenterY = std::max(range.minCenterY, newCrop.centerY() - dy);
            narrowed.minCenterX = std::max(range.minCenterX, newCrop.centerX() - dx);
            narrowed.maxCenterX = std::min(range.maxCenterX, newCrop.centerX() + dx);
            if (narrowed.usable()) {
                // The reference is still the unmoved crop, so the whole move is priced and not
                // just the step from the first winner.
                newCrop = optimizeCrop(faces, narrowed, crop, newCrop, &costZ, camera, tilt);
            }
        }
        // The search compares crops before roll compensation and passes the tilt to the cost; the
        // compensation is applied once, to this zoom's winner.
        candidate = Framing(getRollCompensationCrop(newCrop, camera, tilt), camera, candidate.getFramingType());
        if (costZ < bestCost) {
            best = candidate;
            bestCost = costZ;
        }
    }

    if (logDecisions_) {
        if (best == framing) {
            best.setDecisionData("face_cut_cost", fmt::format("{:f}", cost0));
        } else {
            // This cost can include the price of the move, while the one before holds face cuts
            // alone.
            best.setDecisionData("face_cut_cost", fmt::format("{:f}", bestCost));
            best.setDecisionData("face_cut_cost_before", fmt::format("{:f}", cost0));
            best.setDecisionData("face_cut_crop_before", framer::formatFraming(framing, config_.getPrimaryCamera()));
        }
    }
    return best;
}

} // namespace director::detail
