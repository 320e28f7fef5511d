/*
 * Reports when the room becomes engaged or stops being so, and gathers usage figures. The
 * engagement rule updates a flag on each person and tells its listener when the room as a whole
 * changes. The metrics rule stores face counts and audio flags as they arrive, then on every tick
 * adds speakers, framing, field of view and people. Face and people counts go through ring buffers
 * whose most frequent value is published, and a gap in the ticks empties them.
 */
#include "director/EngagementRules.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "director/AudioSampleValidity.h"
#include "director/Logger.h"
#include "director/Metrics.h"
#include "director/Person.h"
#include "director/RoomAnalyticsListener.h"
#include "director/Scene.h"
#include "director/SystemState.h"
#include "director/VideoControlProxy.h"

namespace director::detail {

namespace {

// The most frequent of the last `samples` entries, larger values tallied
// as 29; the lowest value wins a tie, 0 when there is nothing.
template <std::size_t N>
int ringMode(std::array<int, N> const& ring, unsigned samples)
{
    std::array<int, 30> tally{};
    // Until the ring has filled once, slots past `samples` hold no data and would count as zeros.
    std::size_t const n = std::min<std::size_t>(samples, N);
    for (std::size_t i = 0; i < n; ++i)
        ++tally[static_cast<std::size_t>(std::clamp(ring[i], 0, 29))];
    int mode = 0;
    for (int v = 1; v < 30; ++v) {
        if (tally[static_cast<std::size_t>(v)] > tally[static_cast<std::size_t>(mode)])
            mode = v;
    }
    return mode;
}

} // namespace

void UpdateEngagement::onTick(int, std::vector<Person>& people)
{
    bool room = false;
    for (Person& p : people) {
        float const distance = p.getPosition().distance();
        if (p.isEngaged()) {
            // Leaving has looser limits than entering, so a confident person at distance 1.2 keeps
            // the state they had instead of flickering. Pose and walking matter for entering
            // alone.
            if (p.getConfidence() < 0.3f || distance > 1.5f)
                p.setEngaged(false);
        } else if (p.getConfidence() >= 0.7f && std::abs(p.getPose()) <= 45 && distance <= 1.0f && !p.isWalking()) {
            p.setEngaged(true);
        }
        room = room || p.isEngaged();
    }
    // An empty list gives false, so the last person disappearing also ends the engagement.
    if (room != engaged_) {
        listener_.on_engagement(room);
        engaged_ = room;
    }
}

// Ends an open engagement for the listener, since without ticks onTick can no longer do it.
void UpdateEngagement::onTrackingStop()
{
    if (engaged_) {
        listener_.on_engagement(false);
        engaged_ = false;
    }
}

UpdateMetrics::UpdateMetrics(Metrics& metrics, Scene& scene, VideoControlProxy const& video,
                             SystemState const& systemState, RoomAnalyticsListener* listener, Logger& logger)
    : metrics_(metrics), scene_(scene), video_(video), systemState_(systemState), listener_(listener), logger_(logger)
{
}

void UpdateMetrics::onFaceDetect(std::vector<ObjectDetectionGlobal>& detections, int, std::vector<Person>&)
{
    // Counts what the list holds at this moment. UpdateTrackedFaces and UpdateLostFaces erase the
    // entries they match, so the figure depends on running before them.
    faceCounts_[faceBatches_ % faceCounts_.size()] = static_cast<int>(detections.size());
    ++faceBatches_;
}

void UpdateMetrics::onAudioSample(AudioPositionEstimate& estimate, AudioSampleFlags const& flags, int,
                                  std::vector<Person>&)
{
    ++metrics_.audioSamples;
    metrics_.fdVadSamples += flags.fdVad;
    metrics_.tdVadSamples += flags.tdVad;
    metrics_.feVadSamples += flags.feVad;
    metrics_.udSamples += flags.ud;
    if (isInvalid(estimate, flags.fdVad, flags.se))
        ++metrics_.invalidAudioSamples;
}

void UpdateMetrics::onTick(int tick, std::vector<Person>& people)
{
    // Any step other than one, a repeated tick included, counts as a restart. The reset comes
    // first so this tick's samples land in the empty rings.
    if (tick != lastTick_ + 1) {
        reset_state();
        logger_.debug("UpdateMetrics director has restarted");
    }
    update_speaker_metrics();
    update_framing_metrics();
    update_hfov_metrics();
    update_far_end_speaker_metrics();
    update_people_count(people);
    update_face_count();
    ++metrics_.tickCount;
    lastTick_ = tick;
}

// Running totals such as tickCount are kept. The -1 makes the next face count be reported as an
// initial value.
void UpdateMetrics::reset_state()
{
    peopleCounts_.fill(0);
    faceCounts_.fill(0);
    peopleSamples_ = 0;
    faceBatches_ = 0;
    reportedFaceCount_ = -1;
    lastSpeakers_.clear();
    metrics_.peopleCount = 0;
}

void UpdateMetrics::update_speaker_metrics()
{
    std::vector<Person> const speakers = scene_.getActiveSpeakers();
    if (speakers.empty())
        return;
    ++metrics_.speakerTicks;
    std::set<int> ids;
    for (Person const& p : speakers)
        ids.insert(p.getId());
    // Compared as sets, so order does not matter. Silence leaves lastSpeakers_ alone: A, silence,
    // A is no change, while A followed by A and B is one.
    if (ids != lastSpeakers_) {
        if (!lastSpeakers_.empty())
            ++metrics_.speakerChanges;
        lastSpeakers_ = std::move(ids);
    }
}

void UpdateMetrics::update_framing_metrics()
{
    switch (video_.getFraming().getFramingType()) {
    case FullOverview:
    case LimitedOverview:
    case Widescope: ++metrics_.overviewTicks; break;
    case TraditionalCloseUp:
    case ConversationCloseUp:
    case ClusterCloseUp:
    case CloseupPreset: ++metrics_.closeupTicks; break;
    case WhiteboardPreset: ++metrics_.whiteboardTicks; break;
    default: break;
    }
}

void UpdateMetrics::update_hfov_metrics()
{
    float const h = video_.getFraming().getHorizontalFieldOfView();
    // NaN and negative values must go before the cast, which is undefined for them.
    if (std::isnan(h) || h < 0)
        return;
    // Bins are 5 wide, so 62 falls in bin 12; values past the last bin are dropped.
    auto const bin = static_cast<std::size_t>(std::floor(h / 5.0f));
    if (bin < metrics_.hfovHistogram.size())
        ++metrics_.hfovHistogram[bin];
}

void UpdateMetrics::update_far_end_speaker_metrics()
{
    if (systemState_.isFarEndVad())
        ++metrics_.farEndSpeakerTicks;
}

void UpdateMetrics::update_people_count(std::vector<Person>& people)
{
    int const n = static_cast<int>(
        std::count_if(people.begin(), people.end(), [](Person const& p) { return p.getConfidence() > 0.3f; }));
    peopleCounts_[peopleSamples_ % peopleCounts_.size()] = n;
    ++peopleSamples_;
    // Published on every 30th sample, so short dropouts in between do not show.
    if (peopleSamples_ % 30 == 0)
        metrics_.peopleCount = ringMode(peopleCounts_, peopleSamples_);
}

void UpdateMetrics::reportFaceCount(char const* format, int value)
{
    // Set before the listener test, so the metric is kept up to date without a listener too.
    metrics_.faceCount = value;
    reportedFaceCount_ = value;
    if (listener_) {
        logger_.print_internal(format, fmt::format_args(fmt::make_format_args(value)));
        listener_->on_face_count(metrics_.faceCount);
    }
}

void UpdateMetrics::update_face_count()
{
    // Reporting starts with the 21st batch.
    if (faceBatches_ <= 20)
        return;
    int const m = ringMode(faceCounts_, faceBatches_);
    if (reportedFaceCount_ == -1) {
        reportFaceCount("onFaceDetect() initial value {}", m);
    } else if (m == reportedFaceCount_) {
        decreaseCounter_ = 0;
    } else if (m > reportedFaceCount_) {
        decreaseCounter_ = 0;
        reportFaceCount("onFaceDetect() increase to {}", m);
    } else {
        // A rise is reported at once, a fall after 60 ticks in a row below the reported count.
        // With 3 reported, 59 ticks at 2 and then a 3 report nothing. This counts ticks, not face
        // batches.
        ++decreaseCounter_;
        logger_.print_internal("onFaceDetect() decreased_face_count {}",
                               fmt::format_args(fmt::make_format_args(decreaseCounter_)));
        if (decreaseCounter_ >= 60) {
            reportFaceCount("onFaceDetect() decrease to {}", m);
            decreaseCounter_ = 0;
        }
    }
}

} // namespace director::detail
