/*
 * Computes the framings for a close-up of the active speaker and for the whole group, and judges
 * whether a given framing is still good enough. A close-up of a single face is the building block:
 * group framings are merged from such close-ups, rebalanced and widened to keep a margin. Where no
 * camera is given, each configured camera is tried and the best candidate wins. The people come
 * from the tracker at the time of each call, so two calls can differ when the tracker has been
 * updated in between.
 */
#include "director/VessaFramer.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>

#include "director/DirectorLog.h"
#include "director/FaceMatrix.h"
#include "director/Trigonometry.h"
#include "director/VessaTracker.h"

namespace director::detail {

namespace {

// The outer faces of a widescope keep at least this far from the border.
constexpr int marginPixels = 75;
// The candidate offsets span these shares of the field of view.
constexpr float azimuthSpan = 0.15f;
constexpr float belowSpan = 0.05f;
constexpr float aboveSpan = 0.08f;

// The angle needed to pull a corner this many pixels from the border out
// to the margin; nothing for a corner farther in or not projected at all.
float extraAngle(Framing const& framing, SensorPosition const& corner, std::int64_t pixelsFromBorder)
{
    // A corner 30 pixels inside the border lacks 45 pixels, and one 20 pixels outside it (-20)
    // lacks 95.
    if (!corner.isValid() || pixelsFromBorder >= marginPixels)
        return 0.0f;
    // Worked out in 64 bits because a corner far outside the image would overflow an int here. The
    // cap then makes the cast below well defined.
    std::int64_t const missing =
        std::min<std::int64_t>(marginPixels - pixelsFromBorder, std::numeric_limits<int>::max());
    return pixelWidthToAngularWidth(framing, static_cast<int>(missing));
}

} // namespace

VessaFramer::VessaFramer(VessaTracker const& tracker, Config const& config, Logger& logger)
    : tracker_(tracker), config_(config), logger_(logger)
{
}

Framing VessaFramer::framePreset() const
{
    return defaultFraming();
}

Framing VessaFramer::defaultFraming() const
{
    return Framing::fullOverview(config_.getPrimaryCamera());
}

// The provider is ignored: no framing computed here depends on it.
void VessaFramer::setTiltProvider(TiltProvider) {}

Framing VessaFramer::frameFace(CameraTraits const& camera, StandardCoordinate const& face, bool centred) const
{
    // Angles and distance are taken as seen from this camera, so the same face gives a different
    // framing for each camera.
    CameraCoordinate const c = face.toCameraCoordinate(camera);
    float const zoom = calcReducedZoomFactorCloseup(camera, c.distance());
    float const hfov = calcHfov(camera, zoom);
    float const vfov = calcVfov(camera, zoom);
    float const w = calcFaceAngularWidth(c.distance());
    float azimuth = c.azimuth();
    if (!centred) {
        // Room in front of the speaker, more the further out the speaker sits.
        float const h = std::max(0.5f * calcHfov(camera, 1.0f), std::fabs(c.azimuth()));
        // The shift towards azimuth zero grows with the face's share of h, which is at least the
        // face's own azimuth, so the share stays within 0 to 1. At 0, t is 1 and nothing moves; at
        // 0.5, t is about 7.6 and the shift is 87% of a sixth of the field of view; at 1, t is 32
        // and it is 97%.
        double const t = std::pow(static_cast<double>(std::fabs(c.azimuth()) / h) + 1.0, 5.0);
        float const sign = c.azimuth() < 0.0f ? -1.0f : 1.0f;
        azimuth = c.azimuth() - static_cast<float>(1.0 - 1.0 / t) * sign * hfov / 6.0f;
    }
    // Puts the point a quarter face width above the face position one fifth of the picture height
    // above the centre. With a face 4 wide and a vertical field of 20, the centre lies 1 - 4 = 3
    // below the face.
    float const elevation = c.elevation() + 0.25f * w - vfov / 5.0f;
    return Framing(CameraCoordinate(azimuth, elevation, c.distance()), hfov, camera, NoType, 0.0f);
}

Framing VessaFramer::frameSpeaker() const
{
    Participant const speaker = tracker_.getActiveSpeaker();
    // Callers must expect an undefined framing when nobody is speaking; evaluateSpeakerFraming
    // turns it into Bad.
    if (!speaker.isValid())
        return Framing::UNDEFINED();
    // The direction of a matched face is preferred, with the speaker's own position as the
    // fallback. The distance comes from the speaker's position in both cases.
    StandardCoordinate target = speaker.getFacePosition();
    if (!target.valid())
        target = speaker.getPosition();
    target.distance(speaker.getPosition().distance());
    bool const centred = speaker.isOutsideNeighbour();
    Framing best = Framing::UNDEFINED();
    for (std::size_t i = 0; i < config_.getCameraCount(); ++i) {
        Framing const candidate = frameFace(config_.getCameraByIndex(i), target, centred);
        if (candidate.isBetterThan(best))
            best = candidate;
    }
    // Bounds are applied to the winner before the search for uncut faces, so that search starts
    // from the bounded framing.
    best.enforceBounds();
    return avoidCuttingFaces(best, speaker);
}

Framing VessaFramer::frameFaces(CameraTraits const& camera, std::vector<StandardCoordinate> const& faces,
                                bool centred) const
{
    // The list must hold at least one face. With none, the infinities below would survive and the
    // centre would not be a number.
    assert(!faces.empty());
    // Azimuth grows to the left and elevation upwards, so the outermost left and top edges are
    // maxima and the right and bottom ones minima. The infinite start values give way to the first
    // face.
    float left = -std::numeric_limits<float>::infinity();
    float right = std::numeric_limits<float>::infinity();
    float top = -std::numeric_limits<float>::infinity();
    float bottom = std::numeric_limits<float>::infinity();
    float nearest = std::numeric_limits<float>::infinity();
    float farthest = -std::numeric_limits<float>::infinity();
    for (StandardCoordinate const& face : faces) {
        Framing const f = frameFace(camera, face, centred);
        left = std::max(left, f.getLeftEdge());
        right = std::min(right, f.getRightEdge());
        top = std::max(top, f.getTopEdge());
        bottom = std::min(bottom, f.getBottomEdge());
        nearest = std::min(nearest, f.getDistance());
        farthest = std::max(farthest, f.getDistance());
    }
    assert(left > right && "left > right");
    assert(top > bottom && "top > bottom");
    // The result spans all the single framings: with edges 20 to 0 and 5 to -15 it is 35 wide and
    // centred on 2.5. Its distance is midway between the nearest and the farthest face.
    return Framing(CameraCoordinate((left + right) / 2, (top + bottom) / 2, (nearest + farthest) / 2), left - right,
                   top - bottom, camera, NoType);
}

Framing VessaFramer::frameScene(CameraTraits const& camera, EdgeFaces const& edges) const
{
    if (edges.isEmpty())
        return Framing::fullOverview(config_.getPrimaryCamera());
    // The four outermost faces stand for the whole group. A face that is outermost on two sides is
    // merged twice, which changes nothing.
    Framing f = frameFaces(
        camera,
        {edges.left.getPosition(), edges.right.getPosition(), edges.top.getPosition(), edges.bottom.getPosition()},
        false);
    if (edges.azimuthSpread() > 10.0f) {
        // Of the room left above and below the group, a third goes above.
        CameraCoordinate const topFace = edges.top.getPosition().toCameraCoordinate(camera);
        CameraCoordinate const bottomFace = edges.bottom.getPosition().toCameraCoordinate(camera);
        float const above = f.getTopEdge() - (topFace.elevation() + edges.top.getAngularSize() / 2);
        float const below = (bottomFace.elevation() - edges.bottom.getAngularSize() / 2) - f.getBottomEdge();
        // With 6 free above and 3 below, the target above is 3, so the frame moves by -3 and
        // leaves 3 above and 6 below.
        f.move(0.0f, (above + below) / 3 - above);
        // The factor comes to about 1.99, so this applies to groups roughly twice as wide as they
        // are high: a spread of 30 by 15 just passes, 29 by 15 does not.
        if (edges.azimuthSpread() > edges.elevationSpread() * 1.12f * 16.0f / 9.0f)
            f.adjustZoom(1.12f);
    }
    // Margins come last because the move and the zoom change above both alter where the edges
    // fall.
    return guaranteeWidescopeMargins(f, edges);
}

Framing VessaFramer::guaranteeWidescopeMargins(Framing const& framing, EdgeFaces const& edges) const
{
    // The corners combine the azimuth of one face with the elevation of another, so there need not
    // be a face at either point.
    StandardCoordinate const topLeft(edges.left.getPosition().azimuth(), edges.top.getPosition().elevation(),
                                     edges.left.getPosition().distance());
    StandardCoordinate const bottomRight(edges.right.getPosition().azimuth(), edges.bottom.getPosition().elevation(),
                                         edges.right.getPosition().distance());
    CameraTraits const& camera = framing.getCameraTraits();
    SensorPosition const tl = topLeft.toSensorPosition(framing);
    SensorPosition const br = bottomRight.toSensorPosition(framing);
    PixelPosition const tlPixel = tl.toPixelPosition(camera);
    PixelPosition const brPixel = br.toPixelPosition(camera);
    float const top = extraAngle(framing, tl, tlPixel.y);
    // Widened to 64 bits before subtracting, since a pixel position far outside the image could
    // overflow an int.
    float const bottom = extraAngle(framing, br, std::int64_t{camera.yResolution()} - brPixel.y);
    float const left = extraAngle(framing, tl, tlPixel.x);
    float const right = extraAngle(framing, br, std::int64_t{camera.xResolution()} - brPixel.x);

    // Each side is pushed outwards on its own and the centre is recomputed from the new edges, so
    // a shortage on one side moves the centre as well as widening the view.
    float const leftEdge = framing.getLeftEdge() + left;
    float const rightEdge = framing.getRightEdge() - right;
    float const topEdge = framing.getTopEdge() + top;
    float const bottomEdge = framing.getBottomEdge() - bottom;
    assert(leftEdge > rightEdge && "azimuthMax > azimuthMin");
    assert(topEdge > bottomEdge && "elevationMax > elevationMin");
    return Framing(CameraCoordinate((leftEdge + rightEdge) / 2, (topEdge + bottomEdge) / 2, framing.getDistance()),
                   leftEdge - rightEdge, topEdge - bottomEdge, camera, NoType);
}

Framing VessaFramer::frameScene(CameraTraits const& camera) const
{
    if (!tracker_.isGoodData())
        return Framing::fullOverview(camera);
    Framing f = frameScene(camera, tracker_.getEdgeFaces());
    // The overload taking edge faces leaves bounds to its callers, so they are enforced here and,
    // in the overload for all cameras, on the winner only.
    f.enforceBounds();
    return f;
}

Framing VessaFramer::frameScene() const
{
    if (!tracker_.isGoodData())
        return Framing::fullOverview(config_.getPrimaryCamera());
    // Fetched once, so that all cameras are compared on the same faces.
    EdgeFaces const edges = tracker_.getEdgeFaces();
    Framing best = Framing::UNDEFINED();
    for (std::size_t i = 0; i < config_.getCameraCount(); ++i) {
        Framing const candidate = frameScene(config_.getCameraByIndex(i), edges);
        if (candidate.isBetterThan(best))
            best = candidate;
    }
    best.enforceBounds();
    return best;
}

FramingQuality VessaFramer::evaluateSceneFraming(Framing const& framing) const
{
    if (tracker_.isGoodData())
        return framing.isWellFramed(tracker_.getBoundingBox(), frameScene()) ? Good : Bad;
    // Without good data nothing but the camera's full overview counts as good, matching what
    // frameScene falls back to.
    return framing.isEqual(Framing::fullOverview(framing.getCameraTraits())) ? Good : Bad;
}

FramingQuality VessaFramer::evaluateSpeakerFraming(Framing const& framing) const
{
    Framing const speaker = frameSpeaker();
    if (!speaker.isValid())
        return Bad;
    return framing.isWellFramed(tracker_.getActiveSpeaker().getPosition(), speaker) ? Good : Bad;
}

void VessaFramer::generateFramingCandidates(std::vector<Framing>& candidates, Framing const& framing) const
{
    float const hfov = framing.getHorizontalFieldOfView();
    float const vfov = framing.getVerticalFieldOfView();
    float const h = azimuthSpan * hfov;
    // The horizontal step is a sixth of the span but never finer than one matrix cell. With a
    // field of 60 the span is 9; cells 2 wide then give 4 steps each way.
    float const sa = std::max(h / 6, FaceMatrix::elementWidth());
    // The vertical step is an eighth of the combined span unless a cell is larger. Without that
    // limit the counts below come to 3 down and 4 up.
    float const se = std::max((belowSpan + aboveSpan) * vfov * 0.125f, FaceMatrix::elementHeight());
    // Steps counted in floats: a field of view that is not a number gives
    // the single step each way.
    auto steps = [](float ratio, float cap) { return ratio >= 1.0f ? static_cast<int>(std::min(ratio, cap)) : 1; };
    int const n = steps(std::floor(h / sa), 6.0f);
    int const d = steps(std::floor(belowSpan * vfov / se), 3.0f);
    int const u = steps(std::ceil(aboveSpan * vfov / se), 4.0f);
    CameraTraits const& camera = framing.getCameraTraits();
    // Step zero in both directions is included, so the unshifted framing takes part and the list
    // is not left empty.
    for (int i = -n; i <= n; ++i) {
        for (int j = -d; j <= u; ++j) {
            candidates.emplace_back(CameraCoordinate(framing.getAzimuth() + static_cast<float>(i) * sa,
                                                     framing.getElevation() + static_cast<float>(j) * se,
                                                     framing.getDistance()),
                                    hfov, camera, NoType, 0.0f);
        }
    }
}

Framing const* VessaFramer::findOptimalFraming(std::vector<Framing> const& candidates, Framing const& framing) const
{
    Framing const* best = nullptr;
    float bestFitness = 0.0f;
    float bestOffset = 0.0f;
    for (Framing const& candidate : candidates) {
        float const fitness = tracker_.getFaceCutFitness(candidate);
        float const offset = std::fabs(candidate.getAzimuth() - framing.getAzimuth()) +
                             std::fabs(candidate.getElevation() - framing.getElevation());
        // Lower fitness wins, and on a tie the smaller total shift, so the picture moves only when
        // that improves the fitness.
        if (best == nullptr || fitness < bestFitness || (fitness == bestFitness && offset < bestOffset)) {
            best = &candidate;
            bestFitness = fitness;
            bestOffset = offset;
        }
    }
    // Points into the caller's vector, so it is valid only while that vector lives and is not
    // changed.
    return best;
}

Framing VessaFramer::avoidCuttingFaces(Framing const& framing, Participant const&) const
{
    std::vector<Framing> candidates;
    generateFramingCandidates(candidates, framing);
    Framing const* chosen = findOptimalFraming(candidates, framing);
    if (chosen == nullptr)
        return framing;
    // The shift as a percentage of the search span, for the log only: 1.5 with a field of 20,
    // whose span is 3, gives 50%.
    float const azimuthChange =
        (chosen->getAzimuth() - framing.getAzimuth()) / (azimuthSpan * framing.getHorizontalFieldOfView()) * 100;
    if (std::fabs(azimuthChange) > 0.01f) {
        logInternal(logger_, "FaceMatrix: Adjusted azimuth from: {:.2f} to: {:.2f}, change: {:.2f} %",
                    framing.getAzimuth(), chosen->getAzimuth(), azimuthChange);
    }
    float const elevationChange =
        (chosen->getElevation() - framing.getElevation()) / (aboveSpan * framing.getVerticalFieldOfView()) * 100;
    if (std::fabs(elevationChange) > 0.01f) {
        logInternal(logger_, "FaceMatrix: Adjusted elevation from: {:.2f} to: {:.2f}, change: {:.2f} %",
                    framing.getElevation(), chosen->getElevation(), elevationChange);
    }
    // Copied out here, before the local candidate list is destroyed.
    return *chosen;
}

} // namespace director::detail
