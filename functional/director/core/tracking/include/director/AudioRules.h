// The rules that take the speaker-tracking service's sound-source positions
// to the people: one learns the angular offset that brings audio positions
// onto faces, one applies it, and one sets every person's voice status from
// the corrected position.
#pragma once

#include <utility>
#include <vector>

#include "director/AudioTrackerOffset.h"
#include "director/Logger.h"
#include "director/TrackingParameters.h"
#include "director/TrackingRule.h"

namespace director::detail {

class CalibrateAudioOffset : public AudioRule, public FaceDetectRule {
public:
    using Sample = std::pair<StandardCoordinate, StandardCoordinate>; // audio, face

    // Reads the offsets file.
    CalibrateAudioOffset(AudioTrackerOffset& offset, Logger& logger, TrackingParameters const& parameters);
    // Writes the offsets file.
    ~CalibrateAudioOffset() override;
    CalibrateAudioOffset(CalibrateAudioOffset const&) = delete;
    CalibrateAudioOffset& operator=(CalibrateAudioOffset const&) = delete;

    void onAudioSample(AudioPositionEstimate& estimate, AudioSampleFlags const& flags, int tick,
                       std::vector<Person>& people) override;
    void onFaceDetect(std::vector<ObjectDetectionGlobal>& detections, int tick, std::vector<Person>& people) override;

    void addSample(StandardCoordinate const& audio, StandardCoordinate const& face);
    void updateOffsets(float azimuth, float elevation);
    void loadFromFile();
    // A failed write keeps the saved offset as it was, so the next update
    // tries again.
    void saveToFile();

    std::vector<Sample> const& getSamples() const { return samples_; }
    AudioTrackerOffset const& getSavedOffset() const { return saved_; }

private:
    AudioTrackerOffset& offset_;
    AudioTrackerOffset saved_;
    Logger& logger_;
    TrackingParameters const& parameters_;
    StandardCoordinate lastAudioPosition_;
    std::vector<Sample> samples_;
    int lastAudioTick_ = -1;
    int pairedFaceId_ = -1;
};

class AdjustAudioPosition : public AudioRule {
public:
    explicit AdjustAudioPosition(AudioTrackerOffset const& offset) : offset_(offset) {}
    void onAudioSample(AudioPositionEstimate& estimate, AudioSampleFlags const& flags, int tick,
                       std::vector<Person>& people) override;

private:
    AudioTrackerOffset const& offset_;
};

class UpdatePersonFromAudio : public AudioRule {
public:
    explicit UpdatePersonFromAudio(TrackingParameters const& parameters) : parameters_(parameters) {}
    void onAudioSample(AudioPositionEstimate& estimate, AudioSampleFlags const& flags, int tick,
                       std::vector<Person>& people) override;

private:
    TrackingParameters const& parameters_;
};

} // namespace director::detail
