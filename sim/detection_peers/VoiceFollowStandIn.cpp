/*
 * Feeds one subscribed observer with the scenario's sound estimates. Service stores the observer
 * and the client's requests in its owner, and tick reads the observer to send at most one estimate
 * a period. Unsubscribing, a lost link and destruction clear the observer, which silences tick
 * while the clock runs on. Construction only registers the interfaces; start opens the socket and
 * arms the clock.
 */
#include "detection_peers/VoiceFollowStandIn.h"

#include "eventlog/jn_eventlog.h"

namespace detection_peers {

class VoiceFollowStandIn::Service : public Velka::KorvaneVoiceFollower {
public:
    explicit Service(VoiceFollowStandIn& owner) : owner_(owner) {}

    void subscribe_tracking(std::shared_ptr<Velka::KorvaneSpeakerObserver> observer) override
    {
        jn::eventlog("voicefollow: subscribed\n");
        // One observer is held, so a further subscription replaces the earlier one.
        owner_.observer_ = std::move(observer);
        ++owner_.heard_.subscriptions;
    }
    void unsubscribe() override
    {
        jn::eventlog("voicefollow: unsubscribed\n");
        owner_.observer_.reset();
        ++owner_.heard_.unsubscriptions;
    }
    void set_far_end_vad(bool active) override
    {
        jn::eventlog("voicefollow: far-end voice activity {}\n", active);
        owner_.heard_.farEndVad.push_back(active);
    }
    void record_audio(int seconds, int channel) override
    {
        jn::eventlog("voicefollow: record {} s of channel {}\n", seconds, channel);
        owner_.heard_.recordings.emplace_back(seconds, channel);
    }

private:
    VoiceFollowStandIn& owner_;
};

// observer_ and heard_ are declared ahead of server_ and clock_, whose callbacks use them, and so
// outlive both.
VoiceFollowStandIn::VoiceFollowStandIn(socklib::Listener& listener, std::string const& socket,
                                       scenario::ScenarioPlayer const& player, ScenarioClock::Now now,
                                       ScenarioClock::Time start)
    : player_(player), server_(listener, socket, "voicefollow", [this] { observer_.reset(); }),
      clock_(listener, std::move(now), start, PERIOD, player.duration(), [this](ScenarioClock::Time t) { tick(t); })
{
    velka::Bus& bus = server_.bus();
    bus.addReceiveType(velka::internal::typeIdKorvaneVoiceFollower());
    bus.addTransmitType(velka::internal::typeIdKorvaneSpeakerObserver());
    bus.addLocalService(velka::internal::typeIdKorvaneVoiceFollower(),
                        new velka::internal::KorvaneVoiceFollowerSkeleton(std::make_shared<Service>(*this)));
}

VoiceFollowStandIn::~VoiceFollowStandIn()
{
    // Released here because member order would otherwise destroy the bus first.
    observer_.reset();
}

void VoiceFollowStandIn::start()
{
    server_.listen();
    clock_.start();
}

void VoiceFollowStandIn::tick(ScenarioClock::Time t)
{
    if (!observer_)
        return;
    std::optional<scenario::AudioSample> const sample = player_.audio(t);
    // A lost estimate leaves a gap; no old or zero value is sent in its place.
    if (!sample)
        return;
    // Refers into sample, which lives until the end of the tick.
    director::AudioPositionEstimate const& e = sample->estimate;
    observer_->on_speaker(e.azimuth(), e.elevation(), e.distance(), e.quality(), sample->fdVad, sample->tdVad,
                          sample->se, sample->feVad, sample->ud, false);
}

} // namespace detection_peers
