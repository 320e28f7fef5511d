/*
 * Runs one small meeting through ScenarioPlayer and checks its faces, audio samples and motion
 * grids against the positions the Scenario itself computes. meeting() builds the script, with
 * noise settings put in front, and a player is made from that script and a seed. Most checks use
 * settings with all noise at zero, so that what the player reports can be compared with
 * facePosition(); the others turn noise on and count how often results differ or drop out. Queries
 * take a time, and may come in any order.
 */
#include "scenario/ScenarioPlayer.h"

#include <gtest/gtest.h>

#include "director/CameraTraits.h"
#include "director/Framing.h"
#include "director/ProductProfiles.h"

namespace scenario {
namespace {

using namespace std::chrono_literals;
using Time = ScenarioPlayer::Time;

director::CameraTraits const& wide()
{
    return director::korvaneConfig().getCameraById('W');
}

// A seated talker on the left, a walker on the right, and a late comer.
Scenario meeting(char const* noise)
{
    // Times that the tests rely on: the talker speaks from 5 to 20 s, the walker moves until 4 s
    // and speaks from 12 to 30 s, and the late comer is there from 40 to 50 s and again from 55 s.
    return parseScenario(std::string(noise) + R"(
room 6 8 1.2
duration 60
person talker
  seat -1.2 2.2 1.3
  talk 5 20
person walker
  at 0 -0.5 3 1.6
  at 4 1.2 3 1.6
  talk 12 30
person late
  enter 40
  seat 0 2.5 1.2
  leave 50
  enter 55
)",
                         "meeting.scn");
}

// Settings left out keep the defaults of Noise, so a test that compares positions has to write the
// zeros out.
char const* const exact = "face_noise 0\nface_miss 0\naudio_noise 0\naudio_miss 0\nmotion_noise 0\n";

// Order matters: the lists are compared index by index, and the detection id is checked on top of
// the comparison of the faces themselves.
bool sameFaces(std::vector<director::ObjectDetectionGlobal> const& a,
               std::vector<director::ObjectDetectionGlobal> const& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] || a[i].getDetection().getId() != b[i].getDetection().getId())
            return false;
    return true;
}

TEST(ScenarioPlayer, TheSeedAloneDecidesTheNoise)
{
    Scenario const s = meeting("face_miss 0.3\naudio_miss 0.3\nmotion_noise 0.05\n");
    ScenarioPlayer const a(s, 7);
    ScenarioPlayer const b(s, 7);
    ScenarioPlayer const other(s, 8);
    // b is asked backwards: the answers may not depend on the order.
    std::vector<Time> times;
    // 240 instants, 0 to 59.75 s; the thresholds of 100 at the end are counts out of these.
    for (Time t = 0ms; t < 60s; t += 250ms)
        times.push_back(t);
    int facesDiffer = 0;
    int audioDiffers = 0;
    // The results are thrown away. A player drawing from a running generator would have moved on
    // by now, and b would no longer agree with a in the loop below.
    for (auto it = times.rbegin(); it != times.rend(); ++it)
        b.audio(*it), b.faces(*it, wide());
    for (Time t : times) {
        SCOPED_TRACE(t.count());
        EXPECT_TRUE(sameFaces(a.faces(t, wide()), b.faces(t, wide())));
        EXPECT_EQ(a.motion(t, wide()).get_cells(), b.motion(t, wide()).get_cells());
        auto const sa = a.audio(t);
        auto const sb = b.audio(t);
        // Has to be an ASSERT: sb is dereferenced below whenever sa holds a sample.
        ASSERT_EQ(sa.has_value(), sb.has_value());
        if (sa) {
            EXPECT_TRUE(sa->estimate == sb->estimate);
        }
        facesDiffer += !sameFaces(a.faces(t, wide()), other.faces(t, wide()));
        auto const so = other.audio(t);
        // The first test short-circuits, so both estimates are read only when both players
        // returned a sample; a sample on one side alone counts as a difference.
        audioDiffers += sa.has_value() != so.has_value() || (sa && !(sa->estimate == so->estimate));
    }
    EXPECT_GT(facesDiffer, 100);
    EXPECT_GT(audioDiffers, 100);
}

