/*
 * Steers one camera through its connector and turns what the device reports into framings for the
 * listener. A move passes through zoom limits, a split into lens and digital zoom, removal of the
 * calibration offset and pan and tilt limits before it is sent. The arrival callback adds the
 * offset back, may send a digital correction for a lens that stopped short, and otherwise ends the
 * move. Until then the moving flag holds back face detections, motion reports and offset changes,
 * because the reported framing they rely on is out of date.
 */
#include "director/Camera.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <stdexcept>

#include "director/BitGrid.h"
#include "director/DirectorLog.h"
#include "director/Trigonometry.h"

namespace director::detail {

namespace {

constexpr float minOptical = 1.0f;
constexpr float maxOptical = 9.9f;
constexpr float minDigital = 1.0f;
constexpr float maxDigital = 2.0f;
// Between these total zooms the digital zoom keeps a margin both ways.
constexpr float marginFrom = 1.1f;
constexpr float marginTo = 17.999998f;
// With a maximum of 2.0 the digital zoom is held between 1.1 and 2.0 / 1.1 = 1.82, which leaves
// room to correct the lens up or down later.
constexpr float digitalMargin = 1.1f;
// A lens further off than this is helped out by the digital zoom.
constexpr double opticalTolerance = 0.01;
constexpr float positionTolerance = 1.0f;
constexpr float wideZoom = 1.15f;

bool finiteOffset(CameraOffset const& offset)
{
    return std::isfinite(offset.azimuth) && std::isfinite(offset.elevation);
}

} // namespace

// Scales the current digital zoom by the wanted change in total zoom, then limits it. Doubling the
// total from a digital zoom of 1.2 asks for 2.4, which a maximum of 2.0 and the margin bring down
// to 1.82; the caller leaves the rest to the lens.
float getValidDigitalZoomWithMargin(CameraPosition const& position, float ratio, float currentDigital,
                                    float maxDigitalZoom)
{
    float w = currentDigital * ratio;
    float const zoom = position.getZoomFactor();
    if (zoom > marginFrom && zoom < marginTo)
        w = std::min(std::max(w, digitalMargin), maxDigitalZoom / digitalMargin);
    w = std::min(w, maxDigitalZoom);
    // Needed when the maximum is 1.0: the margin step then gives 1.0 / 1.1 = 0.91, and this lifts
    // it back to 1.0, so that the lens does all the zooming.
    return std::max(w, 1.0f);
}

// Until the device reports a position, the camera is taken to stand at the full overview, which
// also serves as the first widescope framing.
Camera::Camera(char id, Logger& logger, CameraConnector& connector, CameraOffset const& offset,
               CameraTraits const& traits, CameraListener& listener)
    : id_(id), connector_(connector), widescope_(Framing::fullOverview(traits)), calibrator_(logger, id, offset),
      logger_(logger), offset_(offset), whiteboardPreset_(Framing::UNDEFINED()),
      lastSetPosition_(traits.fullOverviewPosition()), lastSetFraming_(lastSetPosition_, traits, NoType),
      actualPosition_(lastSetPosition_), actualFraming_(lastSetFraming_), commandedPosition_(lastSetPosition_),
      traits_(traits), listener_(listener)
{
    // A stored offset that is not a number would stop every later move.
    if (!finiteOffset(offset_)) {
        logError(logger_, "Camera {}: ignoring a calibration offset that is not a number", id_);
        offset_.azimuth = 0.0f;
        offset_.elevation = 0.0f;
    }
    logInternal(logger_, "Create camera {}, offset: {:.2f}, az: {:.2f}, el: {:.2f}, oz: {:.2f}, dz: {:.2f}", id_,
                traits_.offset().x(), actualPosition_.getAzimuth(), actualPosition_.getElevation(),
                actualPosition_.getOpticalZoomFactor(), actualPosition_.getDigitalZoomFactor());
    // Comes after the offset check, since the callbacks work with the offset and the positions set
    // up above.
    connector_.registerHandler(this);
}

Camera::~Camera()
{
    connector_.unregisterHandler();
}

// Starts an ordinary move. The check for a final position comes first, so a late request after
// moveToFinal is dropped quietly, while one made during another move throws.
void Camera::moveTo(Framing const& framing, float maxDigitalZoom)
{
    assert(framing.getCameraId() == id_ && "framing.getCameraId() == id");
    if (finalPositionSet_)
        return;
    if (moving_)
        throw std::runtime_error("camera already moving");
    // Must be stored before the call below, which reads the target and later corrects the zoom in
    // this field.
    lastSetFraming_ = framing;
    moveTo(framing.toCameraPosition(), maxDigitalZoom);
}

// Unlike an ordinary move this one does not look at the moving flag, so it can replace a move
// under way. The digital limit of 1.0 gives the whole zoom to the lens, and the flag set here
// makes later calls of moveTo with a framing return at once.
void Camera::moveToFinal(Framing const& framing)
{
    assert(framing.getCameraId() == id_ && "framing.getCameraId() == id");
    lastSetFraming_ = framing;
    finalPositionSet_ = true;
    moveTo(framing.toCameraPosition(), 1.0f);
}

// Carries out both kinds of move. The order matters: the position is first kept in calibrated
// coordinates for comparison with framings, then turned into the device's own coordinates for
// sending.
void Camera::moveTo(CameraPosition position, float maxDigitalZoom)
{
    StandardCoordinate const target = lastSetFraming_.toStandardCoordinate();
    logInternal(logger_, "NextCameraCrop(cam='{}', az={:.2f}, el={:.2f}, si={:.2f})", id_, target.azimuth(),
                target.elevation(), calcHfov(traits_, position.getZoomFactor()));
    listener_.onCameraMove(id_);

    // Limits both zoom parts before their product is split anew, so the total that goes into the
    // split lies between 1.0 and 19.8.
    validateZoomFactor(position);
    calculateOpticalAndDigitalZoom(position, actualPosition_, maxDigitalZoom);
    lastSetPosition_ = position;
    // The limits may have changed the zoom, so the framing takes over the one really set;
    // isInPosition and its siblings compare against it.
    lastSetFraming_.zoomTo(position.getZoomFactor());
    // A change of digital zoom alone moves neither the head nor the lens, so the listener is not
    // told of a movement.
    if (!position.isChangeDigitalOnly(actualPosition_))
        listener_.updateCameraMovingStatus(id_, true);

    // The device knows nothing of the calibration. With an offset of 2 a target azimuth of 10 is
    // sent as 8, and a report of 8 is read back as 10.
    position -= offset_;
    // The limits are those of the device, so they apply after the offset has been taken off.
    validatePanTilt(position);
    // Kept as sent, offset and limits included, because the arrival callback compares it with the
    // raw values the device reports.
    commandedPosition_ = position;
    // Set before the connector is called, so that an arrival reported from within the call would
    // not have its cleared flag overwritten.
    moving_ = true;
    connector_.moveTo(position.getAzimuth(), position.getElevation(), position.getOpticalZoomFactor(),
                      position.getDigitalZoomFactor());
}

// Azimuth is limited by the upper end of its range in both directions, which takes that range as
// symmetric about 0; elevation uses its own two ends.
void Camera::validatePanTilt(CameraPosition& position) const
{
    float const azimuthLimit = traits_.azimuthRange().max();
    position.setAzimuth(std::clamp(position.getAzimuth(), -azimuthLimit, azimuthLimit));
    position.setElevation(
        std::clamp(position.getElevation(), traits_.elevationRange().min(), traits_.elevationRange().max()));
}

void Camera::validateZoomFactor(CameraPosition& position) const
{
    position.setOpticalAndDigital(std::clamp(position.getOpticalZoomFactor(), minOptical, maxOptical),
                                  std::clamp(position.getDigitalZoomFactor(), minDigital, maxDigital));
}

void Camera::validateOrientationAndZoomFactor(CameraPosition& position) const
{
    validatePanTilt(position);
    validateZoomFactor(position);
}

// Splits the total zoom so that the lens stays put while the digital zoom can take the change
// alone. From lens 2.0 and digital 1.5 to a total of 3.6 the ratio is 1.2, the digital zoom
// becomes 1.8 and the lens stays at 3.6 / 1.8 = 2.0.
void Camera::calculateOpticalAndDigitalZoom(CameraPosition& position, CameraPosition const& actual,
                                            float maxDigitalZoom) const
{
    float const digital = getValidDigitalZoomWithMargin(position, position.getZoomFactor() / actual.getZoomFactor(),
                                                        actual.getDigitalZoomFactor(), maxDigitalZoom);
    position.setOpticalAndDigital(position.getZoomFactor() / digital, digital);
}

// Compares with the framing last asked for, not the one reported, so it can be true while the
// camera is still on its way.
bool Camera::isInPosition(Framing const& framing) const
{
    return lastSetFraming_.isEqual(framing);
}

bool Camera::isNearPosition(Framing const& framing) const
{
    return lastSetFraming_.isNearEqual(framing);
}

bool Camera::isWidescope() const
{
    return lastSetFraming_.isEqual(widescope_);
}

bool Camera::isFullOverview() const
{
    return lastSetFraming_.isEqual(Framing::fullOverview(traits_));
}

bool Camera::isWide() const
{
    return lastSetPosition_.getZoomFactor() < wideZoom;
}

// Replaces the stored widescope framing when the new one differs by more than 0.5 in either angle
// or 5% in zoom, and returns whether it did. Against a stored zoom of 2.0, a zoom of 2.08 is 4%
// off and changes nothing. The camera itself is not moved.
bool Camera::updateWidescopePosition(Framing const& framing)
{
    float const zoom = widescope_.getZoomFactor();
    bool const same = std::fabs(framing.getAzimuth() - widescope_.getAzimuth()) <= 0.5f &&
                      std::fabs(framing.getElevation() - widescope_.getElevation()) <= 0.5f &&
                      std::fabs(framing.getZoomFactor() - zoom) / zoom <= 0.05f;
    if (same)
        return false;
    widescope_ = framing;
    logInternal(logger_, "WidescopeCrop(az={:.2f}, el={:.2f}, si={:.2f})", widescope_.getAzimuth(),
                widescope_.getElevation(), widescope_.getHorizontalFieldOfView());
    return true;
}

// Shifts a copy, so the stored preset stays free of the offset and follows later calibration
// changes.
Framing Camera::whiteboardPreset() const
{
    Framing preset = whiteboardPreset_;
    preset.move(offset_.azimuth, offset_.elevation);
    return preset;
}

// Refused during a move: the offset taken off when sending must be the same one that is added on
// arrival.
void Camera::setCameraOffsets(CameraOffset const& offset)
{
    if (moving_)
        return;
    if (!finiteOffset(offset)) {
        logError(logger_, "Camera {}: ignoring a calibration offset that is not a number", id_);
        return;
    }
    // Takes the old offset out before the new one goes in, which moves the believed position but
    // not the camera. Going from an offset of 2 to 3 turns azimuth 10 into 11.
    actualPosition_ -= offset_;
    actualPosition_ += offset;
    offset_ = offset;
    actualFraming_ = Framing(actualPosition_, traits_, NoType);
    logInternal(logger_, "CameraOffsets: Updating for camera {} to az = {:f} el = {:f}", id_, offset_.azimuth,
                offset_.elevation);
}

void Camera::updateOffset()
{
    setCameraOffsets(calibrator_.getOffsets());
}

void Camera::setFocusDistance(float distance)
{
    // The lens takes the inverse: a distance of 0 or NaN has none.
    if (!(std::isfinite(distance) && distance > 0.0f)) {
        logError(logger_, "Camera {}: ignoring focus distance {}", id_, distance);
        return;
    }
    // A distance of 4 is sent as 0.25. A rejected distance never gets here, so the last good one
    // stays stored.
    connector_.setFocus(1.0f / distance);
    focusDistance_ = distance;
}

void Camera::drawSquare(int x, int y, bool flag)
{
    connector_.drawSquare(x, y, 3, 5, flag);
}

// Draws a square around a detected face if it fits wholly inside the picture. During a move
// nothing is drawn, as the pixel position is worked out from the framing last reported.
void Camera::printSquare(ObjectDetectionGlobal const& face, unsigned style, bool flag) const
{
    if (moving_)
        return;
    int const size = angularWidthToPixelWidth(actualFraming_, face.getAngularSize());
    PixelPosition const p = face.getPosition().toPixelPosition(actualFraming_);
    int const half = size / 2;
    if (p.x - half < 0 || p.x + half > traits_.xResolution() || p.y - half < 0 || p.y + half > traits_.yResolution())
        return;
    connector_.drawSquare(p.x, p.y, size, static_cast<int>(style), flag);
}

void Camera::clearOsd() const
{
    connector_.clearOsd();
}

void Camera::printVadReport(char const* text) const
{
    connector_.printText(text, 0, 1000, 60, 3000);
}

void Camera::printDistanceAndActiveCamera(float distance, bool both) const
{
    char const* const letter = id_ == 'L' ? "L" : "R";
    std::string const text =
        fmt::format("Camera: {}, distance: {:.2f}, face detections: {}", letter, distance, both ? "L & R" : letter);
    connector_.printText(text.c_str(), 0, 80, 60, 3000);
}

void Camera::calculateExpectedFacePositionInImage(StandardCoordinate const& position, PixelPosition& out) const
{
    out = position.toPixelPosition(actualFraming_);
}

// Ends a move, or prolongs it by a digital correction. The arguments are in device coordinates, so
// they are compared with the commanded position, while the offset is added for the stored one.
void Camera::on_camera_at_new_position(float azimuth, float elevation, float opticalZoom, float digitalZoom)
{
    // Reported even if a correction follows, since that asks the lens to stay at the zoom it has
    // reached.
    listener_.updateCameraMovingStatus(id_, false);
    actualPosition_ = CameraPosition(azimuth, elevation, opticalZoom, digitalZoom);
    actualPosition_ += offset_;
    // The device reports no distance, so the one from the last framing asked for is carried over.
    actualFraming_ = Framing(actualPosition_, lastSetFraming_.getDistance(), traits_, NoType);

    double const commanded = commandedPosition_.getOpticalZoomFactor();
    // The error is relative: a lens told to go to 4.0 that stops at 3.9 is 2.5% off and gets
    // corrected. Returning here leaves the moving flag set, so the move ends with the next
    // arrival.
    if (std::fabs(commanded - opticalZoom) / commanded > opticalTolerance &&
        correctingZoomDigitally(opticalZoom, digitalZoom))
        return;

    moving_ = false;
    StandardCoordinate const target = lastSetFraming_.toStandardCoordinate();
    logInternal(logger_, "CurrentCameraCrop(cam='{}', az={:.2f}, el={:.2f}, si={:.2f})", id_, target.azimuth(),
                target.elevation(), lastSetFraming_.getHorizontalFieldOfView());
    if (std::fabs(commandedPosition_.getAzimuth() - azimuth) > positionTolerance)
        logInfo(logger_, "Warning: Camera {} did not reach azimuth position. Set: {:f} Actual: {:f}", id_,
                lastSetPosition_.getAzimuth(), actualPosition_.getAzimuth());
    if (std::fabs(commandedPosition_.getElevation() - elevation) > positionTolerance)
        logInfo(logger_, "Warning: Camera {} did not reach elevation position. Set: {:f} Actual: {:f}", id_,
                lastSetPosition_.getElevation(), actualPosition_.getElevation());
}

// Makes up for the lens error so that the total zoom comes out as asked. With lens 4.0 and digital
// 1.5 wanted and 3.9 reached, the ratio is 1.026 and the digital zoom becomes 1.54, again a total
// of 6.0. Returns false when nothing was sent.
bool Camera::correctingZoomDigitally(float reportedOptical, float reportedDigital)
{
    float const ratio = lastSetPosition_.getOpticalZoomFactor() / reportedOptical;
    // There is no room left: a digital zoom at its lower end cannot shrink, and one at its upper
    // end cannot grow.
    if ((reportedDigital < 1.01f && ratio < 1.0f) || (reportedDigital > 1.99f && ratio > 1.0f))
        return false;
    // The digital zoom cannot go past its own range whatever the lens did.
    float const digital = std::clamp(ratio * lastSetPosition_.getDigitalZoomFactor(), minDigital, maxDigital);
    connector_.moveTo(commandedPosition_.getAzimuth(), commandedPosition_.getElevation(), reportedOptical, digital);
    // Taking over the reported lens zoom as commanded keeps this from repeating: if the lens
    // reports the same value again the error is 0 and the move ends.
    commandedPosition_ =
        CameraPosition(commandedPosition_.getAzimuth(), commandedPosition_.getElevation(), reportedOptical, digital);
    validatePanTilt(lastSetPosition_);
    validateZoomFactor(lastSetPosition_);
    return true;
}

// Converts the detections with the framing last reported and feeds each to the calibrator. A null
// pointer counts as no faces, and the listener still gets the empty list.
void Camera::on_incoming_face_detections(ObjectDetection const* detections, unsigned count)
{
    if (moving_)
        return;
    std::vector<ObjectDetectionGlobal> faces;
    if (detections != nullptr) {
        faces.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            ObjectDetectionGlobal const face = detections[i].toObjectDetectionGlobal(actualFraming_);
            logInternal(logger_, "FaceDetectionRaw(cam='{}', az={:.2f}, el={:.2f}, si={:.2f})", id_,
                        face.getPosition().azimuth(), face.getPosition().elevation(), face.getAngularSize());
            faces.push_back(face);
            calibrator_.setNewFace(face, count, offset_);
        }
    }
    listener_.onFaceDetect(faces);
}

void Camera::on_incoming_motion_report(std::vector<bool> const& cells)
{
    // Sent before the moving check, because a valid gain is news even when the motion cells cannot
    // be used.
    listener_.onGainReport(id_, false);
    if (moving_)
        return;
    auto const cols = static_cast<std::size_t>(traits_.motionCols());
    auto const rows = static_cast<std::size_t>(traits_.motionRows());
    std::optional<BitGrid> const grid = BitGrid::fromCells(cols, rows, cells);
    if (!grid) {
        logError(logger_, "Camera {}: dropped a motion report of {} cells, expected {} x {}", id_, cells.size(), cols,
                 rows);
        return;
    }
    listener_.onMotionReport(*grid, actualFraming_);
}

void Camera::on_invalid_gain_report()
{
    listener_.onGainReport(id_, true);
}

void Camera::on_converted_preset_position(CameraPosition const& position, float distance)
{
    listener_.storeWhiteboardPreset(Framing(position, distance, traits_, NoType));
}

} // namespace director::detail
