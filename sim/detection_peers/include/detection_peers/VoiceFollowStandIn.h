// The speaker-tracking service of a scenario: serves
// Velka::KorvaneVoiceFollower on its socket and, while a client is
// subscribed, reports each period the sound-source estimate with its
// voice-activity flags, or nothing when the scenario loses that estimate.
// The far-end voice activity and recording requests are written to the
// event log and kept for tests.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "detection_peers/ScenarioClock.h"
#include "detection_peers/StandInServer.h"
#include "scenario/ScenarioPlayer.h"
#include "velka_interfaces/korvane_speaker_observer.h"
#include "velka_interfaces/korvane_voice_follower.h"

namespace detection_peers {

class VoiceFollowStandIn {
public:
    static constexpr const char* PATH = "/run/voicefollow";
    static constexpr ScenarioClock::Time PERIOD{100};

    struct Heard {
        std::vector<bool> farEndVad;
        std::vector<std::pair<int, int>> recordings;
        int subscriptions = 0;
        int unsubscriptions = 0;
    };

    VoiceFollowStandIn(socklib::Listener& listener, std::string const& socket, scenario::ScenarioPlayer const& player,
                       ScenarioClock::Now now, ScenarioClock::Time start);
    ~VoiceFollowStandIn();

    void start();
    Heard const& heard() const { return heard_; }
    bool subscribed() const { return observer_ != nullptr; }

private:
    class Service;

    void tick(ScenarioClock::Time t);

    scenario::ScenarioPlayer const& player_;
    std::shared_ptr<Velka::KorvaneSpeakerObserver> observer_;
    Heard heard_;
    StandInServer server_;
    ScenarioClock clock_;
};

} // namespace detection_peers