TEST(ScenarioPlayer, FacesAreWherePeopleAreWhileTheyAreThere)
{
    Scenario const s = meeting(exact);
    ScenarioPlayer const player(s, 1);
    struct Case {
        Time t;
        // Ids are the person's place in the script, from 1, plus 100 after a return: the third
        // person is 3 at 45 s, absent at 52 s and 103 at 56 s.
        std::vector<int> ids;
    } const cases[] = {
        {1s, {1, 2}}, {45s, {1, 2, 3}}, {52s, {1, 2}}, {56s, {1, 2, 103}}, // a new face id after coming back
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.t.count());
        auto const faces = player.faces(c.t, wide());
        // Stops here on a wrong count, since the loop indexes both lists; the faces are expected
        // in script order.
        ASSERT_EQ(faces.size(), c.ids.size());
        for (std::size_t i = 0; i < faces.size(); ++i) {
            EXPECT_EQ(faces[i].getDetection().getId(), c.ids[i]);
            EXPECT_EQ(faces[i].getCameraId(), 'W');
            // Undoes the id: 103 % 100 - 1 gives index 2, the late comer. This works because a
            // scenario holds at most 99 people.
            Person const& person = s.people[static_cast<std::size_t>(c.ids[i] % 100 - 1)];
            // The player takes milliseconds and the scenario seconds as a double; casting before
            // the division keeps fractions of a second.
            director::StandardCoordinate const truth = s.facePosition(person, static_cast<double>(c.t.count()) / 1000);
            // The detections are made through the stand-ins' pinhole and
            // read back through the director's lens, which bends towards
            // the wide lens's edges: about a degree apart at most, and the
            // distance, judged from the detector's square, within a fifth.
            EXPECT_NEAR(faces[i].getPosition().azimuth(), truth.azimuth(), 1.2);
            EXPECT_NEAR(faces[i].getPosition().elevation(), truth.elevation(), 0.5);
            EXPECT_NEAR(faces[i].getPosition().distance(), truth.distance(), 0.2 * truth.distance());
        }
    }
}

TEST(ScenarioPlayer, EachCameraSeesWhatIsInItsView)
{
    Scenario const s = meeting(exact);
    ScenarioPlayer const player(s, 1);
    auto const& config = director::korvaneConfig();
    // The talker sits at about 29 degrees to the left: the left camera sees
    // it, the right one does not.
    auto const left = player.faces(1s, config.getCameraById('L'));
    auto const right = player.faces(1s, config.getCameraById('R'));
    auto has = [](auto const& faces, int id) {
        for (auto const& f : faces)
            if (f.getDetection().getId() == id)
                return true;
        return false;
    };
    EXPECT_TRUE(has(left, 1));
    EXPECT_FALSE(has(right, 1));
    for (auto const& f : left) {
        EXPECT_EQ(f.getCameraId(), 'L');
        // Other people may be in the left camera's view as well, so only the talker is held to a
        // position.
        if (f.getDetection().getId() == 1) {
            EXPECT_NEAR(f.getPosition().azimuth(), s.facePosition(s.people[0], 1).azimuth(), 1.0);
        }
    }
    // The narrow cameras have no motion grid.
    EXPECT_FALSE(player.motion(1s, config.getCameraById('L')).is_valid());
}

TEST(ScenarioPlayer, LossesFollowTheirShare)
{
    Scenario const s = meeting("face_miss 0.25\naudio_miss 0.5\n");
    ScenarioPlayer const player(s, 3);
    int faces = 0;
    int audio = 0;
    int const samples = 2000;
    for (int i = 0; i < samples; ++i) {
        // 2000 samples 20 ms apart end at 39.98 s, just before the late comer enters at 40 s. A
        // longer run would add a third face and break the division by two people below.
        Time const t(i * 20);
        faces += static_cast<int>(player.faces(t, wide()).size());
        audio += player.audio(t).has_value();
    }
    // Two people are in view all along.
    EXPECT_NEAR(faces / (2.0 * samples), 0.75, 0.04);
    // With independent losses the standard deviation is about 0.011 here, so 0.04 leaves ample
    // room, and the fixed seed makes the outcome repeatable.
    EXPECT_NEAR(audio / static_cast<double>(samples), 0.5, 0.04);
}

