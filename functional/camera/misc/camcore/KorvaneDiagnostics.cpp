#include "camcore/KorvaneDiagnostics.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "DiagnosticsDrawing.h"

using namespace diagnostics_drawing;

namespace {

constexpr auto refresh_period = std::chrono::nanoseconds(10'000'000'000);
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// The difference of two counter readings over the window, as the counters
// wrap.
uint32_t delta(int newer, int older)
{
    return static_cast<uint32_t>(newer) - static_cast<uint32_t>(older);
}

bool audio_shown(director::AudioPositionEstimate const& position)
{
    return !std::isnan(position.azimuth()) && !std::isnan(position.elevation()) && !std::isnan(position.distance()) &&
           position.quality() > 0.05f;
}

} // namespace

KorvaneDiagnostics::KorvaneDiagnostics(overlay::Layer& layer, director::Scheduler& scheduler,
                                       director::Config const& config)
    : layer_(layer), scheduler_(scheduler), config_(config), audio_position_(NaN, NaN, NaN, NaN),
      crop_(director::RotatedRectangle::UNDEFINED()), second_crop_(director::RotatedRectangle::UNDEFINED())
{
}

KorvaneDiagnostics::~KorvaneDiagnostics()
{
    // The scheduler outlives this object; its pending refresh must not.
    if (refresh_token_)
        scheduler_.cancel_event(*refresh_token_);
}

void KorvaneDiagnostics::setDirector(director::Director const* director)
{
    director_ = director;
}

void KorvaneDiagnostics::setUpdateListener(std::function<void()> listener)
{
    update_listener_ = std::move(listener);
}

void KorvaneDiagnostics::setFaceDetections(std::vector<director::ObjectDetectionGlobal> faces)
{
    faces_ = std::move(faces);
    if (update_listener_)
        update_listener_();
}

void KorvaneDiagnostics::setBodyDetections(std::vector<director::ObjectDetectionGlobal> bodies)
{
    bodies_ = std::move(bodies);
}

void KorvaneDiagnostics::setMotion(director::BitGrid motion)
{
    motion_ = std::move(motion);
}

void KorvaneDiagnostics::setAudioPosition(director::AudioPositionEstimate position)
{
    audio_position_ = position;
}

void KorvaneDiagnostics::setFarEndVad(bool active)
{
    far_end_vad_ = active;
}

void KorvaneDiagnostics::setCrop(director::RotatedRectangle crop)
{
    crop_ = std::move(crop);
    second_crop_ = director::RotatedRectangle::UNDEFINED();
}

void KorvaneDiagnostics::setCrops(director::RotatedRectangle crop, director::RotatedRectangle second)
{
    crop_ = std::move(crop);
    second_crop_ = std::move(second);
}

void KorvaneDiagnostics::setRois(std::vector<director::RegionOfInterest> people)
{
    people_ = std::move(people);
    if (director_)
        live_ = director_->get_metrics();
}

void KorvaneDiagnostics::setNameLabels(std::vector<director::NameLabel> labels, overlay::TextStyle style)
{
    name_labels_ = std::move(labels);
    label_style_ = style;
}

void KorvaneDiagnostics::setMotionVisualization(bool on)
{
    motion_display_ = on;
}

void KorvaneDiagnostics::setMode(Mode mode)
{
    const Mode previous = mode_;
    mode_ = mode;
    if (previous == Off && mode != Off) {
        older_.reset();
        newer_.reset();
        // A chain still pending from before the last stop would run beside
        // the new one and halve the window.
        if (refresh_token_)
            scheduler_.cancel_event(*refresh_token_);
        refreshMetrics();
    }
}

bool KorvaneDiagnostics::isPortrait(director::ObjectDetectionGlobal const& detection) const
{
    return director_ && director_->is_portrait(detection);
}

void KorvaneDiagnostics::refreshMetrics()
{
    if (mode_ == Off)
        return;
    if (director_) {
        older_ = newer_;
        newer_ = director_->get_metrics();
    }
    if (refresh_token_)
        scheduler_.remove_token(*refresh_token_);
    refresh_token_ = scheduler_.schedule_cancelable([this] { refreshMetrics(); }, refresh_period);
}

void KorvaneDiagnostics::clearOverlay()
{
    layer_.clear();
    layer_.repaint();
    older_.reset();
}

void KorvaneDiagnostics::drawOverlay(director::CameraTraits const& primary, director::CameraTraits const& framed,
                                     director::CameraTraits const& shown)
{
    layer_.clear();
    visualizeCrop(framed, shown);
    const bool tracking = mode_ == Tracking || mode_ == TrackingBrief;
    if (tracking) {
        visualizeRois(shown);
        visualizeTeleCover(shown);
        visualizeMotion();
    } else {
        visualizeFaces(primary, shown);
        visualizeBodies(primary, shown);
    }
    if (mode_ == Calibration)
        visualizeCalibrationPattern(shown);
    if (tracking)
        visualizeAudio(primary, shown);
    drawAudioLine();
    drawCountLines();
    drawNameLabels(shown);
    drawViewLimits(shown);
    layer_.repaint();
}

void KorvaneDiagnostics::drawAudioLine()
{
    float distance = 0.0f;
    float quality = 0.0f;
    if (audio_shown(audio_position_)) {
        distance = audio_position_.distance();
        quality = audio_position_.quality();
    }
    add_text(layer_, -0.95f, -0.52f, "Audio distance: ");
    add_text(layer_, -0.76f, -0.52f, "{:.2f}", distance);
    add_text(layer_, -0.7f, -0.52f, " Quality: ");
    add_text(layer_, -0.59f, -0.52f, "{:.2f}", quality);
    add_text(layer_, -0.53f, -0.52f, " Far end: {}", far_end_vad_);
}

void KorvaneDiagnostics::drawCountLines()
{
    if (mode_ == Tracking)
        add_text(layer_, 0.5f, -0.52f, "People: {} Faces: {} (Raw: {})", live_.peopleCount, live_.faceCount,
                 faces_.size());
    else
        add_text(layer_, 0.5f, -0.52f, "People count: {:<2}", live_.faceCount);
    if (older_.tickCount == 0 || older_.tickCount >= newer_.tickCount)
        return;
    if (mode_ == Tracking) {
        const uint32_t ticks = delta(newer_.tickCount, older_.tickCount);
        add_text(layer_, -0.25f, -0.48f, "Speech ratio: {:<3}  Far end ratio: {:<3}  Speaker switches: {}",
                 100u * delta(newer_.speakerTicks, older_.speakerTicks) / ticks,
                 100u * delta(newer_.farEndSpeakerTicks, older_.farEndSpeakerTicks) / ticks,
                 delta(newer_.speakerChanges, older_.speakerChanges));
    }
    const auto samples = static_cast<int32_t>(delta(newer_.audioSamples, older_.audioSamples));
    auto percent = [&](int newer, int older) {
        return samples < 1 ? 0.0f : static_cast<float>(100.0 * delta(newer, older) / static_cast<double>(samples));
    };
    add_text(layer_, -0.25f, -0.52f, "F: {:.1f}%  T: {:.1f}%  E: {:.1f}%  U: {:.1f}%  N: {:.1f}%  S: {}",
             percent(newer_.fdVadSamples, older_.fdVadSamples), percent(newer_.tdVadSamples, older_.tdVadSamples),
             percent(newer_.feVadSamples, older_.feVadSamples), percent(newer_.udSamples, older_.udSamples),
             percent(newer_.invalidAudioSamples, older_.invalidAudioSamples), samples);
}

void KorvaneDiagnostics::drawNameLabels(director::CameraTraits const& shown)
{
    if (shown.cameraId() != 'W')
        return;
    for (director::NameLabel const& label : name_labels_) {
        const std::optional<overlay::Point> at =
            to_point(label.top_left_text_position().x, label.top_left_position().y);
        if (!at)
            continue;
        layer_.add(new overlay::Text(*at, label.name(), label_style_.colour, label_style_.background, label_style_.size,
                                     label_style_.radius));
    }
}

void KorvaneDiagnostics::drawViewLimits(director::CameraTraits const& shown)
{
    director::SensorArea const& limits = shown.viewLimits();
    if (!limits.isValid())
        return;
    add_text(layer_, -0.75f, -0.48f, "View limits active");
    const std::optional<overlay::Point> top_left = to_point(limits.left(), limits.top());
    const std::optional<overlay::Point> bottom_right = to_point(limits.right(), limits.bottom());
    if (!top_left || !bottom_right)
        return;
    layer_.add(new overlay::Rectangle(top_left->x, top_left->y, bottom_right->x - top_left->x,
                                      bottom_right->y - top_left->y, overlay::rgb(192, 0, 0, 255), 1));
}
