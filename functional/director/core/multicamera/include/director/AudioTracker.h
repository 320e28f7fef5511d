// The current speaker as heard by the speaker-tracking service: the newest
// usable direction, how long sound has kept coming from about there, and the
// mean distance of those estimates. The last 110 per-tick estimates (11 s at
// the director's 100 ms tick) are kept in a ring.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "director/AudioSampleFlags.h"
#include "director/AudioSummary.h"
#include "director/Logger.h"
#include "director/Position.h"
#include "director/Scheduler.h"
#include "director/StopWatch.h"
#include "director/Timer.h"

namespace director::detail {

struct AudioTrack {
    std::chrono::milliseconds duration;
    float quality;
    // Direction of the newest estimate, mean distance of the matching ones.
    StandardCoordinate position;
};

AudioPositionEstimate const& NO_AUDIO();
AudioTrack const& NO_TRACK();

class AudioTracker {
public:
    static constexpr std::size_t ringSize = 110;

    AudioTracker(Logger& logger, Scheduler& scheduler);

    void receiveSample(AudioPositionEstimate estimate, AudioSampleFlags const& flags);
    // A sample without an estimate counts as one without audio.
    void receiveSample(AudioPositionEstimate const* estimate, AudioSampleFlags const& flags);
    void tick();

    AudioTrack const& getCurrentSpeaker() const { return current_; }
    // The last valid track while it is younger than maxAge, else the current one.
    AudioTrack lastValidAudio(std::chrono::milliseconds maxAge) const;
    AudioPositionEstimate const& latestSample() const { return latest_; }
    std::chrono::milliseconds getTotalRecentAudioActivityAtPosition(StandardCoordinate const& position) const;
    std::string dumpSummary();

    // Only every second sample is used.
    bool discardAudioSample() { return (sampleCounter_++ & 1u) != 0; }
    std::size_t circularDecrement(std::size_t index) const { return index == 0 ? ringSize - 1 : index - 1; }

private:
    void putAudioAngleEstimate();
    void calcCurrentSpeaker();
    void updateValidAudio();

    Logger& logger_;
    std::vector<AudioPositionEstimate> ring_;
    std::size_t writeIndex_ = 0;
    unsigned sampleCounter_ = 1;
    AudioPositionEstimate latest_;
    Timer noAudioTimer_;
    StopWatch validAudioWatch_;
    AudioTrack lastValid_;
    AudioTrack current_;
    bool audioMissing_ = true;
    AudioSummary summary_;
};

} // namespace director::detail
