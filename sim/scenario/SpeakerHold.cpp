#include "scenario/SpeakerHold.h"

#include <chrono>
#include <cmath>

#include "director/Position.h"
#include "director/TimerConfig.h"
#include "director/Trigonometry.h"

namespace scenario {

bool voiceHoldsLastTalker(Scenario const& scenario, Person const& talker, double from)
{
    Person const* last = nullptr;
    double lastEnd = -1;
    for (Person const& other : scenario.people)
        for (Span const& talk : other.talks)
            if (&other != &talker && talk.to <= from && talk.to > lastEnd && other.presentAt(from)) {
                last = &other;
                lastEnd = talk.to;
            }
    if (!last)
        return false;
    // A speaker not heard for this long is let go, whoever talks next.
    double const expiry =
        std::chrono::duration<double>(director::timerConfig.get(director::activeSpeakerExpiry)).count();
    if (from - lastEnd >= expiry)
        return false;
    director::StandardCoordinate const voice = scenario.facePosition(talker, from);
    director::StandardCoordinate const held = scenario.facePosition(*last, from);
    // The director's match of a voice to a person falls to the 0.1 under
    // which it counts them silent at 18/19 of one and a half times its
    // matching scale, and that scale widens with the face a voice so near
    // would have: about 5 degrees for a voice 4.5 m away, 7 degrees at 2 m.
    // Within twice its scatter beyond that, the tracker seldom leaves the
    // held speaker silent for long.
    double const scale = 2.5 + 0.75 * director::detail::calcFaceAngularWidth(voice.distance());
    double const reach = 1.5 * 18 / 19 * scale;
    return std::fabs(voice.azimuth() - held.azimuth()) < reach + 2 * scenario.noise.audioJitter;
}

} // namespace scenario
