/*
 * Checks how UpdateActiveSpeaker moves people between NotActive, Speaking and Pausing on a tick.
 * The helpers build people with an exact count of speaking and silent history records, and the
 * fixture runs the rule once and returns the states in the order of the people. The rule weighs
 * that history, the current voice status, the face, the confidence and the last active tick, so
 * most cases sit in pairs on either side of a limit.
 */
#include "director/UpdateActiveSpeaker.h"

#include <vector>

#include <gtest/gtest.h>

namespace director::detail {
namespace {

// A person at the azimuth with a face whose history holds `silent` quiet
// records after `speech` speaking ones; speaking now when silent is 0.
Person talker(float azimuth, int speech, int silent = 0, bool withFace = true)
{
    Person p(StandardCoordinate(azimuth, 0, 2), 0.8f);
    if (withFace) {
        p.setFaceDetected(1, 900, 0);
    }
    int tick = 0;
    for (int i = 0; i < speech; ++i) {
        p.setVoiceStatus(VoiceStatus(0.9f, true));
        p.updateHistory(++tick);
    }
    // Silence is recorded after speech, so it forms the newest, unbroken part of the history,
    // which is what the silence limits look at.
    for (int i = 0; i < silent; ++i) {
        p.setVoiceStatus(VoiceStatus(0.0f, false));
        p.updateHistory(++tick);
    }
    // The current status is held apart from the history, and the rule reads both.
    p.setVoiceStatus(silent == 0 ? VoiceStatus(0.9f, true) : VoiceStatus(0.0f, false));
    return p;
}

// Takes the person by value, so the one passed in stays as it was and can be used again as a
// newcomer.
Person activeSpeaker(Person p, int lastTick)
{
    p.setActiveSpeakerState(ActiveSpeakerState::Speaking);
    p.setLastActiveSpeakerTick(lastTick);
    return p;
}

class UpdateActiveSpeakerTest : public ::testing::Test {
protected:
    std::vector<ActiveSpeakerState> run(int tick)
    {
        // The rule changes the people in place; tests can read their last active tick after the
        // call.
        rule.onTick(tick, people);
        std::vector<ActiveSpeakerState> states;
        for (Person const& p : people) {
            states.push_back(p.getActiveSpeakerState());
        }
        return states;
    }

    // Must stay above the rule, whose initializer uses it; members are initialized in the order
    // they are declared.
    TrackingParameters parameters;
    UpdateActiveSpeaker rule{parameters};
    std::vector<Person> people;
};

using S = ActiveSpeakerState;

TEST_F(UpdateActiveSpeakerTest, FirstQualifyingPersonSpeaks)
{
    // The first has 9 speaking records, one too few, and the second has plenty but no face. The
    // third just reaches 10 and gets the floor.
    people = {talker(0, 9), talker(20, 30, 0, false), talker(-20, 10)};
    EXPECT_EQ(run(500), (std::vector<S>{S::NotActive, S::NotActive, S::Speaking}));
    EXPECT_EQ(people[2].getLastActiveSpeakerTick(), 500);
    // Confidence at the framing limit is not enough.
    people = {talker(0, 30)};
    people[0].setConfidence(0.2f);
    EXPECT_EQ(run(500), (std::vector<S>{S::NotActive}));
}

TEST_F(UpdateActiveSpeakerTest, SpeakerPausesThenExpires)
{
    people = {activeSpeaker(talker(0, 10, 5), 100)};
    // 69 ticks after the last activity the speaker is still pausing; at 170 the gap is 70 and it
    // expires.
    EXPECT_EQ(run(169), (std::vector<S>{S::Pausing}));
    // A pause must not refresh the tick, or the speaker would never expire.
    EXPECT_EQ(people[0].getLastActiveSpeakerTick(), 100);
    EXPECT_EQ(run(170), (std::vector<S>{S::NotActive}));

    // Unverified but still might be speaking: the tick stays fresh.
    people = {activeSpeaker(talker(0, 5), 100)};
    people[0].setVoiceStatus(VoiceStatus(0.3f, false));
    EXPECT_EQ(run(150), (std::vector<S>{S::Speaking}));
    EXPECT_EQ(people[0].getLastActiveSpeakerTick(), 150);
}

TEST_F(UpdateActiveSpeakerTest, SecondSpeakerJoinsOnlyWhenAudioCannotTellThemApart)
{
    Person const first = activeSpeaker(talker(0, 30), 400);
    Person const close = talker(3, 30);
    Person const far = talker(20, 30);
    // Guards the setup: close must match the first speaker's audio well and far hardly at all, or
    // the two cases below would not test what they say.
    ASSERT_GE(first.getAudioPositionMatch(close.getPosition(), true), 0.35f);
    ASSERT_LT(first.getAudioPositionMatch(far.getPosition(), true), 0.15f);

    people = {first, close};
    EXPECT_EQ(run(401), (std::vector<S>{S::Speaking, S::Speaking}));
    // The far newcomer never spoke before and the speaker is not silent.
    people = {first, far};
    EXPECT_EQ(run(401), (std::vector<S>{S::Speaking, S::NotActive}));
}

TEST_F(UpdateActiveSpeakerTest, SwitchNeedsSpeechAndSilenceUnlessRecent)
{
    Person const pausing = activeSpeaker(talker(0, 30, 20), 390);
    people = {pausing, talker(20, 20)};
    EXPECT_EQ(run(400), (std::vector<S>{S::NotActive, S::Speaking}));

    // One tick short on either side blocks the switch: here 19 ticks of speech, then 19 ticks of
    // silence.
    people = {pausing, talker(20, 19)};
    EXPECT_EQ(run(400), (std::vector<S>{S::Pausing, S::NotActive}));
    people = {activeSpeaker(talker(0, 30, 19), 390), talker(20, 20)};
    EXPECT_EQ(run(400), (std::vector<S>{S::Pausing, S::NotActive}));

    // An active speaker of the last 300 ticks takes over at once.
    Person recent = talker(20, 10);
    // At tick 400 this is 299 ticks ago and counts as recent, so 10 speaking records suffice
    // although the other one is still talking. With tick 100 below the gap is 300 and the usual
    // limits apply.
    recent.setLastActiveSpeakerTick(101);
    people = {activeSpeaker(talker(0, 30), 399), recent};
    EXPECT_EQ(run(400), (std::vector<S>{S::NotActive, S::Speaking}));
    recent.setLastActiveSpeakerTick(100);
    people = {activeSpeaker(talker(0, 30), 399), recent};
    EXPECT_EQ(run(400), (std::vector<S>{S::Speaking, S::NotActive}));
}

TEST_F(UpdateActiveSpeakerTest, SwitchClearsEveryCurrentSpeaker)
{
    // Both current speakers are silent long enough, and the newcomer is far from both, so it
    // replaces the pair and not just one of them.
    people = {activeSpeaker(talker(0, 30, 25), 390), activeSpeaker(talker(2, 30, 25), 390), talker(-25, 25)};
    EXPECT_EQ(run(400), (std::vector<S>{S::NotActive, S::NotActive, S::Speaking}));
}

TEST_F(UpdateActiveSpeakerTest, QualifiedSpeakerElsewhereDisconfirmsAnUnverifiedOne)
{
    // Five speaking records are below the ten needed to qualify. With a qualified speaker 25
    // degrees away, the voice is credited to that one.
    Person unverified = activeSpeaker(talker(0, 5), 399);
    people = {unverified, activeSpeaker(talker(25, 30), 399)};
    EXPECT_EQ(run(400), (std::vector<S>{S::NotActive, S::Speaking}));
}

} // namespace
} // namespace director::detail
