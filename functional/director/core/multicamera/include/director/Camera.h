// The multi-camera director's model of one motorised pan-tilt-zoom camera.
//
// Framings become pan, tilt and zoom commands, the zoom split between lens
// and digital zoom with a margin each way. Everything the director asks for
// is in its audio-calibrated frame; the camera removes its calibration
// offset before commanding the motors and adds it to what they report.
// While the camera moves, what it sees is ignored.
#pragma once

#include <vector>

#include "director/AutoCalibrator.h"
#include "director/CameraConnector.h"
#include "director/CameraListener.h"
#include "director/CameraOffset.h"
#include "director/CameraPosition.h"
#include "director/CameraTraits.h"
#include "director/Framing.h"
#include "director/Logger.h"

namespace director::detail {

class Camera : public CameraEventHandler {
public:
    Camera(char id, Logger& logger, CameraConnector& connector, CameraOffset const& offset, CameraTraits const& traits,
           CameraListener& listener);
    ~Camera() override;
    Camera(Camera const&) = delete;
    Camera& operator=(Camera const&) = delete;

    char id() const { return id_; }

    // Throws std::runtime_error while the camera moves: callers test
    // isMoving() first. Ignored once a final position is set.
    void moveTo(Framing const& framing, float maxDigitalZoom);
    // The camera goes there whether moving or not, and moves no more.
    void moveToFinal(Framing const& framing);
    void moveTo(CameraPosition position, float maxDigitalZoom);

    void validatePanTilt(CameraPosition& position) const;
    void validateZoomFactor(CameraPosition& position) const;
    void validateOrientationAndZoomFactor(CameraPosition& position) const;

    bool isMoving() const { return moving_; }
    Framing lastSetFraming() const { return lastSetFraming_; }
    Framing actualFraming() const { return actualFraming_; }
    float lastSetDigitalZoom() const { return lastSetPosition_.getDigitalZoomFactor(); }
    CameraTraits const& traits() const { return traits_; }

    bool isInPosition(Framing const& framing) const;
    bool isNearPosition(Framing const& framing) const;
    bool isWidescope() const;
    bool isFullOverview() const;
    bool isWide() const;

    Framing const& widescopeFraming() const { return widescope_; }
    void setWidescopeFraming(Framing const& framing) { widescope_ = framing; }
    // False, keeping the old one, when the framing is nearly the same.
    bool updateWidescopePosition(Framing const& framing);
    void setWhiteBoardPreset(Framing const& framing) { whiteboardPreset_ = framing; }
    bool whiteBoardPresetIsSet() const { return whiteboardPreset_.isValid(); }
    // In the director's frame.
    Framing whiteboardPreset() const;

    AutoCalibrator& autoCalibrator() { return calibrator_; }
    AutoCalibrator const& autoCalibrator() const { return calibrator_; }
    CameraOffset const& offset() const { return offset_; }
    void setCameraOffsets(CameraOffset const& offset);
    // Takes over what the calibrator has learnt.
    void updateOffset();
    void setFocusDistance(float distance);
    float getFocusDistance() const { return focusDistance_; }

    void drawSquare(int x, int y, bool flag);
    void printSquare(ObjectDetectionGlobal const& face, unsigned style, bool flag) const;
    void clearOsd() const;
    void printVadReport(char const* text) const;
    void printDistanceAndActiveCamera(float distance, bool both) const;
    void calculateExpectedFacePositionInImage(StandardCoordinate const& position, PixelPosition& out) const;

    void on_camera_at_new_position(float azimuth, float elevation, float opticalZoom, float digitalZoom) override;
    void on_incoming_face_detections(ObjectDetection const* detections, unsigned count) override;
    void on_incoming_motion_report(std::vector<bool> const& cells) override;
    void on_invalid_gain_report() override;
    void on_converted_preset_position(CameraPosition const& position, float distance) override;

private:
    void calculateOpticalAndDigitalZoom(CameraPosition& position, CameraPosition const& actual,
                                        float maxDigitalZoom) const;
    bool correctingZoomDigitally(float reportedOptical, float reportedDigital);

    char id_;
    CameraConnector& connector_;
    Framing widescope_;
    AutoCalibrator calibrator_;
    Logger& logger_;
    CameraOffset offset_;
    Framing whiteboardPreset_;
    CameraPosition lastSetPosition_;
    Framing lastSetFraming_;
    CameraPosition actualPosition_;
    Framing actualFraming_;
    CameraPosition commandedPosition_;
    float focusDistance_ = 1.0f;
    bool moving_ = false;
    bool finalPositionSet_ = false;
    CameraTraits const& traits_;
    CameraListener& listener_;
};

// The split of a zoom change between lens and digital zoom: the current
// digital zoom scaled by the change, kept 10% inside its limits between
// the wide and the tele end so that either way is left some room.
float getValidDigitalZoomWithMargin(CameraPosition const& position, float ratio, float currentDigital,
                                    float maxDigital);

} // namespace director::detail
