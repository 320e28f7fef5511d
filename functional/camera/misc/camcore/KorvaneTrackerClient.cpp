#include "camcore/KorvaneTrackerClient.h"

#include <cmath>

KorvaneTrackerClient::KorvaneTrackerClient(director::Scheduler& scheduler, director::Director& director,
                                           KorvaneTrackerDiagnostics& diagnostics, socklib::Listener& listener,
                                           std::string const& socket, velka::TransportLimits const& limits)
    : scheduler_(scheduler), director_(director), transport_(listener, socket, limits),
      bus_(transport_, [&scheduler] { return scheduler.now(); }), diagnostics_(diagnostics),
      logger_(logging::getLogger("KorvaneTrackerClient"))
{
    bus_.addReceiveType(velka::internal::typeIdKorvaneSpeakerObserver());
    bus_.addTransmitType(velka::internal::typeIdKorvaneVoiceFollower());
}

KorvaneTrackerClient::~KorvaneTrackerClient()
{
    if (reconnect_)
        scheduler_.cancel_event(*reconnect_);
    bus_.disconnect();
}

void KorvaneTrackerClient::delayedConnect()
{
    if (reconnect_)
        scheduler_.cancel_event(*reconnect_);
    reconnect_ = scheduler_.schedule_cancelable([this] { connect(); }, RECONNECT_DELAY);
}

void KorvaneTrackerClient::connect()
{
    if (lines_.admit(ClientLine::Connecting))
        logger_.info("{}", "Connecting...");
    bus_.connect([this] { on_connect(); }, [this] { on_error(); }, [this] { on_disconnect(); });
}

void KorvaneTrackerClient::on_connect()
{
    if (lines_.admit(ClientLine::Connected))
        logger_.info("{}", "Connected");
    if (!bus_.canTransmit(velka::internal::typeIdKorvaneVoiceFollower()) ||
        !bus_.canReceive(velka::internal::typeIdKorvaneSpeakerObserver())) {
        if (lines_.admit(ClientLine::Incompatible))
            logger_.error("{}", "Incompatibility detected. Disconnecting...");
        // Ends the session without a callback, so no retry is scheduled.
        bus_.disconnect();
        return;
    }
    connected_ = true;
    if (standby_) {
        if (lines_.admit(ClientLine::Standby))
            logger_.info("{}", "Standby - not subscribing");
        return;
    }
    subscribe();
}

void KorvaneTrackerClient::on_error()
{
    if (lines_.admit(ClientLine::CommunicationError))
        logger_.error("{}", "Communication error");
    if (lines_.admit(ClientLine::Disconnected))
        logger_.info("{}", "Disconnected");
    connected_ = false;
    delayedConnect();
}

void KorvaneTrackerClient::on_disconnect()
{
    if (lines_.admit(ClientLine::Disconnected))
        logger_.info("{}", "Disconnected");
    connected_ = false;
    delayedConnect();
}

std::shared_ptr<Velka::KorvaneVoiceFollower> KorvaneTrackerClient::service()
{
    return std::dynamic_pointer_cast<Velka::KorvaneVoiceFollower>(
        bus_.getSession()->getStub(velka::internal::typeIdKorvaneVoiceFollower(), 1,
                                   &velka::internal::VelkaTypeTraits<Velka::KorvaneVoiceFollower>::createStub));
}

void KorvaneTrackerClient::subscribe()
{
    // The session lives inside the client's own bus: an owning pointer would
    // keep the client alive through its own member.
    service()->subscribe_tracking(std::shared_ptr<Velka::KorvaneSpeakerObserver>(std::shared_ptr<void>(), this));
}

void KorvaneTrackerClient::standby()
{
    if (standby_)
        return;
    standby_ = true;
    if (connected_) {
        if (lines_.admit(ClientLine::Unsubscribing))
            logger_.info("{}", "Unsubscribing");
        service()->unsubscribe();
    }
}

void KorvaneTrackerClient::resume()
{
    if (!standby_)
        return;
    standby_ = false;
    if (connected_) {
        if (lines_.admit(ClientLine::Subscribing))
            logger_.info("{}", "Subscribing");
        subscribe();
    }
}

void KorvaneTrackerClient::set_far_end_vad(bool vad)
{
    if (!connected_)
        return;
    logger_.debug(1, "set_far_end_vad={}", vad);
    service()->set_far_end_vad(vad);
    diagnostics_.setFarEndVad(vad);
}

void KorvaneTrackerClient::recordAudio(int duration, int channel)
{
    if (!connected_)
        return;
    if (recordingLines_.admit())
        logger_.info("Recording  mic audio duration={} sec, channel={}", duration,
                     channel == 0 ? std::string("A") : std::to_string(channel));
    service()->record_audio(duration, channel);
}

std::string KorvaneTrackerClient::get_status() const
{
    return fmt::format("connected: {} standby: {} muted: {}", connected_, standby_, muted_);
}

void KorvaneTrackerClient::refuse(Refusal kind, std::string const& line)
{
    if (refused_[kind])
        return;
    refused_[kind] = true;
    logger_.warning("{}", line);
}

void KorvaneTrackerClient::on_speaker(float az, float el, float di, float qa, bool fdVad, bool tdVad, bool se,
                                      bool feVad, bool ud, bool last)
{
    if (muted_)
        return;
    if (!std::isfinite(az) || !std::isfinite(el) || !std::isfinite(di) || !std::isfinite(qa)) {
        refuse(NonFinitePosition, "Refused a speaker position that is not a number; further ones are refused "
                                  "silently");
        return;
    }
    director::AudioPositionEstimate estimate(director::StandardCoordinate(az, el, di), qa);
    logger_.debug(1,
                  "on_speaker (az=float('{}'), el=float('{}'), di=float('{}'), qa=float('{}'), fdVad={}, tdVad={}, "
                  "se={}, feVad={}, camMoving={}, ud={}, se={}, mp={})",
                  az, el, di, qa, fdVad, tdVad, se, feVad, false, ud, last, true);
    director_.on_incoming_audio_tracking_data(&estimate, fdVad, tdVad, se, feVad, false, ud);
    diagnostics_.setAudioPosition(estimate);
}

void KorvaneTrackerClient::on_ultrasound_level(float level)
{
    if (!std::isfinite(level)) {
        refuse(NonFiniteUltrasound, "Refused an ultrasound level that is not a number; further ones are refused "
                                    "silently");
        return;
    }
    logger_.debug(1, "on_ultrasound_level ({})", level);
    if (ultrasoundListener_)
        ultrasoundListener_(level);
}
