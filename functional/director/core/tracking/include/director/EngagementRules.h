// Room statistics and analytics from the tracked people: who is engaged
// with the camera, how many people and faces the room usually holds, and
// what the picture showed.
#pragma once

#include <array>
#include <set>
#include <vector>

#include "director/TrackingRule.h"

namespace director {
class Logger;
struct Metrics;
class RoomAnalyticsListener;
class SystemState;
} // namespace director

namespace director::detail {

class Scene;
class VideoControlProxy;

// Keeps a reference to the listener, so addTrackingRules adds this rule only when there is one.
class UpdateEngagement : public TimingRule, public StartStopRule {
public:
    explicit UpdateEngagement(RoomAnalyticsListener& listener) : listener_(listener) {}

    void onTick(int tick, std::vector<Person>& people) override;
    void onTrackingStart() override {}
    void onTrackingStop() override;

private:
    RoomAnalyticsListener& listener_;
    // Kept from tick to tick, and starts as not engaged.
    bool engaged_ = false;
};

class UpdateMetrics : public TimingRule, public AudioRule, public FaceDetectRule {
public:
    // The listener may be null, unlike the other arguments: addTrackingRules passes it on
    // unchecked. It also passes the tracker itself as the scene, so the rule refers back to the
    // object it is added to.
    UpdateMetrics(Metrics& metrics, Scene& scene, VideoControlProxy const& video, SystemState const& systemState,
                  RoomAnalyticsListener* listener, Logger& logger);

    void onTick(int tick, std::vector<Person>& people) override;
    void onAudioSample(AudioPositionEstimate& estimate, AudioSampleFlags const& flags, int tick,
                       std::vector<Person>& people) override;
    // Added ahead of the rules that erase assigned detections from this shared batch; further back
    // in the chain it could count too few faces.
    void onFaceDetect(std::vector<ObjectDetectionGlobal>& detections, int tick, std::vector<Person>& people) override;

private:
    void update_speaker_metrics();
    void update_framing_metrics();
    void update_hfov_metrics();
    void update_far_end_speaker_metrics();
    void update_people_count(std::vector<Person>& people);
    void update_face_count();
    void reset_state();
    void reportFaceCount(char const* format, int value);

    // The references are not owned, and their objects must outlive the rule.
    Metrics& metrics_;
    Scene& scene_;
    VideoControlProxy const& video_;
    SystemState const& systemState_;
    // Fixed in size and zeroed at construction, so memory use does not grow with the length of a
    // session.
    std::array<int, 300> peopleCounts_{};
    std::array<int, 40> faceCounts_{};
    // Unsigned, so a very long run wraps round to 0 instead of overflowing.
    unsigned peopleSamples_ = 0;
    unsigned faceBatches_ = 0;
    int lastTick_ = 0;
    std::set<int> lastSpeakers_;
    // May be null, so check it before use.
    RoomAnalyticsListener* listener_;
    // Starts at -1, which no real face count can equal.
    int reportedFaceCount_ = -1;
    int decreaseCounter_ = 0;
    Logger& logger_;
};

} // namespace director::detail
