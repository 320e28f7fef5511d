/*
 * Checks the scenario parser from both sides: a valid script must give the expected room, noise,
 * people and times, and each faulty one must throw a ScenarioError carrying the right line and
 * message. The people read from the valid script are then asked for presence, speech, position and
 * speed at chosen times, mostly at the edges of their intervals. Scripts are passed as text with a
 * file name that serves only to label errors, except in the last test, which goes through
 * loadScenario.
 */
#include "scenario/Scenario.h"

#include <gtest/gtest.h>

#include "director/Position.h"

namespace scenario {
namespace {

TEST(Scenario, ReadsTheRoomThePeopleAndTheirTimes)
{
    Scenario const s = parseScenario(R"(# a comment line
room 5 6 1.0
duration 60   # seconds
face_miss 0.25
audio_noise 3

person anna
  seat 0 2 1.0
  talk 5 10
  talk 20 30
person ben
  enter 10
  at 10 2 3 1.6
  at 14 0 3 1.6
  leave 40
  enter 50
)",
                                     "meeting.scn");
    EXPECT_DOUBLE_EQ(s.room.width, 5);
    EXPECT_DOUBLE_EQ(s.room.cameraHeight, 1.0);
    EXPECT_DOUBLE_EQ(s.duration, 60);
    EXPECT_DOUBLE_EQ(s.noise.faceMiss, 0.25);
    EXPECT_DOUBLE_EQ(s.noise.audioJitter, 3);
    // A setting the script leaves out keeps its default.
    EXPECT_DOUBLE_EQ(s.noise.faceJitter, Noise().faceJitter);
    ASSERT_EQ(s.people.size(), 2u);

    Person const& anna = s.people[0];
    EXPECT_TRUE(anna.presentAt(0));
    // Without any 'enter' or 'leave' a person is there for the whole duration.
    EXPECT_TRUE(anna.presentAt(59.9));
    // Talk intervals include their start and exclude their end: 'talk 5 10' holds at 5 but no
    // longer at 10.
    EXPECT_FALSE(anna.talkingAt(4.9));
    EXPECT_TRUE(anna.talkingAt(5));
    EXPECT_FALSE(anna.talkingAt(10));
    EXPECT_TRUE(anna.talkingAt(25));
    // Straight ahead at the camera's height.
    director::StandardCoordinate const a = s.facePosition(anna, 7);
    EXPECT_NEAR(a.azimuth(), 0, 1e-4);
    EXPECT_NEAR(a.elevation(), 0, 1e-4);
    EXPECT_NEAR(a.distance(), 2, 1e-4);

