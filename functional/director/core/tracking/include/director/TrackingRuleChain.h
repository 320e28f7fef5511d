// The tracker's rules in the order the director runs them, built in one
// place so that the director, its tests and its benchmarks run the same
// chain.
#pragma once

namespace director {
class AudioTrackerOffset;
class CameraTraits;
class FaceRecognitionService;
class Logger;
class RoomAnalyticsListener;
class SystemState;
struct Metrics;
} // namespace director

namespace director::detail {

class MotionAnalyzer;
class PortraitDetector;
class RuleBasedTracker;
class VideoControlProxy;
class VipCheck;
struct TrackingParameters;

// What the rules work with. A part left null leaves out the rules that need
// it; the parameters and the camera are always needed.
struct TrackingRuleParts {
    TrackingParameters const* parameters = nullptr;
    CameraTraits const* camera = nullptr;
    // With the logger: audio-offset calibration and the face-recognition
    // status (a null service is allowed there).
    Logger* logger = nullptr;
    AudioTrackerOffset* audioOffset = nullptr;
    PortraitDetector* portraits = nullptr;
    MotionAnalyzer* motion = nullptr;
    // The metrics rule needs all three and the logger.
    Metrics* metrics = nullptr;
    VideoControlProxy const* video = nullptr;
    SystemState const* system = nullptr;
    // Engagement and face-count reports.
    RoomAnalyticsListener* analytics = nullptr;
    VipCheck const* vipCheck = nullptr;
    FaceRecognitionService* faceRecognition = nullptr;
};

void addTrackingRules(RuleBasedTracker& tracker, TrackingRuleParts const& parts);

} // namespace director::detail
