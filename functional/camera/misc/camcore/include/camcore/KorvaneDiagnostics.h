// What the director sees and decides, drawn over the camera picture on one
// overlay layer: the current crop, faces and bodies or the tracked people,
// the audio position, motion, the tele lenses' coverage, a calibration
// pattern and a panel of counts and ratios from the director's metrics.
//
// The inputs only store; `drawOverlay` redraws everything from them. While a
// mode other than 0 is set, the metrics are sampled every 10 s so that the
// panel can show ratios over the last window. Reactor thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camcore/KorvaneOverlay.h"
#include "director/BitGrid.h"
#include "director/CameraTraits.h"
#include "director/Config.h"
#include "director/Director.h"
#include "director/Metrics.h"
#include "director/NameLabel.h"
#include "director/ObjectDetectionGlobal.h"
#include "director/Position.h"
#include "director/RegionOfInterest.h"
#include "director/RotatedRectangle.h"
#include "director/Scheduler.h"

class KorvaneDiagnostics {
public:
    // The codec's diagnostic modes 0, 1 and 2 are 1, 2 and 3 here.
    enum Mode : int {
        Off = 0,
        Detections = 1,
        Tracking = 2,
        TrackingBrief = 3,
        Calibration = 4,
    };

    KorvaneDiagnostics(overlay::Layer& layer, director::Scheduler& scheduler, director::Config const& config);
    ~KorvaneDiagnostics();
    KorvaneDiagnostics(const KorvaneDiagnostics&) = delete;
    KorvaneDiagnostics& operator=(const KorvaneDiagnostics&) = delete;

    void setDirector(director::Director const* director);
    void setUpdateListener(std::function<void()> listener);
    // The only input that calls the update listener.
    void setFaceDetections(std::vector<director::ObjectDetectionGlobal> faces);
    void setBodyDetections(std::vector<director::ObjectDetectionGlobal> bodies);
    void setMotion(director::BitGrid motion);
    void setAudioPosition(director::AudioPositionEstimate position);
    void setFarEndVad(bool active);
    // Drops the second crop.
    void setCrop(director::RotatedRectangle crop);
    // Both crops of a panorama.
    void setCrops(director::RotatedRectangle crop, director::RotatedRectangle second);
    // Also takes the director's live metrics.
    void setRois(std::vector<director::RegionOfInterest> people);
    void setNameLabels(std::vector<director::NameLabel> labels, overlay::TextStyle style);
    void setMotionVisualization(bool on);
    // Leaving mode 0 resets the metrics window and starts sampling.
    void setMode(Mode mode);
    Mode mode() const { return mode_; }
    bool isActive() const { return mode_ != Off; }
    bool isPortrait(director::ObjectDetectionGlobal const& detection) const;

    void clearOverlay();
    // primary: the camera of the detections and the audio position; framed:
    // the camera of the current framing; shown: the camera on the output.
    void drawOverlay(director::CameraTraits const& primary, director::CameraTraits const& framed,
                     director::CameraTraits const& shown);
    // Draws nothing while the motion display is off.
    void visualizeMotion();

private:
    void refreshMetrics();
    void visualizeCrop(director::CameraTraits const& framed, director::CameraTraits const& shown);
    void visualizeFaces(director::CameraTraits const& primary, director::CameraTraits const& shown);
    void visualizeBodies(director::CameraTraits const& primary, director::CameraTraits const& shown);
    void visualizeFaceRecStatus(float x, float y, director::FaceRecognitionStatus status, std::string const& label);
    void visualizeRois(director::CameraTraits const& shown);
    void visualizeTeleCover(director::CameraTraits const& shown);
    void visualizeAudio(director::CameraTraits const& primary, director::CameraTraits const& shown);
    void visualizeCalibrationPattern(director::CameraTraits const& shown);
    void drawAudioLine();
    void drawCountLines();
    void drawNameLabels(director::CameraTraits const& shown);
    void drawViewLimits(director::CameraTraits const& shown);
    director::CameraTraits const* findCamera(char id) const;

    Mode mode_ = Off;
    overlay::Layer& layer_;
    director::Scheduler& scheduler_;
    director::Config const& config_;
    director::Director const* director_ = nullptr;
    std::vector<director::ObjectDetectionGlobal> faces_;
    std::vector<director::ObjectDetectionGlobal> bodies_;
    director::BitGrid motion_;
    std::vector<director::RegionOfInterest> people_;
    director::AudioPositionEstimate audio_position_;
    director::RotatedRectangle crop_;
    director::RotatedRectangle second_crop_;
    std::function<void()> update_listener_;
    bool far_end_vad_ = false;
    director::Metrics older_;
    director::Metrics newer_;
    director::Metrics live_;
    bool motion_display_ = false;
    std::vector<director::NameLabel> name_labels_;
    overlay::TextStyle label_style_;
    // The pending metrics refresh, taken back when this object goes.
    std::unique_ptr<director::Token> refresh_token_;
};
