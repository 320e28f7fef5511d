/*
 * Learns the angular offset between where a voice is heard and where the speaker's face is seen,
 * and turns audio estimates into voice status and distance updates on people. Calibration
 * remembers the last good audio position, pairs it with a lone nearby face in a later face batch,
 * and blends the difference of five steady pairs slowly into an offset it holds by reference. A
 * further rule adds such an offset to the estimate in place, so rules that run after it on the
 * same estimate work with the shifted angles.
 */
#include "director/AudioRules.h"

#include <algorithm>
#include <cmath>

namespace director::detail {

namespace {

// The argument store is a temporary that lives until the end of the call, so the logger has to
// format before it returns.
template <typename... Args>
void info(Logger& logger, std::string_view format, Args const&... args)
{
    logger.print_info(format, fmt::format_args(fmt::make_format_args(args...)));
}

template <typename... Args>
void error(Logger& logger, std::string_view format, Args const&... args)
{
    logger.print_error(format, fmt::format_args(fmt::make_format_args(args...)));
}

} // namespace

CalibrateAudioOffset::CalibrateAudioOffset(AudioTrackerOffset& offset, Logger& logger,
                                           TrackingParameters const& parameters)
    : offset_(offset), logger_(logger), parameters_(parameters)
{
    loadFromFile();
}

CalibrateAudioOffset::~CalibrateAudioOffset()
{
    // Writes even when the offset has moved too little since the last save for updateOffsets to
    // have done so.
    saveToFile();
}

void CalibrateAudioOffset::onAudioSample(AudioPositionEstimate& estimate, AudioSampleFlags const& flags, int tick,
                                         std::vector<Person>&)
{
    if (flags.fdVad && flags.se && !flags.feVad && estimate.quality() >= 0.15f) {
        lastAudioPosition_ = estimate;
        lastAudioTick_ = tick;
    } else {
        // A sample that fails the test also drops the earlier position, so a face is not paired
        // with a voice that has since stopped.
        lastAudioPosition_ = StandardCoordinate();
    }
}

void CalibrateAudioOffset::onFaceDetect(std::vector<ObjectDetectionGlobal>& detections, int tick, std::vector<Person>&)
{
    // A batch without a pair leaves -1 here, so the next paired face counts as new and clears the
    // samples. The five samples therefore come from an unbroken run of batches with one face id.
    int const previousId = pairedFaceId_;
    pairedFaceId_ = -1;
    // Audio from tick 10 can be paired up to tick 13.
    if (!lastAudioPosition_.valid() || tick - lastAudioTick_ > 3) {
        return;
    }
    StandardCoordinate const& audio = lastAudioPosition_;
    int near = 0;
    bool haveCandidate = false;
    StandardCoordinate candidate;
    for (ObjectDetectionGlobal const& d : detections) {
        StandardCoordinate const& face = d.getPosition();
        float const dAz = face.azimuth() - audio.azimuth();
        float const dEl = parameters_.useAudioElevation ? face.elevation() - audio.elevation() : 0.0f;
        // This window is twice as wide as the one for a candidate below, so a second face close by
        // blocks the pairing even if it is no candidate itself.
        if (std::fabs(dAz) < 4.0f && (!parameters_.useAudioElevation || std::fabs(dEl) < 8.0f)) {
            ++near;
        }
        ObjectDetection const& source = d.getDetection();
        // The distance test is relative: audio at 2.0 accepts faces from about 1.6 to 2.4.
        if (source.getPose() == 0 && static_cast<float>(source.getScore()) >= 500.0f &&
            std::fabs(face.distance() - audio.distance()) / audio.distance() <= 0.2f && std::fabs(dAz) <= 2.0f &&
            std::fabs(dEl) <= 4.0f) {
            haveCandidate = true;
            candidate = face;
            pairedFaceId_ = source.getId();
        }
    }
    // Whatever qualifies as candidate also lies in the wider window, so a count of one means the
    // candidate is that single face.
    if (near == 1 && haveCandidate) {
        if (pairedFaceId_ != previousId) {
            samples_.clear();
        }
        addSample(audio, candidate);
    } else {
        pairedFaceId_ = -1;
    }
}

// Collects five pairs, judges them together and then starts afresh, whether or not they were used.
void CalibrateAudioOffset::addSample(StandardCoordinate const& audio, StandardCoordinate const& face)
{
    samples_.emplace_back(audio, face);
    if (samples_.size() < 5) {
        return;
    }
    auto spread = [&](float (SphericalCoordinate::*get)() const) {
        auto [low, high] = std::minmax_element(samples_.begin(), samples_.end(), [&](Sample const& a, Sample const& b) {
            return (a.second.*get)() < (b.second.*get)();
        });
        return (high->second.*get)() - (low->second.*get)();
    };
    float const azimuthRange = spread(&SphericalCoordinate::azimuth);
    float const elevationRange = parameters_.useAudioElevation ? spread(&SphericalCoordinate::elevation) : 0.0f;
    // Only a face that held still makes a trustworthy pair.
    if (std::max(azimuthRange, elevationRange) < 1.0f) {
        // The middle pair in order of arrival, index 2 of 5, not a median by value.
        Sample const& s = samples_[samples_.size() / 2];
        float const elevation = parameters_.useAudioElevation ? s.second.elevation() - s.first.elevation() : 0.0f;
        updateOffsets(s.second.azimuth() - s.first.azimuth(), elevation);
    }
    samples_.clear();
}

void CalibrateAudioOffset::updateOffsets(float azimuth, float elevation)
{
    // Each update moves the offset 3 percent of the way: from 0 with a measured 2 it becomes 0.06,
    // then 0.1182.
    offset_.azimuth = 0.03f * azimuth + 0.97f * offset_.azimuth;
    offset_.elevation = 0.03f * elevation + 0.97f * offset_.elevation;
    // Compared with the last saved values to avoid a write for every small step. After a failed
    // write saved_ stays as it was, so the next update that is still this far off tries again.
    if (std::fabs(offset_.azimuth - saved_.azimuth) > 0.25f ||
        std::fabs(offset_.elevation - saved_.elevation) > 0.25f) {
        saveToFile();
    }
}

void CalibrateAudioOffset::loadFromFile()
{
    if (offset_.loadFromFile()) {
        info(logger_, "Audio tracking offset read from file: azimuth={:f} elevation={:f}", offset_.azimuth,
             offset_.elevation);
    }
    // Also runs when loading failed, so drift is then measured from whatever the offset held at
    // the start.
    saved_ = offset_;
}

void CalibrateAudioOffset::saveToFile()
{
    if (offset_.saveToFile()) {
        info(logger_, "Audio tracking offset written to file: azimuth={:f} elevation={:f}", offset_.azimuth,
             offset_.elevation);
        saved_ = offset_;
    } else {
        error(logger_, "Audio tracking offset could not be written: azimuth={:f} elevation={:f}", offset_.azimuth,
              offset_.elevation);
    }
}

void AdjustAudioPosition::onAudioSample(AudioPositionEstimate& estimate, AudioSampleFlags const&, int,
                                        std::vector<Person>&)
{
    estimate.azimuth(estimate.azimuth() + offset_.azimuth);
    estimate.elevation(estimate.elevation() + offset_.elevation);
}

void UpdatePersonFromAudio::onAudioSample(AudioPositionEstimate& estimate, AudioSampleFlags const& flags, int,
                                          std::vector<Person>& people)
{
    if (flags.muted || estimate.quality() < 0.031f) {
        for (Person& p : people) {
            p.setVoiceStatus(VoiceStatus::SILENT());
        }
        return;
    }
    // Quality of 0.04 ends up here even with both flags set: not low enough for silence, too low
    // to match against people.
    if (!(flags.se && flags.fdVad && estimate.quality() >= 0.05f)) {
        for (Person& p : people) {
            p.setVoiceStatus(VoiceStatus::LISTENING());
        }
        return;
    }
    bool const useDistance = !parameters_.headDetector;
    int counted = 0;
    for (Person& p : people) {
        float const m = p.getAudioPositionMatch(estimate, parameters_.useAudioElevation);
        if (m > 0.5f && useDistance) {
            p.updateDistance(estimate.distance(), 0.2f);
        }
        p.setVoiceStatus(VoiceStatus(m, m > 0.0f && flags.se));
        // Adds 0 or 1, so people with a weak match keep their status value but are not counted as
        // speakers.
        counted += m > 0.35f;
    }
    // Tried when no direct match counted. Here a match above 0 is enough to count, and people
    // without one keep the status from the first pass.
    if (counted == 0 && parameters_.useAudioElevation) {
        // The voice may come off the table in front of the person.
        for (Person& p : people) {
            float const m = p.getReflectedAudioPositionMatch(estimate);
            if (m > 0.5f && useDistance) {
                p.updateDistance(estimate.distance(), 0.2f);
            }
            if (m > 0.0f) {
                p.setVoiceStatus(VoiceStatus(m, flags.se));
                ++counted;
            }
        }
    }
    // With several matches the values are capped: 0.9 and 0.4 become 0.6 and 0.4.
    if (counted >= 2) {
        for (Person& p : people) {
            if (p.getVoiceStatus().getValue() > 0.6f) {
                p.setVoiceStatus(VoiceStatus(0.6f, flags.se));
            }
        }
    }
}

} // namespace director::detail
