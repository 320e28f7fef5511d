// Decides who the active speakers are: the people the director frames as
// talking. A speaker is kept through short pauses; a second person joins
// only when audio cannot tell the two apart; a newcomer takes over only
// after enough speech and silence of the others, unless it spoke recently.
#pragma once

#include <set>
#include <vector>

#include "director/TrackingParameters.h"
#include "director/TrackingRule.h"

namespace director::detail {

class UpdateActiveSpeaker : public TimingRule {
public:
    using Speakers = std::set<Person const*>;

    // The durations are read from the timer configuration once, here.
    explicit UpdateActiveSpeaker(TrackingParameters const& parameters);

    void onTick(int tick, std::vector<Person>& people) override;
    void updateCurrentActiveSpeakers(int tick, std::vector<Person>& people) const;
    void determineNewActiveSpeakers(int tick, std::vector<Person>& people) const;

    bool currentActiveSpeakerVerified(Person const& p) const;
    bool currentActiveSpeakerSilent(Person const& p) const;
    bool currentActiveSpeakerExpired(int tick, Person const& p) const;
    bool qualifiesAsNewActiveSpeaker(Person const& p) const;
    bool canBeSimultaneousSpeakers(Person const& a, Person const& b, float threshold) const;
    bool canBeSimultaneousSpeakers(Person const& p, Speakers const& speakers) const;
    bool currentActiveSpeakerDisconfirmed(Person const& p, std::vector<Person> const& people) const;
    bool isLegalSpeakerSwitch(int tick, Person const& p, Speakers const& speakers) const;

private:
    TrackingParameters const& parameters_;
    int minSpeechTicks_;
    int minSwitchSpeechTicks_;
    int recentSpeakerTicks_;
    int expiryTicks_;
};

} // namespace director::detail
