/*
 * Decides on every tick who counts as an active speaker. It first keeps, pauses or drops the
 * people who already have that status, then lets qualifying people join them or replace them. Both
 * steps work on the state and last active tick stored in each person, and compare them with limits
 * held in ticks. Joining is harder than staying, which keeps the choice from flickering.
 */
#include "director/UpdateActiveSpeaker.h"

#include "director/TimerConfig.h"

namespace director::detail {

UpdateActiveSpeaker::UpdateActiveSpeaker(TrackingParameters const& parameters)
    : parameters_(parameters), minSpeechTicks_(static_cast<int>(timerConfig.getTicks(minTimeActiveSpeaker))),
      minSwitchSpeechTicks_(static_cast<int>(timerConfig.getTicks(minTimeSpeakerSwitch))),
      recentSpeakerTicks_(static_cast<int>(timerConfig.getTicks(recentSpeakerLimit))),
      expiryTicks_(static_cast<int>(timerConfig.getTicks(activeSpeakerExpiry)))
{
}

bool UpdateActiveSpeaker::currentActiveSpeakerVerified(Person const& p) const
{
    return p.isConfidenceAboveFramingLimit() && p.getSpeechDuration() >= minSpeechTicks_;
}

bool UpdateActiveSpeaker::currentActiveSpeakerSilent(Person const& p) const
{
    return !p.getVoiceStatus().mightBeSpeaking();
}

// Reaching the limit is enough: with expiryTicks_ at 50 and a last active tick of 100, the person
// expires at tick 150.
bool UpdateActiveSpeaker::currentActiveSpeakerExpired(int tick, Person const& p) const
{
    return tick - p.getLastActiveSpeakerTick() >= expiryTicks_;
}

// Stricter than currentActiveSpeakerVerified: the voice must be active now and the face detected.
// A speaker whose face is lost can therefore stay, but could not newly become one.
bool UpdateActiveSpeaker::qualifiesAsNewActiveSpeaker(Person const& p) const
{
    return p.isConfidenceAboveFramingLimit() && p.getSpeechDuration() >= minSpeechTicks_ &&
           p.getVoiceStatus().isActiveNow() && p.isFaceDetected();
}

// Not symmetric: the audio position of a is matched against the position of b, so swapping the
// arguments can change the answer.
bool UpdateActiveSpeaker::canBeSimultaneousSpeakers(Person const& a, Person const& b, float threshold) const
{
    return a.getAudioPositionMatch(b.getPosition(), parameters_.useAudioElevation) >= threshold;
}

bool UpdateActiveSpeaker::canBeSimultaneousSpeakers(Person const& p, Speakers const& speakers) const
{
    for (Person const* s : speakers) {
        // The current speaker's audio is matched against the candidate's position. At a match of
        // 0.2 a candidate may not join here, yet currentActiveSpeakerDisconfirmed, with its limit
        // of 0.15, would not drop the speaker.
        if (!canBeSimultaneousSpeakers(*s, p, 0.35f)) {
            return false;
        }
    }
    return true;
}

bool UpdateActiveSpeaker::currentActiveSpeakerDisconfirmed(Person const& p, std::vector<Person> const& people) const
{
    for (Person const& q : people) {
        // Whoever passes here also meets the limits of currentActiveSpeakerVerified, so two
        // speakers cannot drop each other in one pass.
        if (q.getId() != p.getId() && q.isActiveSpeaker() && qualifiesAsNewActiveSpeaker(q) &&
            !canBeSimultaneousSpeakers(p, q, 0.15f)) {
            return true;
        }
    }
    return false;
}

bool UpdateActiveSpeaker::isLegalSpeakerSwitch(int tick, Person const& p, Speakers const& speakers) const
{
    // A recent speaker may take over at once. With recentSpeakerTicks_ at 30 and a last active
    // tick of 100, this holds at tick 129 but not at 130.
    if (tick - p.getLastActiveSpeakerTick() < recentSpeakerTicks_) {
        return true;
    }
    if (p.getSpeechDuration() < minSwitchSpeechTicks_) {
        return false;
    }
    for (Person const* s : speakers) {
        if (s->getSilenceDuration() < minSwitchSpeechTicks_) {
            return false;
        }
    }
    return true;
}

void UpdateActiveSpeaker::onTick(int tick, std::vector<Person>& people)
{
    // Must come first, so that speakers dropped on this tick no longer block new ones.
    updateCurrentActiveSpeakers(tick, people);
    determineNewActiveSpeakers(tick, people);
}

void UpdateActiveSpeaker::updateCurrentActiveSpeakers(int tick, std::vector<Person>& people) const
{
    for (Person& p : people) {
        if (!p.isActiveSpeaker()) {
            continue;
        }
        if (currentActiveSpeakerVerified(p)) {
            p.setActiveSpeakerState(ActiveSpeakerState::Speaking);
            p.setLastActiveSpeakerTick(tick);
        } else if (currentActiveSpeakerExpired(tick, p) || currentActiveSpeakerDisconfirmed(p, people)) {
            p.setActiveSpeakerState(ActiveSpeakerState::NotActive);
        } else if (p.getVoiceStatus().mightBeSpeaking()) {
            // Only the tick is refreshed: a possible voice puts off expiry but leaves the state as
            // it was.
            p.setLastActiveSpeakerTick(tick);
        } else {
            // The last active tick stays untouched, so a pause runs towards expiry.
            p.setActiveSpeakerState(ActiveSpeakerState::Pausing);
        }
    }
}

void UpdateActiveSpeaker::determineNewActiveSpeakers(int tick, std::vector<Person>& people) const
{
    Speakers speakers;
    for (Person const& p : people) {
        if (p.isActiveSpeaker()) {
            // Points into the people vector, which must not grow or shrink while the set is in
            // use.
            speakers.insert(&p);
        }
    }
    for (Person& p : people) {
        if (p.isActiveSpeaker() || !qualifiesAsNewActiveSpeaker(p)) {
            continue;
        }
        if (speakers.empty() || canBeSimultaneousSpeakers(p, speakers)) {
            p.setActiveSpeakerState(ActiveSpeakerState::Speaking);
            p.setLastActiveSpeakerTick(tick);
            speakers.insert(&p);
        } else if (isLegalSpeakerSwitch(tick, p, speakers)) {
            for (Person& s : people) {
                if (speakers.count(&s) != 0) {
                    s.setActiveSpeakerState(ActiveSpeakerState::NotActive);
                }
            }
            // Later candidates in this loop are compared with p alone. The replaced speakers keep
            // their last active tick, which lets them return as recent speakers.
            speakers = {&p};
            p.setActiveSpeakerState(ActiveSpeakerState::Speaking);
            p.setLastActiveSpeakerTick(tick);
        }
    }
}

} // namespace director::detail
