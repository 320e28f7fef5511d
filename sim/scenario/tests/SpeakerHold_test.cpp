#include "scenario/SpeakerHold.h"

#include <gtest/gtest.h>

#include <string>

namespace scenario {
namespace {

// Two people at a table running away from the camera, seated at the given
// points (camera height 1.2 m, faces at that height); `first` talks from 10
// to 20 s, `second` from `secondFrom` on, with the tracker's scatter `noise`.
Scenario twoTalkers(std::string const& first, std::string const& second, double secondFrom, double noise)
{
    return parseScenario("room 6 8 1.2\nduration 60\naudio_noise " + std::to_string(noise) + "\nperson first\n  seat " +
                             first + " 1.2\n  talk 10 20\nperson second\n  seat " + second + " 1.2\n  talk " +
                             std::to_string(secondFrom) + " 40\n",
                         "two.scn");
}

TEST(SpeakerHold, TheLastTalkerIsHeldOnlyWhileTheDirectorMayStillHearThem)
{
    struct Case {
        char const* what;
        char const* first;
        char const* second;
        double secondFrom;
        double noise;
        bool held;
    };
    Case const cases[] = {
        // 8.5 degrees apart: a voice 2.2 m away still matches the held
        // speaker 6.9 degrees off, and the scatter reaches the rest.
        {"a near talker beside the one held", "0.9 3.2", "0.9 2.0", 24, 1.0, true},
        // The same 8.5 degrees, a voice 3.3 m away matching only 5.8
        // degrees off.
        {"a farther talker beside the one held", "0.9 2.0", "0.9 3.2", 24, 1.0, false},
        {"a wider scatter", "0.9 2.0", "0.9 3.2", 24, 1.5, true},
        {"neighbours hardly apart", "0.9 3.2", "0.9 4.4", 24, 0.1, true},
        {"across the table", "-0.9 4.4", "0.9 4.4", 24, 2.5, false},
        {"after the held speaker has expired", "0.9 3.2", "0.9 4.4", 28, 1.0, false},
        {"nobody talked before", "0.9 3.2", "0.9 2.0", 5, 1.0, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario const s = twoTalkers(c.first, c.second, c.secondFrom, c.noise);
        EXPECT_EQ(voiceHoldsLastTalker(s, s.people[1], c.secondFrom), c.held);
    }
}

} // namespace
} // namespace scenario
