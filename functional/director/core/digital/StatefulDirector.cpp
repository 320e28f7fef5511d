#include "director/StatefulDirector.h"

#include "director/DigitalFramer.h"
#include "director/FramingStates.h"
#include "director/NameLabelPainter.h"
#include "director/TovrinFramer.h"
#include "director/TrackingRuleChain.h"

namespace director::detail {

namespace {

constexpr std::chrono::milliseconds tickPeriod{100};

std::unique_ptr<Framer> makeFramer(Config const& config, Scene const& scene, Logger& logger, VideoControlProxy& proxy,
                                   PresetHolder const& presets)
{
    if (config.getSystemType() == TovrinSystem)
        return std::make_unique<TovrinFramer>(scene, config, logger);
    return std::make_unique<DigitalFramer>(scene, config, logger, proxy.getFramingHistory(), proxy, presets);
}

} // namespace

StatefulDirector::StatefulDirector(Config const& config, Logger& logger, Scheduler& scheduler,
                                   VideoControl& videoControl, StateObserver& observer, NameLabelPainter& painter,
                                   FaceRecognitionService* faceRecognition)
    : startState_(config.getSystemType() == TovrinSystem ? "DynamicOverview" : "Startup"), scheduler_(scheduler),
      proxy_(videoControl), presets_(logger), framer_(makeFramer(config, tracker_, logger, proxy_, presets_)),
      control_(logger, scheduler), systemState_(scheduler),
      context_(FramingControlState::createContext(control_, tracker_, systemState_, *framer_, proxy_, logger, metrics_,
                                                  observer)),
      changeDetector_(control_, tracker_, systemState_, presets_, config),
      referenceFraming_(Framing::fullOverview(config.getPrimaryCamera())),
      // The application's one configuration: its calibration keys and view
      // limits are changed through the director.
      config_(const_cast<Config&>(config)), motionAnalyzer_(referenceFraming_),
      portraitDetector_(referenceFraming_.getCameraTraits(), PortraitDetector::loadFromFile(), {}), painter_(painter)
{
    parameters_.useAudioElevation = config.getSystemType() != SkiltorSystem;
    addFramingStates(control_, *context_);

    TrackingRuleParts parts;
    parts.parameters = &parameters_;
    parts.camera = &referenceFraming_.getCameraTraits();
    parts.logger = &logger;
    parts.audioOffset = &audioOffset_;
    parts.portraits = &portraitDetector_;
    parts.motion = &motionAnalyzer_;
    parts.metrics = &metrics_;
    parts.video = &proxy_;
    parts.system = &systemState_;
    parts.analytics = this;
    parts.vipCheck = config.getVipCheck();
    parts.faceRecognition = faceRecognition;
    addTrackingRules(tracker_, parts);
}

StatefulDirector::~StatefulDirector()
{
    withdrawTick();
    FramingControlState::destroyContext(context_);
}

void StatefulDirector::scheduleTick()
{
    pendingTick_ = scheduler_.schedule_cancelable([this] { tick(); }, tickPeriod);
}

void StatefulDirector::withdrawTick()
{
    if (pendingTick_) {
        scheduler_.cancel_event(*pendingTick_);
        pendingTick_.reset();
    }
}

void StatefulDirector::tick()
{
    if (!started_)
        return;
    tracker_.tick();
    proxy_.getFramingHistory().setTickNumber(tracker_.getTickNumber());
    proxy_.setRegionsOfInterest(tracker_.getRois());
    changeDetector_.detectChanges();
    painter_.update(tracker_.getRois(), systemState_, scheduler_.now());
    scheduleTick();
}

void StatefulDirector::start()
{
    if (started_)
        return;
    tracker_.start();
    control_.enterState(startState_, "");
    presets_.loadCloseupPresetsFromFile();
    started_ = true;
    tick();
}

void StatefulDirector::stop()
{
    if (!started_)
        return;
    control_.enterState(stopState_, "");
    tracker_.stop();
    changeDetector_.reset();
    started_ = false;
    withdrawTick();
}

void StatefulDirector::on_incoming_audio_tracking_data(AudioPositionEstimate* estimate, bool fdVad, bool tdVad, bool se,
                                                       bool feVad, bool camMoving, bool ud)
{
    // The six flags arrive in the order the tracker client reads them; the
    // director adds its own mute state last.
    AudioSampleFlags const flags{fdVad, tdVad, se, feVad, camMoving, ud, systemState_.isMuted()};
    if (estimate)
        tracker_.onAudioSample(*estimate, flags);
    systemState_.setFarEndVad(feVad);
}

void StatefulDirector::onFaceDetect(std::vector<ObjectDetectionGlobal> const& faces)
{
    tracker_.onFaceDetect(faceFilter_.filter(faces));
}

void StatefulDirector::onFaceLabel(FaceLabel const& label)
{
    tracker_.onFaceLabel(label);
}

void StatefulDirector::onFaceRecStatus(int faceId, FaceRecognitionStatus status)
{
    tracker_.onFaceRecStatus(faceId, status);
}

void StatefulDirector::onBodyDetect(std::vector<ObjectDetectionGlobal> const& bodies)
{
    tracker_.onBodyDetect(bodyFilter_.filter(bodies));
}

void StatefulDirector::onMotionReport(BitGrid const& grid, Framing const& framing)
{
    tracker_.onMotionReport(grid, framing);
}

void StatefulDirector::on_incoming_mute_status(bool muted)
{
    systemState_.setMuted(muted);
}

void StatefulDirector::on_incoming_call_state(CallState state)
{
    systemState_.setCallState(state);
}

void StatefulDirector::storeWhiteboardPreset(Framing const& framing)
{
    presets_.clear(::director::WhiteboardPreset);
    if (framing.isValid())
        presets_.add(framing);
}

State StatefulDirector::get_director_state()
{
    std::string const name = control_.getState();
    if (name == "SingleSpeaker")
        return State::Closeup;
    if (name == "PresetSession")
        return State::StickyPreset;
    return State::Widescope;
}

std::string StatefulDirector::get_status()
{
    return control_.getState();
}

bool StatefulDirector::setConfigParameter(std::string const& key, float value)
{
    if (key == "audio-offset-reset")
        audioOffset_.reset();
    else if (key == "head-detector")
        parameters_.headDetector = value > 0;
    else if (!FramingControlState::configureContext(context_, key, value))
        return config_.setParameter(key, value);
    return true;
}

std::string StatefulDirector::getConfig() const
{
    return config_.getParameters();
}

Metrics StatefulDirector::get_metrics() const
{
    return metrics_;
}

void StatefulDirector::set_closeup_enabled(bool enabled)
{
    systemState_.setCloseupEnabled(enabled);
}

void StatefulDirector::set_room_analytics_listener(RoomAnalyticsListener* listener)
{
    roomAnalytics_ = listener;
}

void StatefulDirector::set_tilt_provider(TiltProvider provider)
{
    framer_->setTiltProvider(std::move(provider));
}

void StatefulDirector::set_framing_decision_listener(FramingDecisionListener* listener)
{
    FramingControlState::setListener(context_, listener);
    framer_->enableFramingDecisionLogging();
}

void StatefulDirector::set_panorama_framings(Framing const& left, Framing const& right)
{
    systemState_.setPanoramaFramings(left, right);
}

void StatefulDirector::on_panorama_status(bool active)
{
    systemState_.setPanoramaActive(active);
}

void StatefulDirector::set_view_limits(SensorArea const& limits)
{
    config_.setViewLimits(limits);
}

bool StatefulDirector::is_portrait(ObjectDetectionGlobal const& detection) const
{
    return portraitDetector_.isPortrait(detection.getDetection());
}

void StatefulDirector::set_portrait_detector_mode(PortraitDetectorMode mode)
{
    portraitDetector_.setPortraitDetectorMode(mode);
}

void StatefulDirector::on_face_count(int count)
{
    if (roomAnalytics_)
        roomAnalytics_->on_face_count(count);
}

void StatefulDirector::on_engagement(bool engaged)
{
    if (roomAnalytics_)
        roomAnalytics_->on_engagement(engaged);
}

} // namespace director::detail