    Person const& ben = s.people[1];
    EXPECT_FALSE(ben.presentAt(9.9));
    // presenceAt gives the index of the stay, or -1 while away. Ben's stays are 10 to 40 and 50 to
    // the end, since the second 'enter' has no 'leave'.
    EXPECT_EQ(ben.presenceAt(10), 0);
    EXPECT_EQ(ben.presenceAt(45), -1);
    EXPECT_EQ(ben.presenceAt(55), 1);
    // Halfway between the waypoints: x goes from 2 at 10 s to 0 at 14 s, so it is 1 at 12 s, at 2
    // m / 4 s = 0.5 m/s.
    EXPECT_NEAR(ben.positionAt(12).x, 1, 1e-9);
    EXPECT_NEAR(ben.speedAt(12), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(ben.speedAt(20), 0);
    // On the right, so the azimuth (growing to the left) is negative; above
    // the camera.
    director::StandardCoordinate const b = s.facePosition(ben, 10);
    // Ben is 2 m to the side and 3 m ahead, which is about -33.7 degrees.
    EXPECT_LT(b.azimuth(), -30);
    EXPECT_GT(b.elevation(), 0);
}

TEST(Scenario, FaultsNameTheirLine)
{
    // The line is where the cause stands, not always where it is noticed: a person without a seat
    // is reported at the 'person' line, even when another person follows. Blank lines count, and a
    // missing 'duration' is reported one past the last line.
    struct Case {
        char const* text;
        int line;
        char const* message;
    } const cases[] = {
        {"duration 10\nsit 1 2 3\n", 2, "unknown statement 'sit'"},
        {"duration 10\nseat 0 2 1.2\n", 2, "'seat' needs a 'person' before it"},
        {"duration 10\nperson a\n  seat 0 2\n", 3, "'seat' takes 3 numbers"},
        {"duration 10\nperson a\n  seat 0 two 1.2\n", 3, "'two' is not a number"},
        {"duration 10\nperson a\n  seat 0 2 nan\n", 3, "'nan' is not a number"},
        {"duration 10\nperson a\n  seat 0 2 1.2\n  talk 5 3\n", 4, "'talk' ends before it starts"},
        {"duration 10\nperson a\n  seat 0 2 1.2\n  talk 5 5\n", 4, "'talk' ends before it starts"},
        {"duration 10\nperson a\n  seat 9 2 1.2\n", 3, "lies outside the room"},
        {"duration 10\nperson a\n  seat 0 2 1.2\n  talk 2 12\n", 4, "lies after the end"},
        {"duration 10\nperson a\n  seat 0 2 1.2\n  enter 2\n  enter 3\n", 5, "'enter' while already in the room"},
        {"duration 10\nperson a\n  seat 0 2 1.2\n  leave -1\n", 4, "a time cannot be negative"},
        {"duration 10\nperson a\n  at 3 0 2 1.2\n  at 3 1 2 1.2\n", 4, "'at' times must grow"},
        {"duration 10\n\nperson a\n  talk 1 2\nperson b\n  seat 0 2 1.2\n", 3, "person 'a' has no seat"},
        {"duration 10\nperson a\n  seat 0 2 1.2\nperson a\n", 4, "person 'a' is described twice"},
        {"duration 10\nperson a\n  seat 0 2 1.2\nroom 4 4 1\n", 4, "'room' must come before the first person"},
        {"duration 10\nface_miss 1.5\n", 2, "'face_miss' takes a share from 0 to 1"},
        {"person a\n  at 30 0 2 1.2\nduration 10\n", 3, "'duration' ends before time 30"},
        {"person a\n  seat 0 2 1.2\n", 3, "'duration' is missing"},
        {"duration 1e300\n", 1, "'duration' must be above 0 and at most a day"},
        {"duration 10\nroom 1e30 5 1\n", 2, "the room's sizes must be above 0"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parseScenario(c.text, "bad.scn");
            // Records a failure without throwing, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (ScenarioError const& e) {
            EXPECT_EQ(e.line(), c.line);
            std::string const what = e.what();
            // rfind with position 0 can match only at the start, so this tests for the prefix
            // without searching the whole message.
            EXPECT_EQ(what.rfind("bad.scn:" + std::to_string(c.line) + ": ", 0), 0u) << what;
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
        }
    }
}

TEST(Scenario, AHundredthPersonIsRefused)
{
    std::string text = "duration 10\n";
    for (int i = 0; i < 100; ++i)
        text += "person p" + std::to_string(i) + "\n  seat 0 2 1.2\n";
    try {
        parseScenario(text, "crowd.scn");
        ADD_FAILURE() << "accepted";
    } catch (ScenarioError const& e) {
        EXPECT_STREQ(e.what(), "crowd.scn:200: a scenario holds at most 99 people");
    }
}

TEST(Scenario, AFileThatCannotBeReadIsNamed)
{
    try {
        loadScenario("/nonexistent/meeting.scn");
        ADD_FAILURE() << "loaded";
    } catch (ScenarioError const& e) {
        EXPECT_STREQ(e.what(), "/nonexistent/meeting.scn:0: cannot be read");
    }
}

} // namespace
} // namespace scenario
