#include "director/AudioTracker.h"

#include <cmath>
#include <limits>

#include "director/AudioSampleValidity.h"

#include "director/DirectorLog.h"

namespace director::detail {

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr std::chrono::milliseconds TIME_TO_ISSUE_NO_AUDIO_WARNING{500};
// The ring holds one entry per 100 ms director tick.
constexpr std::uint64_t ticksPerSecond = 10;
// How far back sound counts as recent for a direction.
constexpr std::size_t recentEntries = 100;
// From this many entries on, a track ends where other directions dominate.
constexpr unsigned minEntriesBeforeFarTest = 10;
constexpr double maxFarShare = 0.25;

std::chrono::milliseconds entriesToDuration(std::uint64_t entries)
{
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(entries * 1000 / ticksPerSecond));
}

} // namespace

AudioPositionEstimate const& NO_AUDIO()
{
    static AudioPositionEstimate const none(nan, nan, nan, nan);
    return none;
}

AudioTrack const& NO_TRACK()
{
    static AudioTrack const none{std::chrono::milliseconds{0}, nan, StandardCoordinate()};
    return none;
}

AudioTracker::AudioTracker(Logger& logger, Scheduler& scheduler)
    : logger_(logger), ring_(ringSize, NO_AUDIO()), latest_(NO_AUDIO()), noAudioTimer_(scheduler),
      validAudioWatch_(scheduler), lastValid_(NO_TRACK()), current_(NO_TRACK()), summary_(logger)
{
}

void AudioTracker::receiveSample(AudioPositionEstimate const* estimate, AudioSampleFlags const& flags)
{
    receiveSample(estimate != nullptr ? *estimate : NO_AUDIO(), flags);
}

void AudioTracker::receiveSample(AudioPositionEstimate estimate, AudioSampleFlags const& flags)
{
    if (discardAudioSample())
        return;
    if (isInvalid(estimate, flags.fdVad, flags.se))
        estimate = AudioPositionEstimate(nan, nan, nan, 0.0f);
    latest_ = flags.muted ? NO_AUDIO() : estimate;
    noAudioTimer_.start(TIME_TO_ISSUE_NO_AUDIO_WARNING);
    if (audioMissing_) {
        logInfo(logger_, "Receiving audio angle estimate");
        audioMissing_ = false;
    }
    summary_.update(estimate.valid(), flags);
    logInternal(logger_,
                "AudioEstimate(az=float('{:.2f}'), el=float('{:.2f}'), di=float('{:.2f}'), "
                "qa=float('{:.3f}'),fdVad={},tdVad={},feVad={},camMoving={})",
                latest_.azimuth(), latest_.elevation(), latest_.distance(), latest_.quality(), flags.fdVad, flags.tdVad,
                flags.feVad, flags.camMoving);
}

void AudioTracker::tick()
{
    if (!audioMissing_ && noAudioTimer_.expired()) {
        logError(logger_, "Audio angle estimate is more than 500ms old!");
        audioMissing_ = true;
    }
    putAudioAngleEstimate();
    calcCurrentSpeaker();
    updateValidAudio();
}

void AudioTracker::putAudioAngleEstimate()
{
    ring_[writeIndex_] = latest_;
    writeIndex_ = (writeIndex_ + 1) % ringSize;
}

void AudioTracker::calcCurrentSpeaker()
{
    std::size_t index = circularDecrement(writeIndex_);
    AudioPositionEstimate const& newest = ring_[index];
    if (!newest.valid()) {
        current_ = AudioTrack{std::chrono::milliseconds{0}, newest.quality(), newest};
        return;
    }
    std::uint64_t close = 1;
    std::uint64_t pending = 0;
    std::uint64_t far = 0;
    unsigned matches = 1;
    float distanceSum = newest.distance();
    // Gaps without a position count for the track only when the same
    // direction is heard again before them.
    for (std::size_t examined = 1; examined < ringSize;) {
        index = circularDecrement(index);
        AudioPositionEstimate const& entry = ring_[index];
        if (!entry.valid()) {
            ++pending;
        } else if (entry.isCloseAngle(newest)) {
            close += pending + 1;
            pending = 0;
            ++matches;
            distanceSum += entry.distance();
        } else {
            ++far;
            pending = 0;
        }
        ++examined;
        if (examined >= minEntriesBeforeFarTest && static_cast<double>(far) > maxFarShare * static_cast<double>(close))
            break;
    }
    StandardCoordinate const position(newest.azimuth(), newest.elevation(), distanceSum / static_cast<float>(matches));
    current_ = AudioTrack{entriesToDuration(close), newest.quality(), position};
}

void AudioTracker::updateValidAudio()
{
    if (current_.position.valid() && !std::isnan(current_.quality)) {
        lastValid_ = current_;
        validAudioWatch_.start();
    }
}

AudioTrack AudioTracker::lastValidAudio(std::chrono::milliseconds maxAge) const
{
    return validAudioWatch_.elapsed() < maxAge ? lastValid_ : current_;
}

std::chrono::milliseconds AudioTracker::getTotalRecentAudioActivityAtPosition(StandardCoordinate const& position) const
{
    std::uint32_t count = 0;
    std::size_t index = writeIndex_;
    std::size_t const walk = std::min(recentEntries, ring_.size());
    for (std::size_t i = 0; i < walk; ++i) {
        index = circularDecrement(index);
        if (ring_[index].valid() && ring_[index].isCloseAngle(position))
            ++count;
    }
    return entriesToDuration(count);
}

std::string AudioTracker::dumpSummary()
{
    std::string text = summary_.getVadString();
    summary_.clear();
    return text;
}

} // namespace director::detail