TEST(ScenarioPlayer, AudioCarriesTheTalkerAndTheVoiceFlags)
{
    Scenario const s = meeting(exact);
    ScenarioPlayer const player(s, 5);
    auto const silent = player.audio(2s);
    ASSERT_TRUE(silent.has_value());
    // Nobody speaks before 5 s. A sample still arrives, as audio_miss is 0, but with no flag set
    // and a quality near zero.
    EXPECT_FALSE(silent->fdVad || silent->tdVad || silent->se || silent->feVad || silent->camMoving || silent->ud);
    EXPECT_LT(silent->estimate.quality(), 0.05f);

    auto const talking = player.audio(6s);
    ASSERT_TRUE(talking.has_value());
    EXPECT_TRUE(talking->fdVad && talking->tdVad && talking->se);
    EXPECT_FALSE(talking->feVad || talking->camMoving || talking->ud);
    director::StandardCoordinate const talker = s.facePosition(s.people[0], 6);
    EXPECT_FLOAT_EQ(talking->estimate.azimuth(), talker.azimuth());
    EXPECT_FLOAT_EQ(talking->estimate.elevation(), talker.elevation());
    EXPECT_GE(talking->estimate.quality(), 0.3f);

    // Two voices: the estimates go to both of them.
    int first = 0;
    int second = 0;
    // Both talk from 12 to 20 s; steps of 100 ms give the 80 samples counted below.
    for (Time t = 12s; t < 20s; t += 100ms) {
        auto const sample = player.audio(t);
        ASSERT_TRUE(sample.has_value());
        float const az = sample->estimate.azimuth();
        // Exact comparison works because there is no audio noise and neither person moves: the
        // talker is seated and the walker has stood at the last point since 4 s. Any time after
        // that gives the same azimuth.
        first += az == s.facePosition(s.people[0], 0).azimuth();
        second += az == s.facePosition(s.people[1], 12).azimuth();
    }
    EXPECT_GT(first, 20);
    EXPECT_GT(second, 20);
    // Each sample points at exactly one of the two voices, never at a direction between them.
    EXPECT_EQ(first + second, 80);
}

TEST(ScenarioPlayer, OnlyWalkersMoveTheMotionGrid)
{
    Scenario const s = meeting(exact);
    ScenarioPlayer const player(s, 5);
    auto count = [](director::BitGrid const& g) {
        int n = 0;
        for (bool cell : g.get_cells())
            n += cell;
        return n;
    };
    director::BitGrid const walking = player.motion(2s, wide());
    ASSERT_TRUE(walking.is_valid());
    EXPECT_EQ(walking.get_width(), 78u);
    EXPECT_EQ(walking.get_height(), 45u);
    EXPECT_GT(count(walking), 4);
    // The walker's face lies in the marked cells.
    director::SensorPosition const face =
        s.facePosition(s.people[1], 2).toSensorPosition(director::Framing::fullOverview(wide()));
    // Both axes are scaled by half the grid's width. x from -1 to 1 spans columns 0 to 78 with 0
    // at 39, while y needs only about -0.58 to 0.58 to span the 45 rows around 22.5.
    auto const col = static_cast<std::size_t>(78 * face.x * 0.5f + 39);
    auto const row = static_cast<std::size_t>(78 * face.y * 0.5f + 22.5f);
    EXPECT_TRUE(walking.get_cell(col, row));
    // The walker counts as seated too: the last waypoint was reached at 4 s, so the speed is 0.
    EXPECT_EQ(count(player.motion(15s, wide())), 0) << "everybody is seated";

    ScenarioPlayer const noisy(meeting("motion_noise 0.1\n"), 5);
    // Of 3510 cells about 351 should be marked by noise alone; the tolerance accepts roughly 246
    // to 456.
    EXPECT_NEAR(count(noisy.motion(15s, wide())) / (78.0 * 45.0), 0.1, 0.03);
}

} // namespace
} // namespace scenario
