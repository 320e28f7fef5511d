// The camera's connection to the speaker-tracking service on
// "/run/voicefollow": sound-source positions with their voice-activity flags
// go to the director and the diagnostics overlay, the ultrasound level to a
// listener; the codec's far-end voice activity and recording requests go to
// the service. It starts in standby, subscribing only once resumed, and
// reconnects for as long as it lives, except after meeting a service that
// lacks one of the two interfaces. Reactor thread only.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "camcore/ClientLineLimits.h"
#include "director/Director.h"
#include "director/Position.h"
#include "director/Scheduler.h"
#include "eventlog/line_limiter.h"
#include "logging/logger.h"
#include "velka/bus.h"
#include "velka/unix_domain_client_transport.h"
#include "velka_interfaces/korvane_speaker_observer.h"
#include "velka_interfaces/korvane_voice_follower.h"

// What the diagnostics overlay shows of the tracker.
class KorvaneTrackerDiagnostics {
public:
    virtual ~KorvaneTrackerDiagnostics() = default;
    virtual void setAudioPosition(director::AudioPositionEstimate const& estimate) = 0;
    virtual void setFarEndVad(bool active) = 0;
};

class KorvaneTrackerClient : public Velka::KorvaneSpeakerObserver {
public:
    static constexpr const char* PATH = "/run/voicefollow";
    static constexpr std::chrono::nanoseconds RECONNECT_DELAY{6'000'000'000};

    using UltrasoundListener = std::function<void(float)>;

    // `socket` is the physical path of the service's socket.
    KorvaneTrackerClient(director::Scheduler& scheduler, director::Director& director,
                         KorvaneTrackerDiagnostics& diagnostics, socklib::Listener& listener, std::string const& socket,
                         velka::TransportLimits const& limits = {});
    ~KorvaneTrackerClient() override;
    KorvaneTrackerClient(KorvaneTrackerClient const&) = delete;
    KorvaneTrackerClient& operator=(KorvaneTrackerClient const&) = delete;

    void delayedConnect();
    void connect();
    void standby();
    void resume();
    void setMuted(bool muted) { muted_ = muted; }
    void set_far_end_vad(bool vad);
    void recordAudio(int duration, int channel);
    void set_ultrasound_listener(UltrasoundListener f) { ultrasoundListener_ = std::move(f); }
    std::string get_status() const;
    bool isConnected() const { return connected_; }

    // Velka::KorvaneSpeakerObserver, called by the bus.
    void on_speaker(float az, float el, float di, float qa, bool fdVad, bool tdVad, bool se, bool feVad, bool ud,
                    bool last) override;
    void on_ultrasound_level(float level) override;

private:
    enum Refusal { NonFinitePosition, NonFiniteUltrasound, RefusalKinds };

    void on_connect();
    void on_error();
    void on_disconnect();
    void subscribe();
    std::shared_ptr<Velka::KorvaneVoiceFollower> service();
    void refuse(Refusal kind, std::string const& line);

    director::Scheduler& scheduler_;
    director::Director& director_;
    velka::UnixDomainClientTransport transport_;
    velka::Bus bus_;
    KorvaneTrackerDiagnostics& diagnostics_;
    bool muted_ = false;
    bool connected_ = false;
    bool standby_ = true;
    UltrasoundListener ultrasoundListener_;
    std::unique_ptr<director::Token> reconnect_;
    std::array<bool, RefusalKinds> refused_{};
    logging::Logger& logger_;
    ClientLineLimits lines_{"KorvaneTrackerClient", scheduler_};
    // The codec asks for recordings through the control panel.
    evlog::LineLimiter recordingLines_{"KorvaneTrackerClient: Recording mic audio",
                                       [this] { return scheduler_.now(); }};
};
